#include "search/search.h"

#include "index/library_index.h"
#include "index/startup_load.h"
#include "platform/collate.h"
#include "search/top_lines.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace dsl {
namespace {

std::vector<std::string> texts(const FoundList& found)
{
    std::vector<std::string> out;
    for (const FoundLine& line : found) {
        out.push_back(line.text);
    }
    return out;
}

class Search : public ::testing::Test
{
protected:
    Search()
    {
        m_index.collator = &m_collator;
        exclude("(_k\\.ini$)|(~$)");
    }

    TdbEintrag*
    entry(const std::string& bauteil, const std::string& descr, const std::string& ini = "/lib/a_k.ini")
    {
        auto e = std::make_unique<TdbEintrag>();
        e->setBauteil(bauteil);
        e->setDescr(descr);
        e->setInifile(ini);
        m_index.Entries.push_back(std::move(e));
        return m_index.Entries.back().get();
    }

    void paths(const std::vector<std::string>& list)
    {
        for (const std::string& p : list) {
            m_index.FileList.push_back(p);
        }
        m_index.FileNames.rebuildFromList();
    }

    void exclude(const std::string& pattern)
    {
        m_index.ExcludePattern = pattern;
        m_index.ExcludeExpr = exclusionExpression(pattern);
        try {
            m_index.ExcludeExpr.compile();
        } catch (const std::exception&) {
            // As after a start-up whose pattern failed: every test raises it again.
        }
    }

    // The search field's change handler.
    FoundList type(const std::string& text)
    {
        FoundList found;
        m_searcher.run(text, found);
        return found;
    }

    FoundList entries(const std::string& text)
    {
        FoundList found;
        SearchEntries(text, m_index, found);
        return found;
    }

    FoundList fileNames(const std::string& text)
    {
        FoundList found;
        SearchFileNames(text, m_index, found);
        return found;
    }

    FoundList filePaths(const std::string& text)
    {
        FoundList found;
        SearchPaths(text, m_index.FileList, m_index, found);
        return found;
    }

    Collator m_collator{"de_DE.UTF-8"};
    LibraryIndex m_index;
    Searcher m_searcher{m_index};
};

using Lines = std::vector<std::string>;

TEST_F(Search, DescriptionHitsOrderedByTheirText)
{
    TdbEintrag* lm317 = entry("LM317", "adjustable regulator");
    TdbEintrag* lm7805 = entry("LM7805", "5V regulator");
    const FoundList found = type("regul");
    EXPECT_EQ(texts(found), (Lines{"LM317 : adjustable regulator", "LM7805 : 5V regulator"}));
    EXPECT_EQ(found[0].entry, lm317);
    EXPECT_EQ(found[1].entry, lm7805);
}

TEST_F(Search, DesignationHitsRankedByGapScore)
{
    entry("LM317", "adjustable regulator");
    entry("LM7805", "5V regulator");
    // LM7805 scores 0 (key AA), LM317 scores 2 ('3' and '1' passed: key AC).
    EXPECT_EQ(texts(type("lm7")), (Lines{"LM7805 : 5V regulator", "LM317 : adjustable regulator"}));
    EXPECT_EQ(type("LM7"), type("lm7"));
}

TEST_F(Search, DescriptionHitsComeBeforeDesignationHits)
{
    entry("LM7805", "Festspannungsregler");
    entry("XYZ", "ersetzt lm7805");
    entry("ALM7", "Regler");
    EXPECT_EQ(texts(entries("lm7")),
              (Lines{"XYZ : ersetzt lm7805", "ALM7 : Regler", "LM7805 : Festspannungsregler"}));
}

TEST_F(Search, EqualLinesMergeWithTheTextOfTheFirstAndTheReferenceOfTheLast)
{
    entry("LM317", "regler", "/lib/a/datenblatt_k.ini");
    TdbEintrag* second = entry("LM317", "regler", "/lib/b/datenblatt_k.ini");
    FoundList found = type("regl");
    ASSERT_EQ(texts(found), (Lines{"LM317 : regler"}));
    EXPECT_EQ(found[0].entry, second);

    m_index.Entries.clear();
    m_index.touch();
    entry("LM317", "Regler");
    TdbEintrag* lower = entry("lm317", "regler");
    found = type("regl");
    ASSERT_EQ(texts(found), (Lines{"LM317 : Regler"}));
    EXPECT_EQ(found[0].entry, lower);
    // The same for designation hits.
    found = type("lm31");
    ASSERT_EQ(texts(found), (Lines{"LM317 : Regler"}));
    EXPECT_EQ(found[0].entry, lower);
}

TEST_F(Search, AtMost31LinesPerSourceAndNoDesignationHitBehindThem)
{
    for (int i = 0; i < 40; ++i) {
        entry("R" + std::to_string(100 + i), "Regler");
    }
    entry("REGLER1", "Sonstiges");  // a designation hit that 31 description hits push out
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back("/lib/regler/r" + std::to_string(100 + i) + ".pdf");
    }
    paths(files);
    const FoundList found = type("regler");
    ASSERT_EQ(found.size(), 62u);  // 31 entries, no file name holds "regler", 31 paths
    EXPECT_EQ(found[0].text, "R100 : Regler");
    EXPECT_EQ(found[30].text, "R130 : Regler");
    EXPECT_EQ(found[31].text, "/lib/regler/r100.pdf");
    EXPECT_EQ(found[61].text, "/lib/regler/r130.pdf");
    EXPECT_EQ(m_searcher.lastCounts().entries, 31u);
    EXPECT_EQ(m_searcher.lastCounts().fileNames, 0u);
    EXPECT_EQ(m_searcher.lastCounts().paths, 31u);
}

TEST_F(Search, DashFindsTheDefaultDescription)
{
    entry("BC547", "-?-");
    entry("BC548", "Transistor");
    entry("B-C", "Transistor");
    EXPECT_EQ(texts(entries("-")), (Lines{"BC547 : -?-", "B-C : Transistor"}));
}

TEST_F(Search, ABlankIsNotTrimmedAway)
{
    entry("LM 317", "Regler");
    entry("LM317", "Einstellbarer Regler");
    entry("LM7805", "Regler");
    paths({"/lib/Texas Instruments/lm317.pdf", "/lib/a/mit blank.pdf", "/lib/a/ohne.pdf"});
    EXPECT_EQ(texts(type(" ")),
              (Lines{"LM317 : Einstellbarer Regler",
                     "LM 317 : Regler",
                     "/lib/a/mit blank.pdf",
                     "/lib/a/mit blank.pdf",
                     "/lib/Texas Instruments/lm317.pdf"}));
}

TEST_F(Search, ExclusionPatternHidesComponentIniFilesFromBothFileSources)
{
    paths({"/prog/x/lm317_k.ini", "/prog/x/LM317_K.INI", "/prog/x/lm317.pdf", "/prog/x/lm317.pdf~"});
    EXPECT_EQ(texts(type("lm317")), (Lines{"/prog/x/lm317.pdf", "/prog/x/lm317.pdf"}));
}

TEST_F(Search, ExclusionPatternOnTheFileNameForNamesAndOnThePathForPaths)
{
    exclude("backup/");
    paths({"/lib/backup/lm317.pdf", "/lib/neu/lm317.pdf"});
    EXPECT_EQ(texts(fileNames("lm317")), (Lines{"/lib/backup/lm317.pdf", "/lib/neu/lm317.pdf"}));
    EXPECT_EQ(texts(filePaths("lm317")), (Lines{"/lib/neu/lm317.pdf"}));
}

// Fault seen: "Pattern=Übersicht" excluded only the names stored in the pattern's own encoding.
// Each name is tested in its encoding, whichever encoding the configuration was written in.
TEST_F(Search, AnExclusionPatternPastAsciiHidesNamesOfBothEncodings)
{
    const std::string utf8Name = "/lib/STM32F103 \xc3\x9c"
                                 "bersicht.pdf";
    const std::string cp1252Name = "/lib/STM32F103 \xdc"
                                   "bersicht.pdf";
    paths({utf8Name, cp1252Name, "/lib/stm32f103.pdf"});
    for (const std::string pattern : {"\xc3\x9c"
                                      "bersicht",
                                      "\xdc"
                                      "bersicht"}) {
        SCOPED_TRACE(pattern);
        exclude(pattern);
        EXPECT_EQ(texts(fileNames("stm32")), (Lines{"/lib/stm32f103.pdf"}));
        EXPECT_EQ(texts(filePaths("stm32")), (Lines{"/lib/stm32f103.pdf"}));
    }
    // A character that Windows-1252 lacks is found only where it can stand: in UTF-8 names.
    paths({"/lib/R \xce\xa9 Netz.pdf"});
    exclude("\xce\xa9|\xc3\x9c"
            "ber");
    EXPECT_EQ(texts(fileNames("stm32")), (Lines{"/lib/stm32f103.pdf"}));
    EXPECT_EQ(texts(fileNames("netz")), Lines{});
    // ASCII patterns test the bytes as ever: "." is one byte of a UTF-8 character.
    exclude("^STM32F103 .bersicht");
    EXPECT_EQ(texts(fileNames("stm32")), (Lines{utf8Name, "/lib/stm32f103.pdf"}));
}

// Fault seen: an entry line cut at its byte limit inside a UTF-8 character was read as
// Windows-1252 as a whole, so the window drew "MÃ¼ller" for "Müller".
TEST_F(Search, ALineCutInsideACharacterIsStillUtf8)
{
    const std::string designation = "R1 : ";
    // 292 bytes of "a" put the cut right after the first byte of the "ü" (C3 BC).
    entry("R1", std::string(292, 'a') + "M\xc3\xbcller");
    const FoundList found = type("r1");
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].text.size(), 299u);
    EXPECT_EQ(found[0].text.substr(294), "aaaM\xc3");  // the cut, byte for byte as ever
    EXPECT_EQ(lineTextToUtf8(found[0].text), designation + std::string(292, 'a') + "M");

    struct Case
    {
        const char* name;
        std::string line;
        std::string shown;
    };

    const std::string a297(297, 'a');
    const Case cases[] = {
        {"cut after the lead byte of two", a297 + "x\xc3", a297 + "x"},
        {"cut inside a character of three", a297 + "\xe2\x82", a297},
        {"cut inside a character of four", std::string(296, 'a') + "\xf0\x9f\x94", std::string(296, 'a')},
        {"a whole character at the end", a297 + "\xc3\xbc", a297 + "\xc3\xbc"},
        // Windows-1252 elsewhere in the line: the whole line is Windows-1252, its end too.
        {"Windows-1252 before the cut",
         "\xe4" + std::string(296, 'a') + "\xc3\xa4",
         "\xc3\xa4" + std::string(296, 'a') + "\xc3\x83\xc2\xa4"},
        // A lone "ä" of Windows-1252 as the last byte is also the start of a character of three:
        // the rule takes the line as UTF-8.
        {"an ASCII line whose last byte could begin a character", a297 + "a\xe4", a297 + "a"},
        // Only a line as long as the cut can have been cut: a shorter one keeps its last byte.
        {"a short line ending in a lead byte", "x\xc3", "x\xc3\x83"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineTextToUtf8(c.line), c.shown);
    }
}

TEST_F(Search, AFailedExclusionPatternStopsAtTheFirstFileHit)
{
    entry("LM317", "Regler");
    paths({"/lib/a/lm317.pdf", "/lib/lm317/readme"});
    exclude("(");
    FoundList found;
    EXPECT_THROW(m_searcher.run("lm317", found), std::exception);
    EXPECT_EQ(texts(found), (Lines{"LM317 : Regler"}));

    // No file name holds the text, but a path does: the path search raises.
    found.clear();
    EXPECT_THROW(m_searcher.run("lm317/", found), std::exception);
    EXPECT_TRUE(found.empty());
    EXPECT_THROW(SearchPaths("lm317/", m_index.FileList, m_index, found), std::exception);
    EXPECT_NO_THROW(SearchFileNames("lm317/", m_index, found));

    // Neither holds it: no error at all.
    EXPECT_NO_THROW(m_searcher.run("regler", found));
    EXPECT_EQ(texts(found), (Lines{"LM317 : Regler"}));

    // The empty pattern, which the engine refuses, behaves alike.
    exclude("");
    EXPECT_THROW(SearchFileNames("lm", m_index, found), std::exception);
}

TEST_F(Search, DotMatchesEveryNameAndPathsWithADot)
{
    paths({"/lib/a/readme", "/lib/a/lm317.pdf", "/lib/a/b.c/x"});
    // Names holding a '.' score 0 (AA), the others 600 (XC); paths by the '.' position.
    EXPECT_EQ(texts(fileNames(".")), (Lines{"/lib/a/lm317.pdf", "/lib/a/b.c/x", "/lib/a/readme"}));
    EXPECT_EQ(texts(filePaths(".")), (Lines{"/lib/a/b.c/x", "/lib/a/lm317.pdf"}));
}

TEST_F(Search, DotSevenScoresWithoutTheDotAndGives600ToNamesWithoutIt)
{
    // 'lm7805' holds no '.': scanned from its start it never matches and scores 0; 'a.b7'
    // scores 1 from its '.'.
    entry("a.b7", "x");
    entry("lm7805", "y");
    EXPECT_EQ(texts(entries(".7")), (Lines{"lm7805 : y", "a.b7 : x"}));
    // The name 'lm7805' scores 600, 'lm7805.pdf' 0 (no '7' follows its '.').
    paths({"/lib/lm7805", "/lib/lm7805.pdf"});
    EXPECT_EQ(texts(fileNames(".7")), (Lines{"/lib/lm7805.pdf", "/lib/lm7805"}));
}

TEST_F(Search, TextsWhosePatternDoesNotCompileRaiseAfterEmptyingTheList)
{
    entry("LM317", "Regler");
    paths({"/lib/lm317.pdf"});
    for (const char* text : {"*", "lm+", "a{", "[x", "lm)"}) {
        SCOPED_TRACE(text);
        FoundList found = type("lm");
        ASSERT_FALSE(found.empty());
        EXPECT_THROW(m_searcher.run(text, found), std::exception);
        EXPECT_TRUE(found.empty());
        EXPECT_THROW(SearchFileNames(text, m_index, found), std::exception);
    }
}

// In Danish "aa" is one letter that sorts after "z", so the key "AA" of the best score would come
// last if whole lines were compared. Lines are ordered by score first and by the locale's order
// of their texts second.
TEST_F(Search, ScoreComesBeforeALocaleThatSortsTheKeyLast)
{
    const Collator danish("da_DK.UTF-8");
    m_index.collator = &danish;
    entry("LM317", "adjustable");
    entry("LM7805", "fixed");
    // LM7805 scores 0 (key AA), LM317 scores 2 (key AC).
    EXPECT_EQ(texts(type("lm7")), (Lines{"LM7805 : fixed", "LM317 : adjustable"}));
    EXPECT_EQ(texts(entries("lm7")), (Lines{"LM7805 : fixed", "LM317 : adjustable"}));
    // Equal scores (description hits) follow the locale: "Aalborg" after "Zeta" in Danish.
    entry("Aalborg", "regler");
    entry("Zeta", "regler");
    EXPECT_EQ(texts(type("regler")), (Lines{"Zeta : regler", "Aalborg : regler"}));
    m_index.collator = &m_collator;
    EXPECT_EQ(texts(type("regler")), (Lines{"Aalborg : regler", "Zeta : regler"}));
}

// RE2 lets these patterns match the empty text, so an empty line of filelist.txt and a section
// "[]" without a description were listed for them; they are never a hit, the other lines are.
TEST_F(Search, PatternsMatchingNothingNeverListEmptyNamesOrDesignations)
{
    const TdbEintrag* empty = entry("", "");
    entry("x", "y");
    paths({"", "/lib/x.pdf"});
    for (const char* text : {"?", "??", "^", "$", "|", "\\", "()", "a|"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(texts(entries(text)), (Lines{"x : y"}));
        EXPECT_EQ(texts(fileNames(text)), (Lines{"/lib/x.pdf"}));
        // Paths hold the text literally; no path holds these.
        EXPECT_EQ(texts(filePaths(text)), Lines{});
        for (const FoundLine& line : type(text)) {
            EXPECT_NE(line.entry, empty);
            EXPECT_FALSE(line.text.empty());
        }
    }
}

TEST_F(Search, PatternCharactersKeepTheirMeaning)
{
    entry("a*b", "1");
    entry("x", "2");
    entry("a.b", "3");
    entry("ab", "4");
    entry("lm317", "5");
    entry("l-m", "6");
    // '[x]' is a set of '.', '*' and 'x'. All score 0 ('[' is never met); the collation puts
    // '.' before '*'.
    EXPECT_EQ(texts(entries("[x]")), (Lines{"a.b : 3", "a*b : 1", "x : 2"}));
    // 'lm?' makes the '.*' lazy and asks for nothing more: the hits of 'lm'.
    EXPECT_EQ(texts(entries("lm?")), texts(entries("lm")));
    EXPECT_EQ(texts(entries("lm")), (Lines{"lm317 : 5", "l-m : 6"}));
}

TEST_F(Search, PathsThatDifferOnlyInCaseAreTwoLines)
{
    paths({"/lib/lm317.pdf", "/lib/LM317.pdf", "/lib/lm317.pdf"});
    // Ordered by their bytes where the collation ties; the repeated path is one line.
    EXPECT_EQ(texts(filePaths("lm317")), (Lines{"/lib/LM317.pdf", "/lib/lm317.pdf"}));
    EXPECT_EQ(texts(fileNames("lm317")), (Lines{"/lib/LM317.pdf", "/lib/lm317.pdf"}));
}

TEST_F(Search, FileNamesCoverOnlyTheLinesTheyWereBuiltFor)
{
    paths({"/lib/a/lm317.pdf"});
    m_index.FileList.push_back("/lib/b/datenblatt_lm317.txt");  // added by editing, no name yet
    m_index.touch();
    EXPECT_EQ(texts(type("lm317")),
              (Lines{"/lib/a/lm317.pdf", "/lib/a/lm317.pdf", "/lib/b/datenblatt_lm317.txt"}));
}

TEST_F(Search, LinesAreCutTo299BytesAfterTheirPrefix)
{
    const std::string longPath = "/lib/" + std::string(400, 'd') + "/lm317.pdf";
    paths({longPath});
    const FoundList found = filePaths("lm317");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, longPath.substr(0, 299));
}

TEST_F(Search, APositionPast675GivesAKeyThatSortsBeforeTheLetters)
{
    // At 700 the key is "[Y": '[' sorts before the capitals, so this path comes first.
    const std::string farPath = "/" + std::string(697, 'd') + "/lm3.pdf";
    paths({"/a/lm3.pdf", farPath});
    const FoundList found = filePaths("lm3");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].text, farPath.substr(0, 299));
    EXPECT_EQ(found[1].text, "/a/lm3.pdf");
}

TEST_F(Search, AnEmptyTextEmptiesTheList)
{
    entry("LM317", "Regler");
    FoundList found = type("lm");
    ASSERT_EQ(found.size(), 1u);
    m_searcher.run("", found);
    EXPECT_TRUE(found.empty());
    found = type("lm");
    SearchEntries("", m_index, found);
    EXPECT_TRUE(found.empty());
}

TEST_F(Search, AnEditIsSeenByTheNextKeystroke)
{
    TdbEintrag* e = entry("LM317", "Regler");
    entry("BC547", "Transistor");
    ASSERT_EQ(texts(type("tr")), (Lines{"BC547 : Transistor"}));
    e->setDescr("Treiber");
    m_index.touch();
    EXPECT_EQ(texts(type("tre")), (Lines{"LM317 : Treiber"}));
}

// Component INI files and file names written on Windows are Windows-1252; typed text is UTF-8.
// Bytewise, "ä" (C3 A4) never met "\xE4", so the window showed umlauts that no search found.
// One library with the same texts in both encodings: each typed text must find both, in all
// three sources, with the lines' bytes as stored.
struct EncodingRow
{
    const char* name;
    std::string typed;
    Lines expected;  // relative paths get the library's folder put before them
};

void PrintTo(const EncodingRow& row, std::ostream* os)
{
    *os << row.name;
}

class SearchBothEncodings : public ::testing::TestWithParam<EncodingRow>
{
protected:
    SearchBothEncodings()
    {
        tree.write("utf8/bauteile_k.ini",
                   "[OP07]\r\nDescr=Verstärker ±15V, 45° Phase, 2 µA\r\n"
                   "[Zähler4040]\r\nDescr=Binärteiler\r\n");
        tree.write("win/bauteile_k.ini",
                   "[OP27]\r\nDescr=Verst\xE4rker \xB1"
                   "15V, 45\xB0 Phase, 2 \xB5"
                   "A\r\n"
                   "[Z\xE4hler4020]\r\nDescr=Bin\xE4rteiler\r\n");
        for (const char* name : {"utf8/Verstärker OP07.pdf",
                                 "utf8/Winkel 45°.pdf",
                                 "utf8/Netzteil ±15V.pdf",
                                 "utf8/Strom 2µA.pdf",
                                 "utf8/Zähler 4040.pdf",
                                 "win/Verst\xE4rker OP27.pdf",
                                 "win/Winkel 45\xB0.pdf",
                                 "win/Netzteil \xB1"
                                 "15V.pdf",
                                 "win/Strom 2\xB5"
                                 "A.pdf",
                                 "win/Z\xE4hler 4020.pdf"}) {
            tree.write(name, "%PDF-1.4\n");
        }
        index.collator = &collator;
        loadIndexAtStartup(index, tree.root(), [] {
            return std::string("01.01.2026 12:00:00");
        });
    }

    Lines expected(const Lines& rows) const
    {
        Lines out;
        for (const std::string& r : rows) {
            out.push_back(r.find(" : ") == std::string::npos ? tree.path(r) : r);
        }
        return out;
    }

    test::TempTree tree;
    Collator collator{"de_DE.UTF-8"};
    LibraryIndex index;
};

TEST_P(SearchBothEncodings, FindsTheTypedTextInBoth)
{
    const EncodingRow& row = GetParam();
    FoundList found;
    Searcher(index).run(row.typed, found);
    EXPECT_EQ(texts(found), expected(row.expected));

    // Typed one character at a time, each keystroke scanning the hits of the one before.
    Searcher typing(index);
    std::string text;
    for (std::size_t i = 0; i < row.typed.size(); ++i) {
        text += row.typed[i];
        if (i + 1 < row.typed.size() && (static_cast<unsigned char>(row.typed[i + 1]) & 0xC0) == 0x80) {
            continue;  // the field adds whole characters
        }
        typing.run(text, found);
    }
    EXPECT_EQ(texts(found), expected(row.expected));
}

const std::string kOp07 = "OP07 : Verstärker ±15V, 45° Phase, 2 µA";
const std::string kOp27 = "OP27 : Verst\xE4rker \xB1"
                          "15V, 45\xB0 Phase, 2 \xB5"
                          "A";

// Source 1 first (description hits by their text; designation hits by score, then text), then
// file names (by score, then path: utf8/ before win/), then paths (by the text's position: the
// shorter folder win/ first).
INSTANTIATE_TEST_SUITE_P(
    Rows,
    SearchBothEncodings,
    ::testing::Values(EncodingRow{"Umlaut",
                                  "verstärker",
                                  {kOp07,
                                   kOp27,
                                   "utf8/Verstärker OP07.pdf",
                                   "win/Verst\xE4rker OP27.pdf",
                                   "win/Verst\xE4rker OP27.pdf",
                                   "utf8/Verstärker OP07.pdf"}},
                      EncodingRow{"Degree",
                                  "45°",
                                  {kOp07,
                                   kOp27,
                                   "utf8/Winkel 45°.pdf",
                                   "win/Winkel 45\xB0.pdf",
                                   "win/Winkel 45\xB0.pdf",
                                   "utf8/Winkel 45°.pdf"}},
                      EncodingRow{"PlusMinus",
                                  "±15V",
                                  {kOp07,
                                   kOp27,
                                   "utf8/Netzteil ±15V.pdf",
                                   "win/Netzteil \xB1"
                                   "15V.pdf",
                                   "win/Netzteil \xB1"
                                   "15V.pdf",
                                   "utf8/Netzteil ±15V.pdf"}},
                      EncodingRow{"Micro",
                                  "µA",
                                  {kOp07,
                                   kOp27,
                                   "utf8/Strom 2µA.pdf",
                                   "win/Strom 2\xB5"
                                   "A.pdf",
                                   "win/Strom 2\xB5"
                                   "A.pdf",
                                   "utf8/Strom 2µA.pdf"}},
                      // Designation hits, both scoring 0: by their text, in which 4020 comes before 4040.
                      EncodingRow{"DesignationWithUmlaut",
                                  "Zähler",
                                  {"Z\xE4hler4020 : Bin\xE4rteiler",
                                   "Zähler4040 : Binärteiler",
                                   "utf8/Zähler 4040.pdf",
                                   "win/Z\xE4hler 4020.pdf",
                                   "win/Z\xE4hler 4020.pdf",
                                   "utf8/Zähler 4040.pdf"}},
                      // A pattern character: the fuzzy pattern of each encoding, and no path holds "zä.ler".
                      EncodingRow{"Pattern",
                                  "Zä.ler",
                                  {"Z\xE4hler4020 : Bin\xE4rteiler",
                                   "Zähler4040 : Binärteiler",
                                   "utf8/Zähler 4040.pdf",
                                   "win/Z\xE4hler 4020.pdf"}},
                      // "→" has no Windows-1252 byte: no Windows-1252 text holds it, and no other does here.
                      EncodingRow{"NoWindows1252Byte", "ä→", {}}),
    [](const ::testing::TestParamInfo<EncodingRow>& rowInfo) {
        return std::string(rowInfo.param.name);
    });

}  // namespace
}  // namespace dsl
