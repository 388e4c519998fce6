/*
 * Checks how component INI files are recognised by their path and how their sections end up as
 * entries of a LibraryIndex. The test of the path ending is tried on fixed examples first and then
 * compared with the compiled pattern on random texts. The loading tests write small INI files into
 * a temporary tree, pass them to LoadIniFile and read back the entries and the PDF and pinout
 * counters. Index and tree belong to the fixture, so a test starts with an empty index and can
 * load several files into it.
 */
#include "index/component_ini.h"

#include "index/library_index.h"
#include "platform/error.h"
#include "platform/regex.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using dsl::test::TempTree;

TEST(IsComponentIniPath, MatchesTheEndingInAnyCaseOnly)
{
    struct Case
    {
        const char* path;
        bool expected;
    };

    // The ending alone, "_k.ini", is a match, so nothing has to stand before the underscore, while
    // "k.ini" without the underscore is none.
    const Case cases[] = {
        {"/teile/opamp_k.ini", true},
        {"/TEILE/OPAMP_K.INI", true},
        {"_k.ini", true},
        {"a_K.Ini", true},
        {"/teile/readme_k.ini.bak", false},
        {"/teile/opamp_k.ini ", false},
        {"/teile/opamp_k.ini\n", false},  // "$" is the end of the whole text only
        {"/teile/opamp_kxini", false},    // the dot is a dot
        {"/teile/opamp-k.ini", false},
        {"k.ini", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dsl::isComponentIniPath(c.path), c.expected);
    }
}

TEST(IsComponentIniPath, EqualsThePatternCompiledCaseInsensitive)
{
    // The start-up replaces the pattern by a direct test of the ending; both must agree on every
    // text. Texts are the ending with random damage, so most are near misses.
    dsl::Regex pattern;
    pattern.setExpression(dsl::component_ini::kPathPattern);
    pattern.setIgnoreCase(true);
    pattern.compile();
    // Has the letters of the ending in both cases, line ends that a "$" might treat specially, and
    // the bytes 0xC4 and 0xE4, which differ only in the bit 0x20 and so catch case folding beyond
    // ASCII.
    std::string alphabet = "_kK.iInNx/\\ \n\r\xC4\xE4";
    // Appended on its own because a string built from a literal stops at the first NUL.
    alphabet.push_back('\0');
    std::mt19937 rng(20261222);
    int matches = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = (rng() % 2 == 0 ? "/a/b" : "") + std::string("_k.ini");
        // Zero to three edits; about a quarter of the texts stay undamaged and must match.
        for (unsigned edits = rng() % 4; edits > 0; --edits) {
            // The position may equal the length, which is valid for an insertion at the end but
            // not for changing or erasing a byte, hence the checks below.
            const std::size_t at = rng() % (text.size() + 1);
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 4) {
            case 0:
                text.insert(at, 1, c);
                break;
            case 1:
                if (at < text.size()) {
                    text[at] = c;
                }
                break;
            case 2:
                if (at < text.size()) {
                    text.erase(at, 1);
                }
                break;
            default:
                if (at < text.size()) {
                    // For 'k' this gives 'K' and the text still matches; '.' (0x2E) becomes 0x0E
                    // and the match is lost.
                    text[at] = static_cast<char>(text[at] ^ 0x20);  // flips ASCII case
                }
            }
        }
        const bool expected = pattern.matches(text);
        matches += expected ? 1 : 0;
        ASSERT_EQ(dsl::isComponentIniPath(text), expected) << "text: " << text;
    }
    // Both answers must occur often, or the comparison proves little.
    EXPECT_GT(matches, 3000);
    EXPECT_LT(matches, 17000);
}

class LoadIniFileTest : public ::testing::Test
{
protected:
    TempTree t;
    dsl::LibraryIndex index;
};

TEST_F(LoadIniFileTest, ReadsEverySectionWithDefaultsAndCounts)
{
    // Three sections, two with a pdf value and one with a pinout value.
    const std::string path = t.write("Regler/Teile_k.ini",
                                     "[LM317]\r\n"
                                     "Descr=Einstellbarer Regler\r\n"
                                     "PDF=LM317.pdf\r\n"
                                     "pinout=lm317.jpg\r\n"
                                     "URL=https://example.org/lm317\r\n"
                                     "[ 7805 ]\r\n"
                                     "pdf=7805 Datenblatt.PDF\r\n"
                                     "[LM337]\r\n"
                                     "descr = kein Treffer\r\n"
                                     "PDF=\r\n");
    dsl::LoadIniFile(index, path);
    ASSERT_EQ(index.Entries.size(), 3u);
    // LM317 and 7805 count; the empty PDF value of LM337 does not.
    EXPECT_EQ(index.PdfCount, 2);
    EXPECT_EQ(index.PinoutCount, 1);

    const dsl::TdbEintrag& a = *index.Entries[0];
    EXPECT_EQ(a.Bauteil(), "LM317");
    EXPECT_EQ(a.Descr(), "Einstellbarer Regler");
    // The PDF value is joined to the folder of the INI file, whereas the pinout value below stays
    // as written.
    EXPECT_EQ(a.PDF(), t.path("Regler/LM317.pdf"));
    EXPECT_EQ(a.Pinout(), "lm317.jpg");
    EXPECT_EQ(a.URL(), "https://example.org/lm317");
    EXPECT_EQ(a.Inifile(), path);

    const dsl::TdbEintrag& b = *index.Entries[1];
    // Blanks inside the brackets belong to the name.
    EXPECT_EQ(b.Bauteil(), " 7805 ");
    EXPECT_EQ(b.Descr(), "-?-");
    EXPECT_EQ(b.PDF(), t.path("Regler/7805 Datenblatt.PDF"));
    EXPECT_EQ(b.Pinout(), "");
    EXPECT_EQ(b.URL(), "");

    // "descr " is another key; an empty pdf value names no datasheet.
    const dsl::TdbEintrag& c = *index.Entries[2];
    EXPECT_EQ(c.Descr(), "-?-");
    EXPECT_EQ(c.PDF(), "");
}

// Values are looked up by section name without regard to case, so both sections give an entry but
// the second one reads erste and a.pdf again. That is why the PDF counts twice and b.jpg not at
// all.
TEST_F(LoadIniFileTest, RepeatedNameReadsTheFirstSectionsValues)
{
    const std::string path = t.write("x_k.ini",
                                     "[LM317]\r\nDescr=erste\r\npdf=a.pdf\r\n"
                                     "[lm317]\r\nDescr=zweite\r\npinout=b.jpg\r\n");
    dsl::LoadIniFile(index, path);
    ASSERT_EQ(index.Entries.size(), 2u);
    EXPECT_EQ(index.Entries[1]->Bauteil(), "lm317");
    EXPECT_EQ(index.Entries[1]->Descr(), "erste");
    EXPECT_EQ(index.Entries[1]->PDF(), t.path("a.pdf"));
    EXPECT_EQ(index.Entries[1]->Pinout(), "");
    EXPECT_EQ(index.PdfCount, 2);
    EXPECT_EQ(index.PinoutCount, 0);
}

TEST_F(LoadIniFileTest, AppendsBehindEarlierEntriesAndCounts)
{
    // A start value other than zero shows that loading adds to the counter: 5 + 1 + 1 = 7.
    index.PdfCount = 5;
    dsl::LoadIniFile(index, t.write("a_k.ini", "[A]\npdf=a.pdf\n"));
    dsl::LoadIniFile(index, t.write("b_k.ini", "[B]\rpdf=b.pdf\r"));
    ASSERT_EQ(index.Entries.size(), 2u);
    EXPECT_EQ(index.Entries[0]->Bauteil(), "A");
    EXPECT_EQ(index.Entries[1]->Bauteil(), "B");
    EXPECT_EQ(index.PdfCount, 7);
}

// Neither case raises an error, unlike a file that exists but cannot be read.
TEST_F(LoadIniFileTest, MissingFileOrFolderAddsNothing)
{
    dsl::LoadIniFile(index, t.path("fehlt_k.ini"));
    dsl::LoadIniFile(index, t.mkdir("ordner_k.ini"));
    EXPECT_TRUE(index.Entries.empty());
}

TEST_F(LoadIniFileTest, UnreadableFileRaisesAndAddsNothing)
{
    // A pipe has no whole content to read; it stands for a file that cannot be opened (the tests
    // run as root, where taking away read permission stops nothing).
    const std::string path = t.path("pipe_k.ini");
    // Must succeed, because a path that does not exist would be skipped without an error.
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    try {
        dsl::LoadIniFile(index, path);
        FAIL() << "no error";
    } catch (const dsl::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Datei " + path + " kann nicht geöffnet werden");
    }
    EXPECT_TRUE(index.Entries.empty());
}

}  // namespace
