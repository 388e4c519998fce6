#include "search/search_tables.h"

#include "index/library_index.h"
#include "platform/text.h"
#include "search/byte_scan.h"
#include "search/work_pool.h"

#include <algorithm>

namespace dsl {

namespace {

// Below this many paths a table is built on the calling thread alone.
constexpr std::size_t kParallelBuildMin = 65536;

char lowerByte(char c)
{
    return toLowerAscii(c);
}

}  // namespace

void EntryTables::build(const LibraryIndex& index, const LatinCollation& latin, WorkPool* pool)
{
    // The records lie scattered on the heap; reading them on many threads overlaps the waits.
    const std::size_t n = index.Entries.size();
    const std::size_t tasks = pool == nullptr || n < kParallelBuildMin / 4 ? 1 : pool->threads() * 4;
    auto inParallel = [&](auto&& work) {
        if (tasks == 1) {
            work(0, n);
            return;
        }
        pool->run(tasks, [&](std::size_t t) {
            work(n * t / tasks, n * (t + 1) / tasks);
        });
    };
    std::vector<std::size_t> bauteilSizes(n);
    std::vector<std::size_t> descrSizes(n);
    std::vector<std::size_t> textSizes(n);
    inParallel([&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const TdbEintrag& e = *index.Entries[i];
            bauteilSizes[i] = e.Bauteil().size();
            descrSizes[i] = e.Descr().size();
            textSizes[i] = e.Bauteil().size() + 3 + e.Descr().size();
        }
    });
    bauteilLower.assignSizes(bauteilSizes);
    descrLower.assignSizes(descrSizes);
    text.assignSizes(textSizes);
    valid.assign(n, 0);
    proxy.assign(n, {});
    bauteilMask.assign(n, 0);
    descrMask.assign(n, 0);
    inParallel([&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const TdbEintrag& e = *index.Entries[i];
            std::transform(e.Bauteil().begin(), e.Bauteil().end(), bauteilLower.data(i), lowerByte);
            std::transform(e.Descr().begin(), e.Descr().end(), descrLower.data(i), lowerByte);
            const std::string_view separator = " : ";
            char* t = std::copy(e.Bauteil().begin(), e.Bauteil().end(), text.data(i));
            t = std::copy(separator.begin(), separator.end(), t);
            std::copy(e.Descr().begin(), e.Descr().end(), t);
            bauteilMask[i] = byteMask(bauteilLower[i]);
            descrMask[i] = byteMask(descrLower[i]);
            const bool ok = isValidUtf8(text[i]);
            valid[i] = ok ? 1 : 0;
            proxy[i] = latin.proxy(text[i], ok);
        }
    });
    allValid = std::find(valid.begin(), valid.end(), 0) == valid.end();
}

void PathTables::build(const PathList& list, const LatinCollation& latin, WorkPool* pool)
{
    const std::size_t n = list.size();
    proxy.assign(n, LatinCollation::kUnknownProxy);
    valid.assign(n, 0);
    allValid = true;
    pathMask.assign(n, 0);
    nameMask.assign(n, 0);
    commonFolder = 0;
    if (n == 0) {
        return;
    }
    // Proxies summarise the lowered paths where the collation lets ASCII case go, and the real
    // paths, rebuilt, where it does not (Turkish).
    const bool lowered = latin.caseBlind();
    auto textOf = [&](std::size_t i, std::string& buffer) -> std::string_view {
        if (lowered) {
            return list.lower(i);
        }
        buffer.clear();
        list.appendPath(i, buffer);
        return buffer;
    };
    // The longest common prefix, cut back to its last separator so that it ends between two
    // characters that cannot join.
    std::string firstBuffer;
    std::string buffer;
    const std::string_view first = textOf(0, firstBuffer);
    std::size_t common = first.size();
    for (std::size_t i = 1; i < n && common > 0; ++i) {
        const std::string_view p = textOf(i, buffer);
        const std::size_t limit = std::min(common, p.size());
        std::size_t k = 0;
        while (k < limit && p[k] == first[k]) {
            ++k;
        }
        common = k;
    }
    while (common > 0 && !isPathSeparator(first[common - 1])) {
        --common;
    }
    commonFolder = common;
    const std::string_view folder = first.substr(0, common);
    const bool folderAscii = std::all_of(folder.begin(), folder.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
    // The collator reads a path as UTF-8 when it is valid and as Windows-1252 otherwise. An
    // ASCII folder reads the same either way; one with other bytes reads alike only in the
    // paths that are read the way the first one is, so the others get no proxy.
    // (Lowering ASCII letters does not change whether a text is valid UTF-8.)
    auto fill = [&](std::size_t begin, std::size_t end) {
        const bool firstValid = isValidUtf8(list.lower(0));
        std::string text;
        for (std::size_t i = begin; i < end; ++i) {
            const bool ok = isValidUtf8(list.lower(i));
            valid[i] = ok ? 1 : 0;
            const std::string_view lower = list.lower(i);
            const std::string_view name = list.fileNameLower(i);
            nameMask[i] = byteMask(name);
            pathMask[i] = byteMask(lower.substr(0, lower.size() - name.size())) | nameMask[i];
            if (folderAscii || ok == firstValid) {
                proxy[i] = latin.proxy(textOf(i, text).substr(common), ok);
            }
        }
    };
    const std::size_t tasks = pool == nullptr || n < kParallelBuildMin ? 1 : pool->threads() * 4;
    if (tasks == 1) {
        fill(0, n);
    } else {
        pool->run(tasks, [&](std::size_t t) {
            fill(n * t / tasks, n * (t + 1) / tasks);
        });
    }
    allValid = std::find(valid.begin(), valid.end(), 0) == valid.end();
}

}  // namespace dsl
