#include "fuzz_support.h"
#include "index/library_index.h"
#include "platform/collate.h"
#include "platform/error.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "search/fuzzy_pattern.h"
#include "search/search.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Input: a choice byte (threads, chunk size), the exclusion pattern, counts and texts of entries
// (designation, description) and paths, then search texts. Each text and its prefixes run
// through the three searches and through the Searcher that keeps tables and hits between
// keystrokes; both must give the same lines and errors. Every line must be one its source may
// give: at most 31 per source, no two equal, entry lines referring to a record of the index that
// passes the test, file lines naming a path of the list that passes it and is not excluded.

namespace dsl::fuzz {
namespace {

constexpr std::size_t kMaxEntries = 24;
constexpr std::size_t kMaxPaths = 40;
constexpr std::size_t kMaxTexts = 6;
constexpr std::size_t kMaxPrefixes = 8;
constexpr std::size_t kMaxLines = 31;
constexpr std::size_t kMaxLineText = 299;  // a longer line text is cut to this many bytes

struct Outcome
{
    FoundList found;
    std::optional<std::string> error;
    SourceCounts counts;
};

// What the plain procedure gives: the three searches in order, stopping at the first error.
Outcome plainRun(const std::string& text, const LibraryIndex& index)
{
    Outcome o;
    try {
        SearchEntries(text, index, o.found);
        o.counts.entries = o.found.size();
        SearchFileNames(text, index, o.found);
        o.counts.fileNames = o.found.size() - o.counts.entries;
        SearchPaths(text, index.FileList, index, o.found);
        o.counts.paths = o.found.size() - o.counts.entries - o.counts.fileNames;
    } catch (const Error& e) {
        o.error = e.what();
    }
    return o;
}

bool excluded(const LibraryIndex& index, const std::string& path)
{
    return index.ExcludeExpr.matches(path);
}

// The lowered text as a stored text in the encoding of `stored` spells it (every text is read by
// one rule: valid UTF-8 is UTF-8, anything else Windows-1252), with the offsets of the characters
// that encoding has no byte for.
struct QueryForm
{
    std::string q;
    std::vector<std::size_t> unheld;
};

QueryForm formFor(const std::string& lowered, std::string_view stored)
{
    if (isValidUtf8(stored)) {
        return {textToUtf8(lowered), {}};
    }
    Windows1252Text w = textToWindows1252(lowered);
    QueryForm form{std::move(w.bytes), {}};
    for (const auto& u : w.unheld) {
        form.unheld.push_back(u.first);
    }
    return form;
}

// `tested` (a part of `stored`) holds the text's form as a substring.
bool holdsText(const std::string& lowered, std::string_view stored, std::string_view tested)
{
    const QueryForm form = formFor(lowered, stored);
    return form.unheld.empty() && toLowerAscii(tested).find(form.q) != std::string::npos;
}

// `tested` (a part of `stored`) matches the fuzzy pattern of the text's form.
bool matchesFuzzy(const std::string& lowered, std::string_view stored, std::string_view tested)
{
    const QueryForm form = formFor(lowered, stored);
    const FuzzyPattern pattern =
        form.unheld.empty() ? FuzzyPattern(form.q) : FuzzyPattern(form.q, form.unheld);
    try {
        return pattern.matches(toLowerAscii(tested));
    } catch (const Error&) {
        return false;
    }
}

void checkLines(const std::string& text, const LibraryIndex& index, const Outcome& o)
{
    const std::string where = "text " + quoted(text);
    const Collator& names = *index.collator;
    check(o.counts.entries <= kMaxLines && o.counts.fileNames <= kMaxLines && o.counts.paths <= kMaxLines,
          "a source gave more than 31 lines",
          where);
    if (o.error) {
        check(!o.error->empty(), "an error without a message", where);
        return;
    }
    check(o.counts.entries + o.counts.fileNames + o.counts.paths == o.found.size(),
          "lines lost between sources",
          where);
    if (text.empty()) {
        check(o.found.empty(), "an empty text found lines");
        return;
    }
    const std::string q = toLowerAscii(text);
    std::set<const TdbEintrag*> records;
    for (const auto& e : index.Entries) {
        records.insert(e.get());
    }
    // The paths a file line's text may stand for: a long one is cut.
    std::map<std::string, std::vector<std::string>> paths;
    for (std::size_t i = 0; i < index.FileList.size(); ++i) {
        const std::string p = index.FileList.path(i);
        paths[p.substr(0, kMaxLineText)].push_back(p);
    }

    std::size_t begin = 0;
    const char* const sources[] = {"entries", "file names", "paths"};
    const std::size_t counts[] = {o.counts.entries, o.counts.fileNames, o.counts.paths};
    for (std::size_t s = 0; s < 3; ++s) {
        const std::size_t count = counts[s];
        for (std::size_t i = begin; i < begin + count; ++i) {
            for (std::size_t j = begin; j < i; ++j) {
                // Entry lines merge when the collation calls them equal; file lines only when they
                // name the same path, since on this system "/lib/A" and "/lib/a" are two files.
                // Two long lines may share their cut text.
                const bool cut = o.found[i].text.size() == kMaxLineText;
                const bool same = !cut
                                  && (s == 0 ? names.equal(o.found[i].text, o.found[j].text)
                                             : o.found[i].text == o.found[j].text);
                check(!same,
                      "one source gave two equal lines",
                      where + " " + sources[s] + ": " + quoted(o.found[j].text) + " and "
                          + quoted(o.found[i].text));
            }
        }
        begin += count;
    }

    for (std::size_t i = 0; i < o.found.size(); ++i) {
        const FoundLine& line = o.found[i];
        const std::string what = where + " line " + quoted(line.text);
        if (i < o.counts.entries) {
            check(line.entry != nullptr && records.count(line.entry) == 1,
                  "an entry line refers to no record",
                  what);
            const TdbEintrag& e = *line.entry;
            // The line shows the first of the equal records' texts, cut to 299 bytes, and refers
            // to the last; a cut text is checked to begin some record's text.
            const std::string full = e.Bauteil() + " : " + e.Descr();
            bool shown = line.text.size() < kMaxLineText ? names.equal(line.text, full) : false;
            for (const auto& r : index.Entries) {
                shown = shown
                        || (line.text.size() == kMaxLineText
                            && (r->Bauteil() + " : " + r->Descr()).starts_with(line.text));
            }
            check(shown && line.text.size() <= kMaxLineText, "an entry line is not its record's text", what);
            // An entry is read by the encoding of its whole line.
            check(holdsText(q, full, e.Descr()) || matchesFuzzy(q, full, e.Bauteil()),
                  "an entry line's record does not match",
                  what);
            continue;
        }
        check(line.entry == nullptr, "a file line refers to a record", what);
        const auto named = paths.find(line.text);
        check(named != paths.end(), "a file line names no path of the list", what);
        // The file name source tests the exclusion on the name, the path source on the path; one
        // of the paths the line may stand for must pass its source's test.
        const bool nameLine = i < o.counts.entries + o.counts.fileNames;
        bool passes = false;
        for (const std::string& p : named->second) {
            const std::string tested = nameLine ? std::string(fileNamePart(p)) : p;
            // A file name and a path are read by the encoding of the whole path.
            const bool hit = nameLine ? matchesFuzzy(q, p, fileNamePart(p)) : holdsText(q, p, p);
            passes = passes || (hit && !excluded(index, tested));
        }
        check(passes,
              nameLine ? "a file name line does not match or is excluded"
                       : "a path line does not match or is excluded",
              what + " exclusion " + quoted(index.ExcludePattern));
    }
}

}  // namespace

int searchTarget(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t choice = in.number();
    LibraryIndex index;
    index.AppDir = "/lib/";
    index.FilelistPath = index.AppDir + "filelist.txt";
    index.ExcludePattern = in.field();
    if (index.ExcludePattern.empty()) {
        index.ExcludePattern = "(_k\\.ini$)|(~$)";
    }
    index.ExcludeExpr = Regex(index.ExcludePattern, true);

    const std::size_t entries = in.number() % (kMaxEntries + 1);
    auto ini = std::make_shared<const std::string>("/lib/teile_k.ini");
    for (std::size_t i = 0; i < entries && !in.atEnd(); ++i) {
        auto e = std::make_unique<TdbEintrag>();
        e->setBauteil(in.field());
        e->setDescr(in.field());
        e->setInifile(ini);
        index.Entries.push_back(std::move(e));
    }
    const std::size_t pathCount = in.number() % (kMaxPaths + 1);
    for (std::size_t i = 0; i < pathCount && !in.atEnd(); ++i) {
        index.FileList.push_back(in.field());
    }
    index.FileNames.rebuildFromList();

    SearcherOptions options;
    options.threads = 1 + (choice & 1);
    options.chunkItems = 1 + ((choice >> 1) & 7);
    Searcher searcher(index, options);

    for (std::size_t t = 0; t < kMaxTexts && !in.atEnd(); ++t) {
        const std::string full = in.field();
        // Typing the text key by key lets the Searcher reuse the hits of each prefix.
        const std::size_t typed = std::min(full.size(), kMaxPrefixes);
        for (std::size_t n = 1; n <= typed + 1; ++n) {
            const std::string text = n <= typed ? full.substr(0, n) : full;
            const Outcome plain = plainRun(text, index);
            checkLines(text, index, plain);

            Outcome kept;
            try {
                searcher.run(text, kept.found);
            } catch (const Error& e) {
                kept.error = e.what();
            }
            kept.counts = searcher.lastCounts();
            check(kept.error == plain.error,
                  "Searcher and the three searches raise differently",
                  quoted(text) + " " + quoted(kept.error.value_or("-")) + " vs "
                      + quoted(plain.error.value_or("-")));
            check(kept.found == plain.found,
                  "Searcher and the three searches find different lines",
                  quoted(text));
            if (!plain.error) {
                check(kept.counts.entries == plain.counts.entries
                          && kept.counts.fileNames == plain.counts.fileNames
                          && kept.counts.paths == plain.counts.paths,
                      "Searcher counts its lines differently",
                      quoted(text));
            }
        }
    }
    return 0;
}

}  // namespace dsl::fuzz
