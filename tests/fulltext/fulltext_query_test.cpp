/*
 * Checks the reading side of the full-text index, from typed text to ranked lines. The first two
 * tables test the pure steps: turning text into an FTS5 match expression, and cutting a snippet
 * around a hit. The FulltextSearch tests then query an index built once per suite from PDFs whose
 * texts are chosen for particular queries, so a change to those texts can shift results in several
 * tests. The later tests build libraries of their own, to compare ranking across shards with
 * FTS5's bm25, to watch the cancel callback, and to replace the index under an open reader.
 */
#include "fulltext/fulltext_query.h"

#include "fulltext/fulltext_db.h"
#include "fulltext/sqlite_db.h"
#include "fulltext_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace dsl {
namespace {

using test::FulltextLibrary;

// `match` is the expected FTS5 expression and `shortWords` the words left out of it: a trigram
// index has no token for a word below three characters. Those words keep their order.
struct TermsCase
{
    const char* name;
    const char* text;
    const char* match;
    std::vector<std::string> shortWords;
};

class FulltextTermsTable : public ::testing::TestWithParam<TermsCase>
{};

// Both outputs are compared, so a word that is dropped without being listed as short fails too.
TEST_P(FulltextTermsTable, TypedTextBecomesQuotedPhrases)
{
    const TermsCase& c = GetParam();
    const FulltextTerms t = fulltextTerms(c.text);
    EXPECT_EQ(t.match, c.match);
    EXPECT_EQ(t.shortWords, c.shortWords);
}

// A quote inside a phrase is doubled, as FTS5 requires: say"hi" becomes "say""hi""". Length counts
// characters, not bytes, so two umlauts in four bytes are still short. The bytes F6 DF are not
// valid UTF-8 and are read as Windows-1252, giving C3 B6 C3 9F. That literal is split before its
// "e" because a hex escape would take the letter as another digit.
INSTANTIATE_TEST_SUITE_P(
    Texts,
    FulltextTermsTable,
    ::testing::Values(TermsCase{"OneWordLowered", "LM317", "\"lm317\"", {}},
                      TermsCase{"WordsAtBlanks", "  rail  to RAIL ", "\"rail\" \"rail\"", {"to"}},
                      TermsCase{"QuoteDoubled", "say\"hi\"", "\"say\"\"hi\"\"\"", {}},
                      TermsCase{"OperatorsAreCharacters",
                                "a* -x col:val NEAR(ab cd)",
                                "\"col:val\" \"near(ab\" \"cd)\"",
                                {"a*", "-x"}},
                      TermsCase{"KeywordsAreWords", "NOT AND OR", "\"not\" \"and\"", {"or"}},
                      TermsCase{"TwoCharactersGiveNothing", "ab", "", {"ab"}},
                      TermsCase{"UmlautCountsOnce", "\xC3\xA4\xC3\xB6", "", {"\xC3\xA4\xC3\xB6"}},
                      TermsCase{
                          "ThreeUmlauts", "\xC3\x84\xC3\xB6\xC3\xBC", "\"\xC3\x84\xC3\xB6\xC3\xBC\"", {}},
                      TermsCase{"Windows1252ReadAsSuch",
                                "Gr\xF6\xDF"
                                "e",
                                "\"gr\xC3\xB6\xC3\x9F"
                                "e\"",
                                {}},
                      TermsCase{"BlankOnly", " ", "", {}}),
    [](const ::testing::TestParamInfo<TermsCase>& row) {
        // The row's name becomes part of the test's name, so it must be unique in the table and
        // hold no blanks or punctuation.
        return row.param.name;
    });

// `snippet` is the whole expected text and `hit` the part of it to be emphasised, in the page's
// own case although `word` is given in lower case.
struct SnippetCase
{
    const char* name;
    std::string page;
    const char* word;
    std::string snippet;
    const char* hit;
};

class Snippets : public ::testing::TestWithParam<SnippetCase>
{};

TEST_P(Snippets, TextAroundTheFirstHit)
{
    const SnippetCase& c = GetParam();
    const FulltextHit h = makeSnippet(c.page, c.word);
    EXPECT_EQ(h.snippet, c.snippet);
    // hitStart and hitLength are byte positions in the snippet, not in the page, so they must
    // allow for joined blanks and for the three bytes of a leading ellipsis.
    EXPECT_EQ(h.snippet.substr(h.hitStart, h.hitLength), c.hit);
}

// In the long page HIT starts at byte 50 and the snippet at byte 10, with 40 bytes before the hit
// and 80 after it. In the last case HIT starts at byte 41, so 40 bytes back is byte 1, in the
// middle of the two-byte umlaut; the cut moves on to byte 2 and leaves 39 x.
INSTANTIATE_TEST_SUITE_P(
    Pages,
    Snippets,
    ::testing::Values(
        SnippetCase{
            "ShortPageWhole", "The LM317T\n  is adjustable", "317", "The LM317T is adjustable", "317"},
        SnippetCase{"CaseOfThePageKept", "RAIL-TO-RAIL output", "rail-to", "RAIL-TO-RAIL output", "RAIL-TO"},
        SnippetCase{
            "LongPageCutAtWords",
            "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj HIT kkkk llll mmmm nnnn oooo pppp qqqq rrrr "
            "ssss tttt uuuu vvvv wwww xxxx yyyy zzzz 1111 2222",
            "hit",
            "\xE2\x80\xA6"
            "cccc dddd eeee ffff gggg hhhh iiii jjjj HIT kkkk llll mmmm nnnn oooo pppp qqqq rrrr "
            "ssss tttt uuuu vvvv wwww xxxx yyyy zzzz\xE2\x80\xA6",
            "HIT"},
        SnippetCase{"NoWordBreakNearCutsInsideAWord",
                    std::string(60, 'x') + "HIT" + std::string(100, 'y'),
                    "hit",
                    "\xE2\x80\xA6xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxHITyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
                    "yyyyyyyyyyyyy"
                    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\xE2\x80\xA6",
                    "HIT"},
        SnippetCase{"NeverSplitsAUtf8Character",
                    "\xC3\xA4" + std::string(39, 'x') + "HIT",
                    "hit",
                    "\xE2\x80\xA6" + std::string(39, 'x') + "HIT",
                    "HIT"}),
    [](const ::testing::TestParamInfo<SnippetCase>& row) {
        return row.param.name;
    });

// The tests of this suite share one index and must leave it unchanged, since their order is not to
// matter.
class FulltextSearch : public ::testing::Test
{
protected:
    // Runs once per suite rather than per test, because indexing starts worker processes.
    // FulltextSyntax inherits it and so builds a library of its own.
    static void SetUpTestSuite()
    {
        s_lib = new FulltextLibrary;
        // Page 2 gathers the strings that look like query syntax, so the syntax tests can expect
        // exactly that page. Page 3 repeats the part number to outrank the other two.
        s_lib->pdf(
            "b/lm317.pdf",
            {"LM317T adjustable regulator\nRail-to-Rail output",
             "Pin table TSSOP-20\nhe said \"yes\" LM317* x-y col:val (abc) NEAR(a b) ^abc +abc AND OR NOT",
             "Ordering: LM317T LM317T LM317T"});
        s_lib->pdf("a/lm7805.pdf",
                   {"LM7805 fixed regulator\nGr\xF6\xDF"
                    "e 5 V",
                    "AEC-Q100 qualified"});
        // The twins are written and listed in reverse order, so that sorted output cannot come
        // from the order of indexing.
        s_lib->pdf("c/twin1.pdf", {"identical twin page"});
        s_lib->pdf("c/twin0.pdf", {"identical twin page"});
        std::vector<std::string> paths{"b/lm317.pdf", "a/lm7805.pdf", "c/twin1.pdf", "c/twin0.pdf"};
        // Forty matches exceed the limit on lines. Starting at 100 keeps the numbers at three
        // digits, so that names sort as their numbers do.
        for (int i = 0; i < 40; ++i) {
            const std::string name = "many/m" + std::to_string(100 + i) + ".pdf";
            s_lib->pdf(name, {"manyfold page " + std::to_string(i)});
            paths.push_back(name);
        }
        s_lib->update(paths, test::realWorker(), 4);
    }

    static void TearDownTestSuite()
    {
        delete s_lib;
        // Cleared because the pointer is shared with the derived suite, which sets it again.
        s_lib = nullptr;
    }

    // "path page: snippet" per hit, the path after the library folder.
    static std::vector<std::string> lines(const std::string& text)
    {
        FulltextQuery query(s_lib->dbPath);
        std::vector<std::string> out;
        const std::vector<FulltextHit> hits = query.search(text, kFulltextLines).value();
        for (const FulltextHit& h : hits) {
            // The last part is the emphasised hit cut out of the snippet, not the whole snippet.
            out.push_back(h.path.substr(s_lib->lib.size()) + " " + std::to_string(h.page) + ": "
                          + h.snippet.substr(h.hitStart, h.hitLength));
        }
        return out;
    }

    static FulltextLibrary* s_lib;
};

FulltextLibrary* FulltextSearch::s_lib = nullptr;

// Pages 1 and 2 hold the number once each; page 1 is the shorter, which bm25 favours.
TEST_F(FulltextSearch, PartNumberInsideAWordAndCaseIgnored)
{
    // Page 3 holds LM317T three times: bm25 ranks it first.
    const std::vector<std::string> expected{
        "b/lm317.pdf 3: LM317", "b/lm317.pdf 1: LM317", "b/lm317.pdf 2: LM317"};
    EXPECT_EQ(lines("LM317"), expected);
    EXPECT_EQ(lines("lm317"), expected);
    EXPECT_EQ(lines("317"),
              (std::vector<std::string>{"b/lm317.pdf 3: 317", "b/lm317.pdf 1: 317", "b/lm317.pdf 2: 317"}));
}

TEST_F(FulltextSearch, AllWordsOnOnePage)
{
    EXPECT_EQ(lines("regulator rail"), (std::vector<std::string>{"b/lm317.pdf 1: regulator"}));
    // "5" and "V" are too short for the match expression, which leaves "fixed" to find the page.
    EXPECT_EQ(lines("fixed 5 V"), (std::vector<std::string>{"a/lm7805.pdf 1: fixed"}));
    // The words are on pages 1 and 2 of the same PDF, but a match needs them together on one page.
    EXPECT_EQ(lines("regulator AEC"), std::vector<std::string>{});
    EXPECT_EQ(lines("aec-q100"), (std::vector<std::string>{"a/lm7805.pdf 2: AEC-Q100"}));
    // The query is typed in Windows-1252 while the page text comes back as UTF-8, so both must be
    // brought to one encoding to meet.
    EXPECT_EQ(lines("gr\xF6\xDF"
                    "e"),
              (std::vector<std::string>{"a/lm7805.pdf 1: Gr\xC3\xB6\xC3\x9F"
                                        "e"}));
}

// lines() calls value(), so this also shows that a query without a usable word gives an empty list
// and not the missing result of a cancelled one.
TEST_F(FulltextSearch, FewerThanThreeCharactersGiveNoLines)
{
    EXPECT_EQ(lines("LM"), std::vector<std::string>{});
    EXPECT_EQ(lines("x y"), std::vector<std::string>{});
    EXPECT_EQ(lines(""), std::vector<std::string>{});
}

// Each of these is FTS5 syntax, and an error or a different query if it reached FTS5 unquoted.
// The second of each pair is the emphasised hit: the first word of three characters or more.
class FulltextSyntax
    : public FulltextSearch
    , public ::testing::WithParamInterface<std::pair<const char*, const char*>>
{};

TEST_P(FulltextSyntax, QuerySyntaxIsJustCharacters)
{
    EXPECT_EQ(lines(GetParam().first),
              (std::vector<std::string>{"b/lm317.pdf 2: " + std::string(GetParam().second)}));
}

// "LM317*" shows why quoting matters: as an FTS5 prefix query it would find all three pages, as
// plain characters it finds the one with the star. In "OR NOT" the first word is too short, so the
// emphasis falls on NOT.
INSTANTIATE_TEST_SUITE_P(Characters,
                         FulltextSyntax,
                         ::testing::Values(std::pair{"\"yes\"", "\"yes\""},
                                           std::pair{"said \"yes", "said"},
                                           std::pair{"LM317*", "LM317*"},
                                           std::pair{"x-y", "x-y"},
                                           std::pair{"col:val", "col:val"},
                                           std::pair{"(abc)", "(abc)"},
                                           std::pair{"NEAR(a", "NEAR(a"},
                                           std::pair{"^abc", "^abc"},
                                           std::pair{"+abc", "+abc"},
                                           std::pair{"AND OR NOT", "AND"},
                                           std::pair{"OR NOT", "NOT"}));

TEST_F(FulltextSearch, SyntaxThatMatchesNothingIsNoError)
{
    for (const char* text : {"\"", "\"\"\"", "(((", "NEAR", "a OR b", "*lm", "col:", "abc AND NOT xyz"}) {
        SCOPED_TRACE(text);
        EXPECT_NO_THROW(lines(text));
    }
    // Read as plain words, all four must be on the page; page 2 has the first three but no "xyz".
    EXPECT_EQ(lines("abc AND NOT xyz"), std::vector<std::string>{});
}

TEST_F(FulltextSearch, EqualScoresByPathThenPage)
{
    EXPECT_EQ(lines("twin"), (std::vector<std::string>{"c/twin0.pdf 1: twin", "c/twin1.pdf 1: twin"}));
}

// Pages 0 to 9 are one character shorter than the rest and so rank first, which agrees with path
// order. The 31st line is therefore m130.
TEST_F(FulltextSearch, AtMost31Lines)
{
    const std::vector<std::string> got = lines("manyfold");
    ASSERT_EQ(got.size(), 31u);
    EXPECT_EQ(got.front(), "many/m100.pdf 1: manyfold");
    EXPECT_EQ(got.back(), "many/m130.pdf 1: manyfold");
}

// A cancelled search returns no value, which a caller can tell from a search that found nothing.
TEST_F(FulltextSearch, CancelledQueryGivesNothing)
{
    FulltextQuery query(s_lib->dbPath);
    EXPECT_FALSE(query
                     .search("manyfold",
                             kFulltextLines,
                             [] {
                                 return true;
                             })
                     .has_value());
    // This callback would cancel only after a million calls, so the search runs to its end and
    // must give the same lines as one without a callback.
    int asked = 0;
    const auto later = query.search("manyfold", kFulltextLines, [&] {
        return ++asked > 1000000;
    });
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->size(), 31u);
}

// Indexes the same PDFs as one shard and as three, and takes the expected order from FTS5's bm25()
// over the single shard. Three shards can agree only if scores rest on totals of the whole index,
// not of one shard.
TEST(FulltextRanking, ShardsRankAsOneIndexDoesWithFts5sOwnBm25)
{
    // Pages of varied length drawn from a few words, so that bm25 tells most of them apart.
    const std::vector<std::string> words{
        "regulator", "output", "rail-to-rail", "lm317t", "adjustable", "pin", "table", "current"};
    // A fixed seed gives the same pages at each run. Unsigned arithmetic wraps, so the first step
    // turns 7 into 3429651764; shifted and reduced that is 19564, and the first page gets 3 +
    // 19564 % 40 = 7 words.
    std::uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % 32768u;
    };
    FulltextLibrary one;
    FulltextLibrary three;
    std::vector<std::string> paths;
    for (int f = 0; f < 24; ++f) {
        std::vector<std::string> pages;
        // Files have one, two or three pages in turn, 48 pages in all.
        for (int p = 0; p <= f % 3; ++p) {
            std::string page;
            const unsigned count = 3 + next() % 40;
            for (unsigned w = 0; w < count; ++w) {
                page += words[next() % words.size()] + (w % 9 == 8 ? "\n" : " ");
            }
            pages.push_back(page);
        }
        const std::string name = "d" + std::to_string(f) + ".pdf";
        one.pdf(name, pages);
        three.pdf(name, pages);
        paths.push_back(name);
    }
    // With one shard the file at dbPath holds all pages, which the SQL below depends on.
    one.update(paths, test::realWorker(), 4, 1);
    three.update(paths, test::realWorker(), 4, 3);

    detail::SqliteDb db(one.dbPath, /*readOnly=*/true);
    for (const char* text : {"regulator", "rail-to-rail output", "lm317t table pin", "current adjustable"}) {
        SCOPED_TRACE(text);
        // bm25() gives better matches smaller numbers, hence the ascending order. The tie-break by
        // path and page and the limit of 31 repeat those of the search.
        detail::Statement bm25(
            db,
            "SELECT f.path, p.page FROM pages_fts JOIN pages AS p ON p.id = pages_fts.rowid "
            "JOIN files AS f ON f.id = p.file_id WHERE pages_fts MATCH ?1 "
            "ORDER BY bm25(pages_fts), f.path, p.page LIMIT 31");
        // Uses the same expression as the search, so a difference can come only from ranking.
        bm25.bindText(1, fulltextTerms(text).match);
        std::vector<std::string> expected;
        while (bm25.step()) {
            expected.push_back(bm25.columnBytes(0).substr(one.lib.size()) + "\t"
                               + std::to_string(bm25.columnInt(1)));
        }
        // A list of very few lines would say little about order.
        ASSERT_GT(expected.size(), 3u);
        EXPECT_EQ(one.hits(text), expected);
        EXPECT_EQ(three.hits(text), expected);
    }
}

TEST(FulltextQueryCancel, IsAskedWhileTheQueryRuns)
{
    // Enough matching pages that SQLite runs thousands of steps in each shard.
    FulltextLibrary lib;
    lib.pdf("long.pdf", std::vector<std::string>(600, "manyfold page"));
    lib.update({"long.pdf"});
    FulltextQuery query(lib.dbPath);
    int asked = 0;
    const auto hits = query.search("manyfold", kFulltextLines, [&] {
        ++asked;
        // Never cancels, so the calls counted are those of a complete search.
        return false;
    });
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(hits->size(), kFulltextLines);
    EXPECT_GT(asked, 1);  // not only once at the end
}

TEST(FulltextQueryWithoutIndex, NoLinesUntilItExists)
{
    FulltextLibrary lib;
    // Made before there is an index: the constructor must accept that, and the same object must
    // find the index once update() has written it.
    FulltextQuery query(lib.dbPath);
    EXPECT_FALSE(query.available());
    EXPECT_EQ(query.search("anything", kFulltextLines).value().size(), 0u);
    lib.pdf("a.pdf", {"anything at all"});
    lib.update({"a.pdf"});
    EXPECT_EQ(query.search("anything", kFulltextLines).value().size(), 1u);
}

// `replace` runs while a reader has the old index open, and `leavesNoIndex` tells the test whether
// to check the gap and build the new index itself.
struct ReplacedCase
{
    const char* name;
    // Does away with the index the reader has open. Those that delete it leave no index until
    // the next update; the others make the new one themselves from `paths` (relative).
    std::function<void(FulltextLibrary& lib, const std::vector<std::string>& paths)> replace;
    bool leavesNoIndex;
};

class FulltextReaderReopens : public ::testing::TestWithParam<ReplacedCase>
{};

TEST_P(FulltextReaderReopens, AfterTheIndexWasDeletedOrMadeAnew)
{
    // Fault seen: a reader open while the index was made anew in place with more shards kept
    // reading the one shard it had opened, and never found the pages of the others.
    const ReplacedCase& c = GetParam();
    FulltextLibrary lib;
    lib.pdf("old.pdf", {"vintage regulator"});
    // One shard here against three later, so that a reader which keeps its old set of shards
    // misses pages.
    lib.update({"old.pdf"}, test::realWorker(), 2, 1);
    FulltextQuery query(lib.dbPath);
    // Makes the reader open the old index; without this search it would first open the new one and
    // the test would prove nothing.
    ASSERT_EQ(query.search("vintage", kFulltextLines).value().size(), 1u);

    // Nine files in three shards: all of them in the first one is a chance of 1 in 3^9.
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) {
        paths.push_back("new" + std::to_string(i) + ".pdf");
        lib.pdf(paths.back(), {"fresh regulator " + std::to_string(i)});
    }
    c.replace(lib, paths);
    if (c.leavesNoIndex) {
        EXPECT_EQ(query.search("vintage", kFulltextLines).value().size(), 0u);
        EXPECT_EQ(query.state(), FulltextIndexState::Missing);
        EXPECT_FALSE(query.available());
        lib.update(paths, test::realWorker(), 2, 3);
    }
    EXPECT_EQ(query.search("fresh", kFulltextLines).value().size(), paths.size());
    // old.pdf still lies in the library but is not in `paths`, so its text must be gone from the
    // new index.
    EXPECT_EQ(query.search("vintage", kFulltextLines).value().size(), 0u);
    EXPECT_EQ(query.state(), FulltextIndexState::Ready);
    EXPECT_EQ(lib.shardFiles().size(), 3u);
}

// Goes through all shard numbers instead of stopping at a gap, and takes the write-ahead log and
// shared-memory files along, so that none is left beside a new database of the same name. Removing
// a file that does not exist fails without effect.
void removeIndexFiles(const FulltextLibrary& lib)
{
    for (std::size_t i = 0; i <= kMaxFulltextShards; ++i) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::remove((fulltextShardPath(lib.dbPath, i) + suffix).c_str());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replacements,
    FulltextReaderReopens,
    ::testing::Values(ReplacedCase{"IndexFilesDeleted",
                                   [](FulltextLibrary& lib, const std::vector<std::string>&) {
                                       // An open file stays readable after its name is removed, so
                                       // the reader has to notice that the path no longer leads to
                                       // it.
                                       removeIndexFiles(lib);
                                   },
                                   true},
                      ReplacedCase{"CacheFolderDeleted",
                                   [](FulltextLibrary& lib, const std::vector<std::string>&) {
                                       std::filesystem::remove_all(lib.tree.path("cache"));
                                   },
                                   true},
                      ReplacedCase{"DeletedAndMadeAnewBeforeTheNextSearch",
                                   [](FulltextLibrary& lib, const std::vector<std::string>& paths) {
                                       // Here the path exists again by the next search, so
                                       // checking that a file is there is not enough to tell old
                                       // from new.
                                       removeIndexFiles(lib);
                                       lib.update(paths, test::realWorker(), 2, 3);
                                   },
                                   false},
                      ReplacedCase{"MadeAnewInPlaceWithMoreShards",
                                   [](FulltextLibrary& lib, const std::vector<std::string>& paths) {
                                       // An index of an earlier layout is emptied where it is.
                                       {
                                           // The inner block closes this connection before
                                           // update() opens the index.
                                           detail::SqliteDb db(lib.dbPath, /*readOnly=*/false);
                                           db.exec("UPDATE meta SET value = '1' WHERE key = 'schema'");
                                       }
                                       lib.update(paths, test::realWorker(), 2, 3);
                                   },
                                   false}),
    [](const ::testing::TestParamInfo<ReplacedCase>& row) {
        return row.param.name;
    });

}  // namespace
}  // namespace dsl
