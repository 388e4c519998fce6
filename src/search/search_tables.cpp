#include "search/search_tables.h"

#include "index/library_index.h"
#include "platform/text.h"
#include "search/work_pool.h"

#include <algorithm>

namespace dsl {

namespace {

// Below this many paths a table is built on the calling thread alone.
constexpr std::size_t kParallelBuildMin = 65536;

}  // namespace

void EntryTables::build(const LibraryIndex& index, const AsciiCollation& ascii)
{
    const std::size_t n = index.Entries.size();
    std::size_t bauteilBytes = 0;
    std::size_t descrBytes = 0;
    for (const auto& e : index.Entries) {
        bauteilBytes += e->BauteilLower.size();
        descrBytes += e->DescrLower.size();
    }
    bauteilLower.clear();
    descrLower.clear();
    text.clear();
    bauteilLower.reserve(n, bauteilBytes);
    descrLower.reserve(n, descrBytes);
    text.reserve(n, bauteilBytes + descrBytes + 3 * n);
    proxy.clear();
    proxy.reserve(n);
    records.clear();
    records.reserve(n);
    for (const auto& e : index.Entries) {
        records.push_back(e.get());
        bauteilLower.push_back(e->BauteilLower);
        descrLower.push_back(e->DescrLower);
        text.push_back(e->Bauteil, " : ", e->Descr);
        proxy.push_back(ascii.proxy(text[text.size() - 1]));
    }
}

void PathTables::build(const PathList& list, const AsciiCollation& ascii, WorkPool* pool)
{
    const std::size_t n = list.size();
    proxy.assign(n, AsciiCollation::kUnknownProxy);
    commonFolder = 0;
    if (n == 0) {
        return;
    }
    // The longest common prefix, cut back to its last separator so that it ends between two
    // characters that cannot join.
    const std::string_view first = list.lower(0);
    std::size_t common = first.size();
    for (std::size_t i = 1; i < n && common > 0; ++i) {
        const std::string_view p = list.lower(i);
        const std::size_t limit = std::min(common, p.size());
        std::size_t k = 0;
        while (k < limit && p[k] == first[k]) {
            ++k;
        }
        common = k;
    }
    // The lowered pool has the real paths' non-letters, so a separator found there is one.
    while (common > 0 && !isPathSeparator(first[common - 1])) {
        --common;
    }
    commonFolder = common;
    const std::string_view folder = list[0].substr(0, common);
    const bool folderAscii = std::all_of(folder.begin(), folder.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
    // The collator reads a path as UTF-8 when it is valid and as Windows-1252 otherwise. An
    // ASCII folder reads the same either way; a folder with other bytes reads alike in all
    // paths only when they are as valid as the folder itself, so the others get no proxy.
    const bool folderValid = folderAscii || isValidUtf8(folder);
    const bool checkValidity = !folderAscii && folderValid;

    // Real-case and lowered bytes have the same weight classes; the lowered pool is the one
    // the scans keep warm.
    auto fill = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (checkValidity && !isValidUtf8(list[i])) {
                continue;
            }
            proxy[i] = ascii.proxy(list.lower(i).substr(common));
        }
    };
    const std::size_t tasks = pool == nullptr || n < kParallelBuildMin ? 1 : pool->threads() * 4;
    if (tasks == 1) {
        fill(0, n);
        return;
    }
    pool->run(tasks, [&](std::size_t t) {
        fill(n * t / tasks, n * (t + 1) / tasks);
    });
}

}  // namespace dsl
