/*
 * Checks IniMemory, which parses INI text in memory and finds sections and keys through a
 * Collator. A table of texts drives one parameterized test that parses each text, compares the
 * section list and then runs the lookups against the same object. Separate tests cover lookups by
 * index, the linking of repeated section names and loading from disk. Names are compared by the
 * collator while the section list keeps the spelling of the text, so expected lists and lookups
 * often differ in case.
 */
#include "platform/ini_memory.h"

#include "platform/collate.h"
#include "platform/error.h"
#include "support/ini_sections.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace dsl {
namespace {

using namespace std::string_literals;
using test::sectionNames;

// Built on first use and kept until the program ends, so the pointer handed to each IniMemory
// stays valid for the whole test.
const Collator& german()
{
    static const Collator c("de_DE.UTF-8");
    return c;
}

const Collator& turkish()
{
    // Tailors "i" and "I" apart, so no name may take the ASCII shortcut.
    static const Collator c("tr_TR.UTF-8");
    return c;
}

// Tells a key that is not found from one with an empty value: "nokey" without an equals sign must
// give this text, while "empty=" must give "".
constexpr const char* kDef = "<default>";

struct Lookup
{
    std::string section;
    std::string key;
    std::string expected;  // kDef when the default must come back
};

// The text is a std::string, not a char pointer, because one case holds a NUL in its middle and
// needs the length. The sections are listed in file order with repeats included.
struct ParseCase
{
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    std::string text;
    std::vector<std::string> sections;
    std::vector<Lookup> lookups;
};

// In the first case " [X]" does not start with the bracket, so it opens nothing and [LM317] stays
// current. The next line is split at its first equals sign without trimming, which gives the key
// "descr " and the value " fast"; a lookup of "descr" therefore misses.
const ParseCase kParseCases[] = {
    {"BlankBeforeBracketIsAnEntryLineAndKeysAreUntrimmed",
     "[LM317]\r\npdf=lm317.pdf\r\n [X]\r\ndescr = fast\r\n#descr=x\r\n",
     {"LM317"},
     {{"LM317", "pdf", "lm317.pdf"},
      {"X", "pdf", kDef},
      {"lm317", "descr", kDef},
      {"LM317", "descr ", " fast"},
      {"LM317", "#descr", "x"}}},
    {"SectionNameKeepsItsBlanks",
     "[ LM317 ]\nDescr=fast\n",
     {" LM317 "},
     {{" lm317 ", "descr", "fast"}, {"LM317", "descr", kDef}}},
    {"RepeatedSectionIsListedTwiceAndReadThroughTheFirst",
     "[LM317]\ndescr=a\n[lm317]\ndescr=b\nurl=u\n",
     {"LM317", "lm317"},
     {{"lm317", "descr", "a"}, {"LM317", "url", kDef}}},
    {"TextEndsAtNul", "[A]\nk=1\0tail\n[B]\nk=2\n"s, {"A"}, {{"A", "k", "1"}, {"B", "k", kDef}}},
    {"CrLfAndCrLfPairEndLines",
     "[A]\rk=1\n\n[B]\r\n\r\nk=2\r",
     {"A", "B"},
     {{"A", "k", "1"}, {"B", "k", "2"}}},
    {"SemicolonOnlyInFirstColumnIsAComment",
     "[A]\n;k=1\n ;k=2\n",
     {"A"},
     {{"A", ";k", kDef}, {"A", " ;k", "2"}}},
    {"LoneBracketIsNoSectionAndEmptyBracketsAre",
     "[A]\n[\nk=1\n[]\nk=2\n]\n",
     {"A", ""},
     {{"A", "k", "1"}, {"", "k", "2"}}},
    {"EntriesBeforeTheFirstSectionAreDropped",
     "k=0\nq=9\n[A]\nk=1",
     {"A"},
     {{"A", "k", "1"}, {"A", "q", kDef}}},
    {"ValueIsUntrimmedAfterTheFirstEquals",
     "[A]\nk= a=b \n=x\nnokey\nempty=\n",
     {"A"},
     {{"A", "k", " a=b "}, {"A", "", "x"}, {"A", "nokey", kDef}, {"A", "empty", ""}}},
    {"FirstMatchingKeyWins", "[A]\nK=1\nk=2\n", {"A"}, {{"A", "k", "1"}}},
    {"UmlautNamesIgnoreCase",
     "[Größe]\nÄnderung=1\n",
     {"Größe"},
     {{"GRÖßE", "änderung", "1"}, {"Grosse", "Änderung", kDef}}},
    {"Windows1252NameEqualsItsUtf8Text",
     "[\xC4rger]\nk=1\n[\xE4rger]\nk=2\n",
     {"\xC4rger", "\xE4rger"},
     {{"ärger", "k", "1"}, {"\xE4RGER", "k", "1"}}},
    // The bytes 0x81 and 0x8D stand for control characters that ICU alone would ignore.
    {"DifferentInvalidUtf8NamesStayApart",
     "[A\x81]\nk=1\n[A\x8D]\nk=2\n[A]\nk=3\n",
     {"A\x81", "A\x8D", "A"},
     {{"a\x8D", "k", "2"}, {"a", "k", "3"}}},
    {"HeaderAtTheVeryEnd", "[A]\nk=1\n[B]", {"A", "B"}, {{"B", "k", kDef}}},
    {"OnlyLineEnds", "\r\n\n\r", {}, {{"", "", kDef}}},
    // Notepad's UTF-8 files begin with a byte order mark; their first section must not be lost.
    {"ByteOrderMarkBeforeFirstSection",
     "\xEF\xBB\xBF[A]\r\nk=1\r\n\xEF\xBB\xBF[B]\r\n",
     {"A"},
     {{"A", "k", "1"}, {"A", "\xEF\xBB\xBF[B]", kDef}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniMemoryParse : public ::testing::TestWithParam<ParseCase>
{};

TEST_P(IniMemoryParse, SectionsAndLookups)
{
    const ParseCase& c = GetParam();
    const IniMemory ini(c.text, &german());
    EXPECT_EQ(sectionNames(ini), c.sections);
    // A wrong count ends the case here, since lookups by section would then only add follow-up
    // failures.
    ASSERT_EQ(ini.sectionCount(), c.sections.size());
    for (const Lookup& l : c.lookups) {
        SCOPED_TRACE("[" + l.section + "] " + l.key);
        EXPECT_EQ(ini.readString(l.section, l.key, kDef), l.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules,
                         IniMemoryParse,
                         ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(IniMemory, IndexLookupsReadRepeatsThroughTheFirstSection)
{
    const IniMemory ini("[LM317]\ndescr=a\n[X]\n[lm317]\ndescr=b\n", &german());
    ASSERT_EQ(ini.sectionCount(), 3u);
    EXPECT_EQ(ini.firstSectionLike(0), 0u);
    EXPECT_EQ(ini.firstSectionLike(1), 1u);
    EXPECT_EQ(ini.firstSectionLike(2), 0u);
    EXPECT_EQ(ini.findSection("Lm317"), 0u);
    EXPECT_EQ(ini.findSection("Y"), IniMemory::kNoSection);
    // An index reads exactly that section: section 2 gives its own "b", although findSection leads
    // the same name to section 0, where descr is "a".
    EXPECT_EQ(ini.value(2, "DESCR"), std::optional<std::string_view>("b"));
    EXPECT_EQ(ini.value(1, "descr"), std::nullopt);
}

// Large files link repeated names through a hash of ASCII-lowered names; small ones compare
// every pair. Both must give what the plain rule gives: the first section that compares equal.
TEST(IniMemory, RepeatedNamesLinkLikeThePlainRuleInSmallAndLargeFiles)
{
    // The soft hyphen literal is split after \xAD because a hex escape swallows all hex digits
    // that follow, and "317" would become part of it.
    const std::vector<std::string> pool = {"LM317",
                                           "lm317",
                                           "LM-317",
                                           "LM\xC2\xAD"
                                           "317",
                                           "Ärger",
                                           "ärger",
                                           "\xE4rger",
                                           "A\x81",
                                           "A\x8D",
                                           "a",
                                           "A",
                                           "",
                                           " a",
                                           "a ",
                                           "ABC",
                                           "abc",
                                           "x\x01",
                                           "X\x01",
                                           "ß",
                                           "ss",
                                           "I",
                                           "i"};
    // The fixed seed draws the same names in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // 300 draws from 22 names must contain repeats.
    for (const std::size_t count : {std::size_t{6}, std::size_t{300}}) {
        SCOPED_TRACE(count);
        std::vector<std::string> names;
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back(pool[rng() % pool.size()]);
            // Each section stores its own index under k, so the value read back names the section
            // it came from.
            text += "[" + names.back() + "]\r\nk=" + std::to_string(i) + "\r\n";
        }
        for (const Collator* coll : {&german(), &turkish()}) {
            const IniMemory ini(text, coll);
            ASSERT_EQ(ini.sectionCount(), count);
            for (std::size_t i = 0; i < count; ++i) {
                // Needs no bound, because names[i] equals itself and the search stops at i at the
                // latest.
                std::size_t first = 0;
                while (!coll->equal(names[first], names[i])) {
                    ++first;
                }
                ASSERT_EQ(ini.firstSectionLike(i), first) << i;
                ASSERT_EQ(ini.findSection(names[i]), first) << i;
                ASSERT_EQ(ini.readString(names[i], "K", kDef), std::to_string(first)) << i;
            }
            // Also looks up names that were not drawn, which happens for sure with 6 sections.
            // Here the search can run out, hence the bound and kNoSection.
            for (const std::string& wanted : pool) {
                std::size_t first = 0;
                while (first < count && !coll->equal(names[first], wanted)) {
                    ++first;
                }
                EXPECT_EQ(ini.findSection(wanted), first < count ? first : IniMemory::kNoSection);
            }
        }
    }
}

TEST(IniMemory, LoadReadsTheWholeFileByteForByte)
{
    const test::TempTree tree;
    // The two value bytes are not valid UTF-8, so a conversion on loading would change them and
    // show up here.
    const std::string path = tree.write("a_k.ini", "[A]\r\nk=\xE4\xFF\r\n"s);
    const IniMemory ini = IniMemory::load(path, &german());
    EXPECT_EQ(ini.readString("a", "k", kDef), "\xE4\xFF");
}

// Neither case is an error: both give an object without sections.
TEST(IniMemory, LoadOfMissingFileOrFolderGivesNoSections)
{
    const test::TempTree tree;
    EXPECT_EQ(IniMemory::load(tree.path("none_k.ini"), &german()).sectionCount(), 0u);
    EXPECT_EQ(IniMemory::load(tree.mkdir("folder_k.ini"), &german()).sectionCount(), 0u);
}

TEST(IniMemory, LoadOfUnreadableFileRaisesCannotOpen)
{
    const test::TempTree tree;
    const std::string pipe = tree.path("pipe_k.ini");
    // A pipe exists but is neither a regular file nor a folder. Nobody opens its writing end, so a
    // load that did a blocking open for reading would hang here instead of raising.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    try {
        (void)IniMemory::load(pipe, &german());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Datei " + pipe + " kann nicht geöffnet werden");
    }
}

}  // namespace
}  // namespace dsl
