// The part-number ranking through Searcher: one small fixture per tier, the literal text, the
// normalised matching in both encodings, file names and paths, and the exclusion pattern.

#include "search/part_number.h"

#include "index/library_index.h"
#include "platform/collate.h"
#include "platform/error.h"
#include "search/part_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dsl {
namespace {

using Lines = std::vector<std::string>;

// Each test gets a fresh instance, so index, compiled exclusion and Searcher never carry over from
// one test to another. Within one test they are shared: every call of type() goes through the same
// Searcher, like keystrokes in one field.
class PartNumber : public ::testing::Test
{
protected:
    // The body runs after all members are built, so the collator and exclusion pattern are in
    // place before the first search, though the Searcher already refers to the index.
    PartNumber()
    {
        m_index.collator = &m_collator;
        exclude("(_k\\.ini$)|(~$)");
        m_searcher.setRanking(Ranking::PartNumber);
    }

    // The index owns the record. The returned pointer stays good while more entries are added,
    // because the vector moves only the unique_ptr, not the record it points to.
    TdbEintrag* entry(const std::string& bauteil, const std::string& descr = "-")
    {
        auto e = std::make_unique<TdbEintrag>();
        e->setBauteil(bauteil);
        e->setDescr(descr);
        e->setInifile("/lib/a_k.ini");
        m_index.Entries.push_back(std::move(e));
        // Announces the change, since a test may add entries after the Searcher has already run on
        // this index.
        m_index.touch();
        return m_index.Entries.back().get();
    }

    void paths(const Lines& list)
    {
        for (const std::string& p : list) {
            m_index.FileList.push_back(p);
        }
        // File names are derived from the path list, so this must follow the last push_back; a
        // path added later would have no file name to search.
        m_index.FileNames.rebuildFromList();
        m_index.touch();
    }

    void exclude(const std::string& pattern)
    {
        m_index.ExcludePattern = pattern;
        m_index.ExcludeExpr.setExpression(pattern);
        m_index.ExcludeExpr.setIgnoreCase(true);
        try {
            m_index.ExcludeExpr.compile();
        } catch (const std::exception&) {
            // As after a start-up whose pattern failed: every test raises it again.
        }
    }

    // An error raised by run() passes through and the local list is lost with it. A test that
    // wants the lines found before the error must call run() with a list of its own.
    FoundList type(const std::string& text)
    {
        FoundList found;
        m_searcher.run(text, found);
        return found;
    }

    Lines entryLines(const std::string& text)
    {
        const FoundList found = type(text);
        Lines out;
        // Entry lines stand at the front of the result, so their count is enough to cut them out.
        // The counts describe the latest run only and have to be read before the next search.
        for (std::size_t i = 0; i < m_searcher.lastCounts().entries; ++i) {
            out.push_back(found[i].text);
        }
        return out;
    }

    // File-name lines, then path lines.
    std::pair<Lines, Lines> fileLines(const std::string& text)
    {
        const FoundList found = type(text);
        const SourceCounts& c = m_searcher.lastCounts();
        std::pair<Lines, Lines> out;
        // The result is ordered entries, file names, paths. With counts of 1, 2 and 2, indices 1
        // and 2 go to the first list and 3 and 4 to the second.
        for (std::size_t i = c.entries; i < found.size(); ++i) {
            (i < c.entries + c.fileNames ? out.first : out.second).push_back(found[i].text);
        }
        return out;
    }

    // The declaration order matters: the Searcher is built after the index it refers to and
    // destroyed before it, and the collator outlives the index that points to it.
    Collator m_collator{"de_DE.UTF-8"};
    LibraryIndex m_index;
    Searcher m_searcher{m_index};
};

// In the rows that expect two lines, those two entries are added in the opposite order, so
// insertion order alone cannot pass for ranking.
struct TierRow
{
    // Becomes part of the test's name, so it must be unique in the table and consist of letters,
    // digits and underscores.
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;  // Bauteil, Descr
    std::string text;
    // The complete result, not just its beginning: an entry left out here must not be found at
    // all.
    Lines lines;
};

class PartNumberTier
    : public PartNumber
    , public ::testing::WithParamInterface<TierRow>
{};

TEST_P(PartNumberTier, ShowsItsTierBeforeTheNext)
{
    for (const auto& [bauteil, descr] : GetParam().entries) {
        entry(bauteil, descr);
    }
    EXPECT_EQ(entryLines(GetParam().text), GetParam().lines);
}

// Where a tier holds several hits, the row also fixes their order. For "irlz44npbf" both IRLZ44N
// (7 characters) and IRLZ44 (6) begin the typed text, and the longer comes first; IRL begins it
// too, but has no digit and is left out.
INSTANTIATE_TEST_SUITE_P(
    Table,
    PartNumberTier,
    ::testing::Values(
        TierRow{
            "EqualBeforeStartsWith", {{"LM393D", "a"}, {"LM393", "b"}}, "lm393", {"LM393 : b", "LM393D : a"}},
        TierRow{"StartsWithBeforeTextStartsWith",
                {{"IRLZ44", "a"}, {"IRLZ44NPBF", "b"}},
                "irlz44n",
                {"IRLZ44NPBF : b", "IRLZ44 : a"}},
        TierRow{"OrderCodeBeforeCoreNumber",
                {{"XY44", "a"}, {"IRLZ44N", "b"}},
                "irlz44npbf",
                {"IRLZ44N : b", "XY44 : a"}},
        TierRow{"PlaceholderBeforeCoreNumber",
                {{"L7805", "a"}, {"LM78xx", "Reihe"}},
                "lm7805",
                {"LM78xx : Reihe", "L7805 : a"}},
        TierRow{"ExactThenOtherMakersShorterFirst",
                {{"MC1741", "c"}, {"LM741", "b"}, {"uA741", "a"}},
                "ua741",
                {"uA741 : a", "LM741 : b", "MC1741 : c"}},
        TierRow{"CoreNumberBeforeBoundary",
                {{"AB-3170", "a"}, {"LM317", "b"}},
                "317",
                {"LM317 : b", "AB-3170 : a"}},
        TierRow{"BoundaryBeforeDescriptionWord",
                {{"TLC", "wie 555 Timer"}, {"NE-5556", "a"}},
                "555",
                {"NE-5556 : a", "TLC : wie 555 Timer"}},
        TierRow{"DescriptionWordBeforeWordStart",
                {{"B", "Reglerbaustein"}, {"A", "Regler 5V"}},
                "regler",
                {"A : Regler 5V", "B : Reglerbaustein"}},
        TierRow{
            "WordStartBeforeFuzzy", {{"AXBXC", "-"}, {"Q", "ABCdef"}}, "abc", {"Q : ABCdef", "AXBXC : -"}},
        TierRow{"FuzzyByGapThenInsideAWord",
                {{"S", "Spannungsregler"}, {"RXXEXG", "-"}, {"REXG", "-"}},
                "reg",
                {"REXG : -", "RXXEXG : -", "S : Spannungsregler"}},
        TierRow{"ShorterDesignationThenText",
                {{"BC547B", "-"}, {"BC5471", "-"}, {"BC547", "-"}},
                "bc5",
                {"BC547 : -", "BC5471 : -", "BC547B : -"}},
        // Fault seen: "lm317" listed L : Inductor right after the LM317 lines, "rs232" R : Resistor
        // before MAX232: a generic symbol counted as an order code the text starts with.
        TierRow{"AGenericSymbolIsNoOrderCode",
                {{"L", "Inductor"}, {"LM3", "Reihe"}, {"LM317", "Regler"}},
                "lm317",
                {"LM317 : Regler", "LM3 : Reihe"}},
        TierRow{"TwoLettersAreNoOrderCode",
                {{"R", "Resistor"}, {"RS", "Relais"}, {"MAX232", "RS-232 Treiber"}},
                "rs232",
                {"MAX232 : RS-232 Treiber"}},
        TierRow{"LongestOrderCodeFirst",
                {{"IRLZ44", "a"}, {"IRLZ44N", "b"}, {"IRL", "c"}},
                "irlz44npbf",
                {"IRLZ44N : b", "IRLZ44 : a"}},
        TierRow{"OneCharacterByMasksAlone",
                {{"X7", "-"}, {"7", "-"}, {"A", "7 Segmente"}, {"B", "Typ 74"}, {"C", "ab7"}, {"7805", "-"}},
                "7",
                {"7 : -", "7805 : -", "X7 : -", "A : 7 Segmente", "B : Typ 74", "C : ab7"}}),
    [](const ::testing::TestParamInfo<TierRow>& row) {
        return std::string(row.param.name);
    });

// 14 characters alone and in pairs give 14 + 196 = 210 texts, each searched in an index that holds
// all 210 designations at once.
TEST_F(PartNumber, EveryPatternCharacterAloneAndInPairsIsText)
{
    const std::string specials = ".*+?{}[]()|\\^$";
    std::vector<std::string> texts;
    for (const char a : specials) {
        texts.push_back(std::string(1, a));
        for (const char b : specials) {
            // The braces make a string of these two characters; with parentheses the first would
            // be taken as a repeat count.
            texts.push_back(std::string{a, b});
        }
    }
    for (const std::string& t : texts) {
        entry("Q" + t + "1");
    }
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        FoundList found;
        ASSERT_NO_THROW(found = type(t));
        // Two designations can differ only by a dropped dot, so the check below compares
        // normalised forms instead of expecting one particular record.
        const std::string normal = normalizePartText(t);
        if (normal.empty()) {
            EXPECT_TRUE(found.empty());  // "." and ".." are nothing but dropped dots
            continue;
        }
        // Must be an ASSERT, because found[0] is read right after it.
        ASSERT_FALSE(found.empty());
        // The first line is a designation that holds the text itself (as normalised).
        const std::string first = normalizePartText(found[0].entry->Bauteil());
        EXPECT_EQ(first, "q" + normal + "1");
    }
}

TEST_F(PartNumber, PlusAndParenthesesOfRealPartNumbers)
{
    entry("SFP+", "Modul");
    entry("SFP", "Modul");
    entry("DS1307+", "Uhr");
    entry("BC547", "NPN");
    // SFP holds no digit: it is no part number of which "sfp+" could be an order code.
    EXPECT_EQ(entryLines("sfp+"), (Lines{"SFP+ : Modul"}));
    EXPECT_EQ(entryLines("ds1307+"), (Lines{"DS1307+ : Uhr"}));
    // The typed text goes on after the designation. BC547 holds digits, so unlike SFP it counts as
    // an order code that the text starts with.
    EXPECT_EQ(entryLines("bc547 (npn)"), (Lines{"BC547 : NPN"}));
}

TEST_F(PartNumber, BlanksSeparatorsAndDotsAreNormalised)
{
    entry("LM317_TO-220", "a");
    entry("AMS1117-3.3", "b");
    entry("AMS1117-33", "c");
    entry("1.5SMC6.8CA", "d");
    EXPECT_EQ(entryLines("lm 317"), (Lines{"LM317_TO-220 : a"}));
    // Blank, hyphen and underscore all drop out, so typed text and designation both become
    // "lm317to220".
    EXPECT_EQ(entryLines("LM317-TO220"), (Lines{"LM317_TO-220 : a"}));
    // 3.3 is not 33: the other one is only of the same core number (1117).
    EXPECT_EQ(entryLines("ams1117 3.3"), (Lines{"AMS1117-3.3 : b", "AMS1117-33 : c"}));
    EXPECT_EQ(entryLines("ams1117 33"), (Lines{"AMS1117-33 : c", "AMS1117-3.3 : b"}));
    EXPECT_EQ(entryLines("1.5smc6.8"), (Lines{"1.5SMC6.8CA : d"}));
    // Added only now, so that the search before it has a single hit, and the Searcher must take in
    // a record that came after earlier runs.
    entry("1.5SMC68CA", "e");
    // The dot between digits survives normalising, so "1.5smc68" begins 1.5SMC68CA but not
    // 1.5SMC6.8CA, which is still a hit and ranks second.
    EXPECT_EQ(entryLines("1.5smc68"), (Lines{"1.5SMC68CA : e", "1.5SMC6.8CA : d"}));
}

TEST_F(PartNumber, TextsInWindows1252AndUtf8MatchAlike)
{
    // The literals are split because a hex escape takes in every hex digit that follows: the C of
    // CHTER would otherwise be read as part of \xC4. The same goes for the c and b after the other
    // escapes.
    entry("W\xC4"
          "CHTER",
          "utf");  // Windows-1252 "WÄCHTER"
    entry("W\xC3\xA4"
          "chter2",
          "UTF-8");  // UTF-8 "Wächter2"
    entry("X",
          "Spannungsw\xE4"
          "chter");  // Windows-1252
    paths({"/lib/\xDC"
           "bersicht.pdf",
           "/lib/\xC3\x9C"
           "bersicht 2.pdf"});
    // The lines keep the stored bytes of each record; only the matching bridges the two encodings.
    const Lines expected = {"W\xC4"
                            "CHTER : utf",
                            "W\xC3\xA4"
                            "chter2 : UTF-8",
                            "X : Spannungsw\xE4"
                            "chter"};
    EXPECT_EQ(entryLines("w\xC3\xA4"
                         "chter"),
              expected);  // typed in UTF-8, as the window gives it
    EXPECT_EQ(entryLines("W\xC4"
                         "CHTER"),
              expected);  // typed bytes in Windows-1252
    const auto [names, pathLines] = fileLines("\xC3\x9C"
                                              "bersicht");
    EXPECT_EQ(names,
              (Lines{"/lib/\xDC"
                     "bersicht.pdf",
                     "/lib/\xC3\x9C"
                     "bersicht 2.pdf"}));
    EXPECT_EQ(pathLines.size(), 2u);
}

TEST_F(PartNumber, FileNamesWhoseBaseIsTheTextComeFirst)
{
    // "L-M 317" normalises to "lm317" and so counts as an equal base. "lm3x17" has a character in
    // between: it is a hit as a file name, but not as a path, where the text must be unbroken.
    paths({"/lib/c/xlm317.pdf",
           "/lib/b/lm317t.pdf",
           "/lib/d/L-M 317.pdf",
           "/lib/a/lm317.pdf",
           "/lib/e/lm3x17"});
    const auto [names, pathLines] = fileLines("LM317");
    EXPECT_EQ(names,
              (Lines{"/lib/a/lm317.pdf",  // base equal
                     "/lib/d/L-M 317.pdf",
                     "/lib/b/lm317t.pdf",  // base starts with it
                     "/lib/c/xlm317.pdf",  // the rest by the gap score
                     "/lib/e/lm3x17"}));
    // Paths hold the text as it stands, normalised; earlier first ("libalm317pdf": at 4).
    EXPECT_EQ(pathLines,
              (Lines{"/lib/a/lm317.pdf", "/lib/b/lm317t.pdf", "/lib/d/L-M 317.pdf", "/lib/c/xlm317.pdf"}));
}

TEST_F(PartNumber, PathsAcrossTheCommonFolderAndInIt)
{
    // Normalised, the first path is "datalm317pdf", where "alm3" runs from the folder into the
    // name. In the second an x comes between, so it is no hit.
    paths({"/data/lm/317.pdf", "/data/lm/x317.pdf", "/data/lm/sub/a.pdf"});
    // "datalm" is the normalised folder all paths share: "alm3" starts in it.
    EXPECT_EQ(fileLines("alm3").second, (Lines{"/data/lm/317.pdf"}));
    // "ta" lies inside the shared folder, at the same position in all three paths, so the text of
    // the lines decides the order, not the order of insertion.
    EXPECT_EQ(fileLines("ta").second, (Lines{"/data/lm/317.pdf", "/data/lm/sub/a.pdf", "/data/lm/x317.pdf"}));
}

TEST_F(PartNumber, ExclusionStaysAPatternWithItsErrors)
{
    entry("LM317", "a");
    paths({"/lib/lm317.pdf", "/lib/lm317_k.ini"});
    EXPECT_EQ(fileLines("lm317").first, (Lines{"/lib/lm317.pdf"}));

    // Compiling fails here and exclude() swallows the error; it surfaces only when the search
    // tests a file name against the pattern.
    exclude("(");
    FoundList found;
    EXPECT_THROW(m_searcher.run("lm317", found), Error);
    EXPECT_EQ(found.size(), 1u);  // the entry line stays, as in the classic search
    EXPECT_EQ(found[0].text, "LM317 : a");
}

TEST_F(PartNumber, TextOfSeparatorsOnlyGivesNothing)
{
    entry("A-B", "x y");
    paths({"/lib/a b.pdf"});
    // A-B and "a b.pdf" do contain the typed characters, but these normalise to nothing, and an
    // empty text must not match everything.
    EXPECT_TRUE(type("-").empty());
    EXPECT_TRUE(type(" ").empty());
    EXPECT_EQ(m_searcher.lastCounts().entries + m_searcher.lastCounts().paths, 0u);
}

TEST_F(PartNumber, EqualLinesMergeAsInTheClassicRanking)
{
    entry("LM317", "regler");
    // Same line, different record: the hits merge into one line, which leads to the record added
    // last.
    TdbEintrag* second = entry("LM317", "regler");
    const FoundList found = type("lm317");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].entry, second);
}

TEST_F(PartNumber, ThirtyOneLinesPerSource)
{
    for (int i = 0; i < 40; ++i) {
        // BC100 to BC139 have equal length, so the text decides their order and BC100 leads; nine
        // of the forty are cut.
        entry("BC" + std::to_string(100 + i));
    }
    EXPECT_EQ(entryLines("bc").size(), 31u);
    EXPECT_EQ(entryLines("bc").front(), "BC100 : -");
}

TEST_F(PartNumber, CoreMatchesOfALongerTextAreFoundWhileTyping)
{
    // "ua74" holds no core match of MC1741; "ua741" does, though MC1741 was no hit before.
    entry("uA741", "a");
    entry("MC1741", "b");
    entry("LM741", "c");
    // The results of these calls are ignored. They only put the Searcher in the state that typing
    // leaves behind, so that the last search fails if it merely narrows earlier hits.
    type("u");
    type("ua");
    type("ua7");
    type("ua74");
    EXPECT_EQ(entryLines("ua741"), (Lines{"uA741 : a", "LM741 : c", "MC1741 : b"}));
}

TEST_F(PartNumber, SwitchingBackGivesTheClassicLines)
{
    entry("LM317", "Spannungsregler");
    entry("TL431", "wie LM317");
    paths({"/lib/lm317.pdf"});
    // A second Searcher on the same index, never switched, supplies the expected classic lines.
    Searcher classic(m_index);
    FoundList expected;
    classic.run("lm317", expected);
    // Runs under the part-number ranking, so anything kept from it would show up after the switch.
    type("lm31");
    m_searcher.setRanking(Ranking::Classic);
    EXPECT_EQ(type("lm317"), expected);
    // The classic ranking builds a pattern from the typed text, so the plus acts as an operator
    // there; the part-number ranking takes it as a plain character, as in "ds1307+".
    EXPECT_THROW(type("lm317+"), Error);  // the classic pattern error is back
}

}  // namespace
}  // namespace dsl
