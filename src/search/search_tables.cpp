#include "search/search_tables.h"

#include "index/library_index.h"
#include "platform/text.h"
#include "search/byte_scan.h"
#include "search/work_pool.h"

#include <algorithm>
#include <functional>

namespace dsl {

namespace {

// Below this many paths a table is built on the calling thread alone.
constexpr std::size_t kParallelBuildMin = 65536;

// Between designation and description in a line of the entry search.
constexpr std::string_view kSeparator = " : ";

char lowerByte(char c)
{
    return toLowerAscii(c);
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lowerByte);
    return out;
}

std::string lineOf(const TdbEintrag& e)
{
    std::string line = e.Bauteil();
    line += kSeparator;
    line += e.Descr();
    return line;
}

// True when `rows` ascend strictly and lie below `size`.
bool ascendingBelow(const std::vector<std::size_t>& rows, std::size_t size)
{
    return std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<>()) == rows.end()
           && (rows.empty() || rows.back() < size);
}

// The elements at `rows` (ascending) go; those after the first of them move up, a run between
// two of them at a time.
template <class T>
void eraseRows(std::vector<T>& v, const std::vector<std::size_t>& rows)
{
    if (rows.empty()) {
        return;
    }
    auto out = v.begin() + static_cast<std::ptrdiff_t>(rows.front());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t next = k + 1 < rows.size() ? rows[k + 1] : v.size();
        out = std::copy(v.begin() + static_cast<std::ptrdiff_t>(rows[k] + 1),
                        v.begin() + static_cast<std::ptrdiff_t>(next),
                        out);
    }
    v.erase(out, v.end());
}

// Makes `v` `size` elements long with those at `rows` (ascending, of the longer vector) new and
// value-initialised; the others keep their order: those from the first new one on move down, a
// run between two new ones at a time, from the end.
template <class T>
void spreadRows(std::vector<T>& v, const std::vector<std::size_t>& rows, std::size_t size)
{
    auto from = static_cast<std::ptrdiff_t>(v.size());
    v.resize(size);
    auto end = static_cast<std::ptrdiff_t>(size);
    for (std::size_t k = rows.size(); k-- > 0;) {
        const auto row = static_cast<std::ptrdiff_t>(rows[k]);
        const std::ptrdiff_t count = end - row - 1;
        std::copy_backward(v.begin() + from - count, v.begin() + from, v.begin() + end);
        from -= count;
        v[rows[k]] = T{};
        end = row;
    }
}

}  // namespace

void StringPool::erase(const std::vector<std::size_t>& rows)
{
    if (rows.empty()) {
        return;
    }
    // The strings between two rows gone move up as one block; copies go to lower offsets only.
    std::size_t out = rows.front();
    std::size_t to = out == 0 ? 0 : m_ends[out - 1];
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t first = rows[k] + 1;
        const std::size_t next = k + 1 < rows.size() ? rows[k + 1] : m_ends.size();
        if (first == next) {
            continue;
        }
        const std::size_t begin = m_ends[first - 1];
        const std::size_t shift = begin - to;
        std::copy(m_bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(m_ends[next - 1]),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(to));
        for (std::size_t i = first; i < next; ++i) {
            m_ends[out++] = m_ends[i] - shift;
        }
        to = m_ends[out - 1];
    }
    m_ends.resize(out);
    m_bytes.resize(to);
}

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
            char* t = std::copy(e.Bauteil().begin(), e.Bauteil().end(), text.data(i));
            t = std::copy(kSeparator.begin(), kSeparator.end(), t);
            std::copy(e.Descr().begin(), e.Descr().end(), t);
            fillDerived(i, latin);
        }
    });
    allValid = std::find(valid.begin(), valid.end(), 0) == valid.end();
}

void EntryTables::fillDerived(std::size_t i, const LatinCollation& latin)
{
    bauteilMask[i] = byteMask(bauteilLower[i]);
    descrMask[i] = byteMask(descrLower[i]);
    const bool ok = isValidUtf8(text[i]);
    valid[i] = ok ? 1 : 0;
    proxy[i] = latin.proxy(text[i], ok);
}

void EntryTables::update(std::size_t i, const TdbEintrag& e, const LatinCollation& latin)
{
    const bool wasValid = valid[i] != 0;
    bauteilLower.replace(i, lowered(e.Bauteil()));
    descrLower.replace(i, lowered(e.Descr()));
    text.replace(i, lineOf(e));
    fillDerived(i, latin);
    if (valid[i] == 0) {
        allValid = false;
    } else if (!wasValid) {
        allValid = std::find(valid.begin(), valid.end(), 0) == valid.end();
    }
}

void EntryTables::erase(const std::vector<std::size_t>& rows)
{
    bauteilLower.erase(rows);
    descrLower.erase(rows);
    text.erase(rows);
    eraseRows(bauteilMask, rows);
    eraseRows(descrMask, rows);
    eraseRows(valid, rows);
    eraseRows(proxy, rows);
    if (!allValid) {
        allValid = std::find(valid.begin(), valid.end(), 0) == valid.end();
    }
}

void EntryTables::append(const TdbEintrag& e, const LatinCollation& latin)
{
    bauteilLower.push_back(lowered(e.Bauteil()));
    descrLower.push_back(lowered(e.Descr()));
    text.push_back(lineOf(e));
    bauteilMask.push_back(0);
    descrMask.push_back(0);
    valid.push_back(0);
    proxy.push_back({});
    fillDerived(valid.size() - 1, latin);
    allValid = allValid && valid.back() != 0;
}

std::string_view PathTables::textOf(const PathList& list, std::size_t i, std::string& buffer) const
{
    if (m_lowered) {
        return list.lower(i);
    }
    buffer.clear();
    list.appendPath(i, buffer);
    return buffer;
}

void PathTables::fillRow(
    std::size_t row, const PathList& list, std::size_t i, const LatinCollation& latin, std::string& buffer)
{
    // The collator reads a path as UTF-8 when it is valid and as Windows-1252 otherwise. An
    // ASCII folder reads the same either way; one with other bytes reads alike only in the
    // paths that are read the way the first one is, so the others get no proxy.
    // (Lowering ASCII letters does not change whether a text is valid UTF-8.)
    const std::string_view lower = list.lower(i);
    const bool ok = isValidUtf8(lower);
    valid[row] = ok ? 1 : 0;
    const std::string_view name = list.fileNameLower(i);
    nameMask[row] = byteMask(name);
    pathMask[row] = byteMask(lower.substr(0, lower.size() - name.size())) | nameMask[row];
    proxy[row] = m_folderAscii || ok == m_firstValid
                     ? latin.proxy(textOf(list, i, buffer).substr(commonFolder), ok)
                     : LatinCollation::kUnknownProxy;
}

void PathTables::build(const PathList& list, const LatinCollation& latin, WorkPool* pool)
{
    const std::size_t n = list.size();
    // Room for the files the watch adds, so that apply() need not move the tables for them.
    const std::size_t room = n + n / 64 + 64;
    proxy.reserve(room);
    valid.reserve(room);
    pathMask.reserve(room);
    nameMask.reserve(room);
    proxy.assign(n, LatinCollation::kUnknownProxy);
    valid.assign(n, 0);
    allValid = true;
    pathMask.assign(n, 0);
    nameMask.assign(n, 0);
    commonFolder = 0;
    m_folder.clear();
    m_folderAscii = true;
    m_firstValid = true;
    m_latin = &latin;
    // Proxies summarise the lowered paths where the collation lets ASCII case go, and the real
    // paths, rebuilt, where it does not (Turkish).
    m_lowered = latin.caseBlind();
    if (n == 0) {
        return;
    }
    // The longest common prefix, cut back to its last separator so that it ends between two
    // characters that cannot join.
    std::string firstBuffer;
    std::string buffer;
    const std::string_view first = textOf(list, 0, firstBuffer);
    std::size_t common = first.size();
    for (std::size_t i = 1; i < n && common > 0; ++i) {
        const std::string_view p = textOf(list, i, buffer);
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
    m_folder = first.substr(0, common);
    m_folderAscii = std::all_of(m_folder.begin(), m_folder.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
    m_firstValid = isValidUtf8(list.lower(0));
    auto fill = [&](std::size_t begin, std::size_t end) {
        std::string text;
        for (std::size_t i = begin; i < end; ++i) {
            fillRow(i, list, i, latin, text);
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

bool PathTables::apply(const PathList& list, const PathChanges& changes, const LatinCollation& latin)
{
    const std::size_t oldRows = rows();
    const std::size_t n = list.size();
    if (m_latin != &latin || oldRows == 0 || n == 0 || changes.removed.size() > oldRows
        || n != oldRows - changes.removed.size() + changes.added.size()
        || !ascendingBelow(changes.removed, oldRows) || !ascendingBelow(changes.added, n)) {
        return false;
    }
    std::string buffer;
    // The common folder stays when every new path starts with it and, if paths went, the paths
    // left do not all share a longer one. The lowered paths tell that the real ones do not.
    for (const std::size_t i : changes.added) {
        if (!textOf(list, i, buffer).starts_with(m_folder)) {
            return false;
        }
    }
    if (!changes.removed.empty()) {
        const std::string_view first = list.lower(0);
        std::size_t next = commonFolder;
        while (next < first.size() && !isPathSeparator(first[next])) {
            ++next;
        }
        if (next < first.size()) {
            const std::string_view longer = first.substr(0, next + 1);
            std::size_t i = 1;
            while (i < n && list.lower(i).starts_with(longer)) {
                ++i;
            }
            if (i == n) {
                return false;
            }
        }
    }
    if (!m_folderAscii && isValidUtf8(list.lower(0)) != m_firstValid) {
        return false;
    }
    // The kept rows move up over the rows gone, then down to make room for the new ones.
    eraseRows(proxy, changes.removed);
    eraseRows(valid, changes.removed);
    eraseRows(pathMask, changes.removed);
    eraseRows(nameMask, changes.removed);
    spreadRows(proxy, changes.added, n);
    spreadRows(valid, changes.added, n);
    spreadRows(pathMask, changes.added, n);
    spreadRows(nameMask, changes.added, n);
    // The rows not valid UTF-8 may have gone.
    const bool recount = !allValid && !changes.removed.empty();
    for (const std::size_t row : changes.added) {
        fillRow(row, list, row, latin, buffer);
        allValid = allValid && valid[row] != 0;
    }
    if (recount) {
        allValid = std::find(valid.begin(), valid.end(), 0) == valid.end();
    }
    return true;
}

std::optional<PathChanges>
pathChangesBetween(const PathList& before, const PathList& after, std::size_t most, bool realCase)
{
    PathChanges changes;
    const std::size_t oldRows = before.size();
    const std::size_t newRows = after.size();
    std::string realBefore;
    std::string realAfter;
    auto same = [&](std::size_t i, std::size_t j) {
        if (before.end(i) - before.begin(i) != after.end(j) - after.begin(j)
            || before.lower(i) != after.lower(j)) {
            return false;
        }
        if (!realCase) {
            return true;
        }
        realBefore.clear();
        realAfter.clear();
        before.appendPath(i, realBefore);
        after.appendPath(j, realAfter);
        return realBefore == realAfter;
    };
    // Comparisons spent on finding the rows that match again after a difference: bounded, so
    // that lists that differ much are given up quickly.
    auto budget = static_cast<std::ptrdiff_t>(16 * most + 4096);
    std::size_t i = 0;
    std::size_t j = 0;
    auto take = [&](std::size_t gone, std::size_t come) {
        for (std::size_t k = 0; k < gone; ++k) {
            changes.removed.push_back(i + k);
        }
        for (std::size_t k = 0; k < come; ++k) {
            changes.added.push_back(j + k);
        }
        i += gone;
        j += come;
    };
    while (i < oldRows && j < newRows) {
        if (same(i, j)) {
            ++i;
            ++j;
            continue;
        }
        // A few rows replaced by a few others (a rename): the nearest pair that matches again.
        constexpr std::size_t kNear = 16;
        bool found = false;
        for (std::size_t d = 1; d <= 2 * kNear && !found; ++d) {
            for (std::size_t a = 0; a <= d && !found; ++a) {
                const std::size_t b = d - a;
                if (i + a < oldRows && j + b < newRows && a <= kNear && b <= kNear) {
                    --budget;
                    if (same(i + a, j + b)) {
                        take(a, b);
                        found = true;
                    }
                }
            }
        }
        // Else a run of rows added (a folder copied in) or removed: where the row at hand
        // comes again in the other list.
        for (std::size_t k = kNear + 1; !found && k <= most + 1 && budget > 0; ++k) {
            budget -= 2;
            if (j + k < newRows && same(i, j + k)) {
                take(0, k);
                found = true;
            } else if (i + k < oldRows && same(i + k, j)) {
                take(k, 0);
                found = true;
            }
        }
        if (!found || budget <= 0 || changes.removed.size() + changes.added.size() > most) {
            return std::nullopt;
        }
    }
    take(oldRows - i, newRows - j);
    if (changes.removed.size() + changes.added.size() > most) {
        return std::nullopt;
    }
    return changes;
}

}  // namespace dsl
