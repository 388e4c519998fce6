/*
 * Pins down how IniProfile reads and rewrites INI files, by laying files with exact bytes into a
 * temporary folder and comparing what comes back. Integer parsing is checked on its own first,
 * then reading, then writing, then failures and concurrent writers. Most write tests compare the
 * whole file byte for byte, so line ends, blanks, comments and invalid text in untouched lines are
 * part of the contract. Many also list the folder afterwards, since no helper file may remain
 * beside the INI file. Failures must arrive as Error, and the tests for refused or faulted writes
 * also check that the existing content survives.
 */
#include "platform/ini_profile.h"

#include "platform/collate.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dsl {
namespace {

using namespace std::string_literals;
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The function-local static is built once, even when the writer threads below reach it together,
// and it lives to the end of the process. Profiles can therefore hold its address without owning
// it.
const Collator& german()
{
    static const Collator c("de_DE.UTF-8");
    return c;
}

// Expected text of a failed write. The tests compare it with Error::what() in full, path included,
// so rewording the message breaks them.
std::string cannotWrite(const std::string& path)
{
    return "nach " + path + " kann nicht geschrieben werden";
}

// When valid is false, value is a filler that the test does not look at.
struct IntCase
{
    const char* text;
    bool valid;
    std::int32_t value;
};

// Hexadecimal text names a 32-bit pattern while decimal text names a signed number. So 0xFFFFFFFF
// gives -1 and $80000000 gives the minimum, yet decimal 2147483648 is refused as one above the
// maximum. Leading blanks are accepted but trailing ones are not, and a sign may not be combined
// with a hexadecimal prefix.
TEST(IniProfile, IntegerRules)
{
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const IntCase cases[] = {
        {"0x1F", true, 31},
        {"$1F", true, 31},
        {"x1f", true, 31},
        {"X1F", true, 31},
        {"0X1f", true, 31},
        {"-5", true, -5},
        {"+7", true, 7},
        {"  \t42", true, 42},
        {"-0", true, 0},
        {"007", true, 7},
        {"2147483647", true, kMax},
        {"-2147483648", true, kMin},
        {"0xFFFFFFFF", true, -1},
        {"$80000000", true, kMin},
        {"0x00000000000000FF", true, 255},  // leading zeros are not significant
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"123456789012345678901234567890", false, 0},
        {"0x123456789", false, 0},
        {"abc", false, 0},
        {"12px", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"-$1F", false, 0},
        {"- 5", false, 0},
        {"1 2", false, 0},
        {"42 ", false, 0},
        {"1.5", false, 0},
        {"0x1G", false, 0},
        {"$+1", false, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        // No valid case expects 12345, so a parser that reports success without storing a result
        // is caught. After a refusal the content of v is left unchecked.
        std::int32_t v = 12345;
        EXPECT_EQ(parseProfileInteger(c.text, v), c.valid);
        if (c.valid) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// A hand-edited configuration: comments, blanks around names and values, repeated sections.
const std::string kConfig = "; settings=1\r\n"
                            "orphan=0\r\n"
                            "[Form]\r\n"
                            "width=0x1F\r\n"
                            "  height = 700  \r\n"
                            "empty=\r\n"
                            "noequals\r\n"
                            "Width=999\r\n"
                            "bad=12px\r\n"
                            "\r\n"
                            "  [ Statistic ]  \r\n"
                            "LastStart=22.12.2026 14:05:09\r\n"
                            "[form]\r\n"
                            "top=5\r\n"
                            "[Exclude]\r\n"
                            ";Pattern=x\r\n"
                            "[Größe]\r\n"
                            "Äquivalent=ja\r\n";

// Default dialect: blanks around names and values are dropped, and the first of several equal keys
// wins, so the later Width=999 stays invisible. A key before the first header belongs to no
// section, and a line without an equals sign is no key at all.
TEST(IniProfile, ReadsFirstSectionAndKeyWithBlanksAndCaseIgnored)
{
    const test::TempTree tree;
    const IniProfile ini(tree.write("datasheet_config.ini", kConfig), &german());

    struct Case
    {
        const char* section;
        const char* key;
        const char* expected;
    };

    // An existing key with nothing behind the equals sign yields the empty string, not the
    // default. The umlaut row needs the collator: ASCII case folding alone would not match
    // "äquivalent" with "Äquivalent".
    const Case cases[] = {
        {"Form", "width", "0x1F"},
        {"FORM", "HEIGHT", "700"},
        {" form ", " width ", "0x1F"},
        {"Form", "empty", ""},
        {"Form", "noequals", "<def>"},
        {"form", "top", "<def>"},  // only the first [Form] is read
        {"Form", "orphan", "<def>"},
        {"statistic", "laststart", "22.12.2026 14:05:09"},
        {"Exclude", "Pattern", "<def>"},
        {"GRÖßE", "äquivalent", "ja"},
        {"Missing", "width", "<def>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.readString(c.section, c.key, "<def>"), c.expected);
    }
    // The stored text is 0x1F, which is 1 * 16 + 15 = 31.
    EXPECT_EQ(ini.readInteger("Form", "width", 888), 31);
    EXPECT_EQ(ini.readInteger("Form", "height", 888), 700);
    // readString gives "" for this key, but the integer rules refuse empty text, so the caller's
    // default is used. The same happens with 12px: no leading 12 is salvaged.
    EXPECT_EQ(ini.readInteger("Form", "empty", 888), 888);
    EXPECT_EQ(ini.readInteger("Form", "bad", 888), 888);
    EXPECT_EQ(ini.readInteger("Form", "left", 10), 10);

    EXPECT_TRUE(ini.sectionHasKeys("form"));
    EXPECT_TRUE(ini.sectionHasKeys("Statistic"));
    // The section is present but holds just a commented-out line, which does not count as a key.
    EXPECT_FALSE(ini.sectionHasKeys("Exclude"));
    EXPECT_FALSE(ini.sectionHasKeys("Missing"));
}

// A hand-edited header with a comment behind it ("[Exclude] ; meine Regeln") was no header, so
// the start-up found no [Exclude] and wrote a second one with the default pattern.
TEST(IniProfile, HeaderNameRunsToTheLastBracketAndIgnoresWhatFollows)
{
    const test::TempTree tree;

    struct Case
    {
        const char* line;
        const char* section;  // the section that holds "k=1"; nullptr when the line opens none
    };

    // The closing bracket is searched from the end of the line. In "[Ex]clude] ; zwei" the name is
    // therefore "Ex]clude", and in "[Exclude ; ] x" the semicolon belongs to the name, whose outer
    // blanks are then trimmed. An equals sign behind the bracket does not turn the header into an
    // entry.
    const Case cases[] = {
        {"[Exclude]", "Exclude"},
        {"[Exclude] ; meine Regeln", "Exclude"},
        {"[Exclude]  # alt", "Exclude"},
        {"[Exclude]alt", "Exclude"},
        {"  [ Exclude ]\t; eingerueckt", "Exclude"},
        {"[Exclude] = x", "Exclude"},
        {"[Exclude]]", "Exclude]"},
        {"[Ex]clude] ; zwei", "Ex]clude"},
        {"[Exclude ; ] x", "Exclude ;"},
        {"[] ; leer", ""},
        {"[Exclude ; ohne Ende", nullptr},
        {"[", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The tested line sits between [Vorher] and k=1, so the section that owns k shows whether
        // the line was taken as a header.
        const IniProfile ini(tree.write("c.ini", "[Vorher]\r\n"s + c.line + "\r\nk=1\r\n"), &german());
        // Without a header the key stays in the section before the line.
        const std::string holder = c.section != nullptr ? c.section : "Vorher";
        EXPECT_EQ(ini.readString(holder, "k", "<def>"), "1");
        // Vorher has a key exactly when the tested line opened no section. This also catches
        // "[Exclude] = x" being stored as an entry of Vorher.
        EXPECT_EQ(ini.sectionHasKeys("Vorher"), c.section == nullptr);
        // For the odd names, a lookup of plain Exclude must fail, or the name was cut at the wrong
        // bracket.
        if (c.section != nullptr && std::string(c.section) != "Exclude") {
            EXPECT_FALSE(ini.sectionHasKeys("Exclude"));
        }
    }
}

// A missing file is an ordinary state: reads fall back to the defaults without an error, and
// reading must not create the file.
TEST(IniProfile, MissingFileReadsAsEmpty)
{
    const test::TempTree tree;
    const IniProfile ini(tree.path("datasheet_config.ini"), &german());
    EXPECT_EQ(ini.readString("Form", "width", "d"), "d");
    EXPECT_EQ(ini.readInteger("Form", "width", 888), 888);
    EXPECT_FALSE(ini.sectionHasKeys("Form"));
    EXPECT_FALSE(isFile(ini.path()));
}

// The limit counts bytes, not characters. Each "ä" takes two bytes in UTF-8, so 2047 would split
// the 1024th one and the value ends after 1023 characters, at 2046 bytes. A run of \xE4 is not
// valid UTF-8, has no such boundary and keeps the full 2047 bytes. Both kinds stand in one file,
// so the cut has to be decided for each value.
TEST(IniProfile, LongValuesAreCutTo2047Bytes)
{
    const test::TempTree tree;
    std::string utf8;
    for (int i = 0; i < 1500; ++i) {
        utf8 += "ä";
    }
    const IniProfile ini(tree.write("c.ini",
                                    "[A]\nascii=" + std::string(3000, 'a') + "\nutf8=" + utf8
                                        + "\ncp1252=" + std::string(3000, '\xE4') + "\n"),
                         &german());
    EXPECT_EQ(ini.readString("A", "ascii", ""), std::string(2047, 'a'));
    // A cut inside a character would turn the value into Windows-1252 text.
    EXPECT_EQ(ini.readString("A", "utf8", ""), utf8.substr(0, 2046));
    EXPECT_EQ(ini.readString("A", "cp1252", ""), std::string(2047, '\xE4'));
}

TEST(IniProfile, FileThatCannotBeReadRaisesCannotOpen)
{
    const test::TempTree tree;
    const std::string pipe = tree.path("c.ini");
    // A FIFO exists but is no regular file. A plain blocking open for reading would wait for a
    // writer that never comes, so a mistake here may show up as a hanging test and not as a failed
    // one.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Constructed outside the try blocks: the constructor must accept an unreadable path, and the
    // error belongs to the first access.
    IniProfile ini(pipe, &german());
    try {
        (void)ini.readString("A", "k", "");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Datei " + pipe + " kann nicht geöffnet werden");
    }
    try {
        // Writing has to read the old content first, yet the caller is told about the write that
        // failed and not about the open.
        ini.writeString("A", "k", "1");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), cannotWrite(pipe));
    }
}

// One rewrite rule: the bytes before, the pairs to store and the exact bytes expected after. The
// name also becomes part of the test's name.
struct WriteCase
{
    const char* name;
    std::string before;  // "<missing>" for no file
    std::string section;
    KeyValues keyValues;
    std::string after;
};

// GoogleTest finds this overload through the namespace of WriteCase, so it must stay in the same
// one. Without it, a failing case would be printed as a dump of the object's bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

// New lines take over the file's own line ends; a new file gets CR LF. A changed line keeps
// everything up to its value, so "  Width = 1  " becomes "  Width = 800" and loses just the
// trailing blanks. A key added behind an unterminated last line gives that line an end and stays
// unterminated itself, while a new section is terminated. In SeveralKeysInOrder, ini_files finds
// the Ini_Files added just before, so one line with 4 remains. Literals containing \0 need the s
// suffix, or the string would end at the NUL.
const WriteCase kWriteCases[] = {
    {"NewFileGetsCrLf", "<missing>", "Form", {{"width", "888"}}, "[Form]\r\nwidth=888\r\n"},
    {"NewKeyFollowsTheSectionsLastEntryInTheFilesLineEnds",
     "[Form]\nwidth=1\n\n; next\n[B]\nk=2\n",
     "form",
     {{"height", "7"}},
     "[Form]\nwidth=1\nheight=7\n\n; next\n[B]\nk=2\n"},
    {"KeyInAnotherCaseKeepsItsNameAndSpacing",
     "[FORM]\r\n  Width = 1  \r\n",
     "form",
     {{"width", "800"}},
     "[FORM]\r\n  Width = 800\r\n"},
    {"NewSectionAfterLastLineWithoutLineEnd",
     "[A]\r\nk=1",
     "B",
     {{"k", "2"}},
     "[A]\r\nk=1\r\n[B]\r\nk=2\r\n"},
    {"NewKeyAfterLastLineWithoutLineEnd", "[A]\r\nk=1", "A", {{"q", "2"}}, "[A]\r\nk=1\r\nq=2"},
    {"CrOnlyFile", "[A]\rk=1\r", "A", {{"q", "2"}}, "[A]\rk=1\rq=2\r"},
    {"EmptySectionGetsKeyBelowHeader",
     "[A]\r\n;k=1\r\n\r\n[B]\r\n",
     "A",
     {{"k", "2"}},
     "[A]\r\nk=2\r\n;k=1\r\n\r\n[B]\r\n"},
    {"OnlyTheFirstOfRepeatedSectionsChanges",
     "[A]\nk=1\n[a]\nk=2\n",
     "A",
     {{"K", "3"}},
     "[A]\nk=3\n[a]\nk=2\n"},
    {"InvalidUtf8InOtherLinesStaysByteForByte",
     "[A]\r\nd=\xE4\xFF\x81\r\nk=1\r\n[\xC4rger]\r\nx=\xFE\r\n",
     "A",
     {{"k", "\xF6"}},
     "[A]\r\nd=\xE4\xFF\x81\r\nk=\xF6\r\n[\xC4rger]\r\nx=\xFE\r\n"},
    // The reader stops at NUL, so a section it must find goes before the NUL.
    {"BytesFromNulOnAreKeptAndNewSectionGoesBeforeThem",
     "[A]\r\nk=1\r\n\0[B]\r\nk=\xFF\r\n"s,
     "B",
     {{"k", "2"}},
     "[A]\r\nk=1\r\n[B]\r\nk=2\r\n\0[B]\r\nk=\xFF\r\n"s},
    {"SeveralKeysInOrder",
     "[Statistic]\r\nLastStart=x\r\n",
     "Statistic",
     {{"laststart", "y"}, {"Ini_Files", "3"}, {"ini_files", "4"}, {"EntriesInIniFiles", ""}},
     "[Statistic]\r\nLastStart=y\r\nIni_Files=4\r\nEntriesInIniFiles=\r\n"},
    {"ByteOrderMarkIsKeptAndNotPartOfTheFirstLine",
     "\xEF\xBB\xBF[A]\r\nk=1\r\n",
     "a",
     {{"k", "2"}},
     "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
    {"FileWithOnlyAByteOrderMark", "\xEF\xBB\xBF", "A", {{"k", "1"}}, "\xEF\xBB\xBF[A]\r\nk=1\r\n"},
    {"EmptySectionNameAndUmlauts", "[]\nk=1\n", "", {{"Größe", "ä"}}, "[]\nk=1\nGröße=ä\n"},
    {"HeaderWithACommentBehindIt",
     "[Exclude] ; meine Regeln\r\nPattern=alt\r\n",
     "Exclude",
     {{"Pattern", "neu"}, {"Zweiter", "2"}},
     "[Exclude] ; meine Regeln\r\nPattern=neu\r\nZweiter=2\r\n"},
    {"LineWithoutClosingBracketIsNoHeader",
     "[Exclude ; kaputt\r\n",
     "Exclude",
     {{"Pattern", "x"}},
     "[Exclude ; kaputt\r\n[Exclude]\r\nPattern=x\r\n"},
};

class IniProfileWrite : public ::testing::TestWithParam<WriteCase>
{};

// writeString pair by pair and writeStrings at once must both give the expected bytes.
TEST_P(IniProfileWrite, ChangesOnlyWhatItMust)
{
    const WriteCase& c = GetParam();
    const test::TempTree tree;
    // Each pass has its own file, so the second one starts from the original bytes and not from
    // the first one's result.
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "writeStrings" : "writeString");
        const std::string path = tree.path(atOnce ? "b.ini" : "a.ini");
        if (c.before != "<missing>") {
            tree.write(atOnce ? "b.ini" : "a.ini", c.before);
        }
        IniProfile ini(path, &german());
        if (atOnce) {
            ini.writeStrings(c.section, c.keyValues);
        } else {
            // Every call starts from what the previous one left in the file: the first may create
            // the section, and the next must find it instead of adding another.
            for (const auto& [key, value] : c.keyValues) {
                ini.writeString(c.section, key, value);
            }
        }
        EXPECT_EQ(test::readFile(path), c.after);
        // The same object reads after its own write, so it must not answer from content loaded
        // earlier. The lookup uses the caller's spelling of the key, which may differ from the one
        // in the file.
        EXPECT_EQ(ini.readString(c.section, c.keyValues.back().first, "<def>"), c.keyValues.back().second);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules,
                         IniProfileWrite,
                         ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& p) {
                             // GoogleTest accepts letters, digits and underscores here and
                             // requires unique names, so a WriteCase name must not contain blanks
                             // or repeat.
                             return std::string(p.param.name);
                         });

// Saving an entry went into lines that the component INI loader does not read: a key
// "descr " (with its blank) took the new value and "[LM317] " took the new section, so the edit
// was gone at the next start and another entry got the keys.
TEST(IniProfile, ComponentIniDialectWritesWhereTheLoaderReads)
{
    const test::TempTree tree;

    struct Case
    {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"key with a blank before = is another key",
         "[LM317]\r\ndescr = alt\r\ndescr=zwei\r\n",
         "[LM317]\r\ndescr = alt\r\ndescr=NEU\r\n"},
        {"section line with a trailing blank is no section",
         "[A]\r\npdf=a.pdf\r\n[LM317] \r\n",
         "[A]\r\npdf=a.pdf\r\n[LM317] \r\n[LM317]\r\ndescr=NEU\r\n"},
        {"section in another case is written to", "[lm317]\r\nDESCR= x \r\n", "[lm317]\r\nDESCR=NEU\r\n"},
        {"semicolon after a blank is an entry line, not a comment",
         "[LM317]\r\n ;descr=c\r\n",
         "[LM317]\r\n ;descr=c\r\ndescr=NEU\r\n"},
    };

    // In this dialect blanks are significant: "descr " and "descr" are two keys, and "[LM317] "
    // opens nothing. Case is still ignored. A line starting with a blank and a semicolon counts as
    // an entry, so the new key goes below it; in the default dialect's
    // EmptySectionGetsKeyBelowHeader case the key goes above the comment line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniProfile ini(tree.write("x_k.ini", c.before), &german(), IniDialect::ComponentIni);
        ini.writeString("LM317", "descr", "NEU");
        EXPECT_EQ(test::readFile(ini.path()), c.after);
        EXPECT_EQ(ini.readString("LM317", "descr", "-"), "NEU");
    }
    // Reading follows the same rule as writing: the value keeps both of its blanks, and a section
    // name with a leading blank is not trimmed to fit.
    IniProfile ini(
        tree.write("y_k.ini", "[LM317]\r\ndescr= untrimmed \r\n"), &german(), IniDialect::ComponentIni);
    EXPECT_EQ(ini.readString("LM317", "descr", "-"), " untrimmed ");
    EXPECT_EQ(ini.readString(" LM317", "descr", "-"), "-");
}

// The old notation is not carried over: $1F is replaced by -5, not by a hexadecimal form. The
// minimum is the edge case, because its magnitude 2147483648 does not fit into the type, so
// formatting it by negating first would overflow.
TEST(IniProfile, IntegersAreWrittenInDecimal)
{
    const test::TempTree tree;
    IniProfile ini(tree.write("c.ini", "[Form]\r\nwidth=$1F\r\n"), &german());
    ini.writeInteger("Form", "width", -5);
    ini.writeInteger("Form", "top", std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(test::readFile(ini.path()), "[Form]\r\nwidth=-5\r\ntop=-2147483648\r\n");
    EXPECT_EQ(ini.readInteger("Form", "top", 0), std::numeric_limits<std::int32_t>::min());
}

TEST(IniProfile, WriteThatCannotBePerformedRaisesAndChangesNothing)
{
    const test::TempTree tree;
    {
        SCOPED_TRACE("folder in place of the file");
        std::string path = tree.mkdir("folder.ini");
        // Drops the trailing separator of the folder's path, so that the profile is given a path
        // shaped like that of a file.
        path.pop_back();
        IniProfile ini(path, &german());
        try {
            ini.writeString("Form", "width", "1");
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), cannotWrite(path));
        }
        EXPECT_TRUE(isDirectory(path));
        // An empty folder shows that the failed attempt left nothing inside it either.
        EXPECT_TRUE(test::folderEntries(path).empty());
    }
    {
        SCOPED_TRACE("file in place of the folder");
        const std::string notFolder = tree.write("file", "x");
        const std::string path = notFolder + "/c.ini";
        IniProfile ini(path, &german());
        // A path that runs through a regular file cannot exist, so reading treats it like a
        // missing file. Writing to it is still an error.
        EXPECT_EQ(ini.readString("Form", "width", "d"), "d");
        try {
            ini.writeString("Form", "width", "1");
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), cannotWrite(path));
        }
        EXPECT_EQ(test::readFile(notFolder), "x");
    }
}

// A full disk or a crash at any stage of the replacement leaves the old file as it was.
TEST(IniProfile, WriteFailingHalfWayLeavesTheOldFile)
{
    const test::WriteFaultGuard guard;
    const test::TempTree tree;
    // The old file is 10014 bytes long, so a shortened or partly overwritten one differs clearly
    // from it.
    const std::string old = "[A]\r\nk=1\r\n" + std::string(10000, 'x') + "=y\r\n";
    const std::string path = tree.write("c.ini", old);
    // The file is written once, before the loop. Each stage therefore also relies on the earlier
    // ones having left it whole.
    for (const auto stage : {testing::WriteStage::Open,
                             testing::WriteStage::Write,
                             testing::WriteStage::Sync,
                             testing::WriteStage::Rename}) {
        SCOPED_TRACE(static_cast<int>(stage));
        // Returning true makes the named stage fail; the other stages run normally. The stage is
        // captured by value, so the stored function does not depend on the loop variable.
        testing::setWriteFault([stage](const std::string&, testing::WriteStage s) {
            return s == stage;
        });
        IniProfile ini(path, &german());
        try {
            ini.writeStrings("A", {{"k", "2"}, {"q", "3"}});
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), cannotWrite(path));
        }
        EXPECT_EQ(test::readFile(path), old);
        // The side file of the broken attempt must be gone as well, whichever stage failed.
        EXPECT_EQ(test::folderEntries(tree.root()), std::vector<std::string>{"c.ini"});
    }
}

TEST(IniProfile, NamesAndValuesThatWouldNotReadBackAreRefused)
{
    const test::TempTree tree;
    const std::string path = tree.path("c.ini");
    IniProfile ini(path, &german());
    // Each pair would read back as something else: ";k" as a comment, "a=b" with value 1 as key a
    // with value "b=1", and " [k" with value "1]" as the line " [k=1]", which is a header once
    // trimmed. The last set starts with a good pair to show that one bad pair refuses the whole
    // call.
    const KeyValues bad[] = {
        {{"k", "a\r\nb=c"}},
        {{"k", "a\nb"}},
        {{"k", "a\0b"s}},
        {{"a=b", "1"}},
        {{";k", "1"}},
        {{" [k", "1]"}},
        {{"ok", "1"}, {"k\r", "1"}},
    };
    for (const KeyValues& kv : bad) {
        SCOPED_TRACE(kv.back().first);
        EXPECT_THROW(ini.writeStrings("A", kv), Error);
    }
    EXPECT_THROW(ini.writeString("A\nB", "k", "1"), Error);
    // The names and values are checked before anything is written, so not even the good pair has
    // created the file.
    EXPECT_FALSE(isFile(path));
}

// Two processes write distinct keys into one file at the same time; the lock around each
// read-modify-write must keep every key of both.
TEST(IniProfile, TwoWritingProcessesLoseNoKey)
{
    const test::TempTree tree;
    const std::string path = tree.write("c.ini", "[Keep]\r\nk=1\r\n");
    constexpr int kKeys = 150;
    std::vector<pid_t> children;
    for (const char* who : {"a", "b"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit. Returning would run the destructors of objects it
        // shares by copy with the parent, such as tree, and then carry on with the remaining tests
        // in a second process. An exception is turned into exit code 1 for the same reason.
        if (pid == 0) {
            int rc = 0;
            try {
                IniProfile ini(path, &german());
                for (int i = 0; i < kKeys; ++i) {
                    // Both processes insert into the same two sections under distinct keys (a0,
                    // b0, a1, ...), so each rewrite has to carry along lines that the other
                    // process has just added.
                    ini.writeString(i % 2 == 0 ? "Even" : "Odd", who + std::to_string(i), std::to_string(i));
                }
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    // Both children must have ended before the file is checked; a nonzero exit code means that a
    // write threw.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const IniProfile ini(path, &german());
    EXPECT_EQ(ini.readString("Keep", "k", ""), "1");
    for (const char* who : {"a", "b"}) {
        for (int i = 0; i < kKeys; ++i) {
            ASSERT_EQ(ini.readString(i % 2 == 0 ? "even" : "odd", who + std::to_string(i), "lost"),
                      std::to_string(i))
                << who << i;
        }
    }
    EXPECT_EQ(test::folderEntries(tree.root()), std::vector<std::string>{"c.ini"});
}

// Fault seen: two threads writing 200 keys each into one file lost keys and about 150 writes
// failed; the second thread shared the first one's folder lock, and both used one side file name.
TEST(IniProfile, TwoWritingThreadsLoseNoKeyAndFailNoWrite)
{
    const test::TempTree tree;
    const std::string path = tree.write("c.ini", "[Keep]\r\nk=1\r\n");
    constexpr int kKeys = 200;
    // One list per thread, so no lock is needed; the lists are read after the join.
    std::array<std::vector<std::string>, 2> failures;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        // The index t is captured by value because the loop goes on changing it. The references
        // stay valid since both threads are joined before path and failures go out of scope.
        writers.emplace_back([&path, &failures, t] {
            // Each part of the program has its own profile object for the file.
            IniProfile ini(path, &german());
            const std::string who = t == 0 ? "a" : "b";
            for (int i = 0; i < kKeys; ++i) {
                // An exception leaving a thread function ends the whole process, so failures are
                // collected and reported after the join.
                try {
                    ini.writeString(i % 2 == 0 ? "Even" : "Odd", who + std::to_string(i), std::to_string(i));
                } catch (const Error& e) {
                    failures[t].push_back(who + std::to_string(i) + ": " + e.what());
                }
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    for (const std::vector<std::string>& failed : failures) {
        EXPECT_EQ(failed.size(), 0u) << "first: " << (failed.empty() ? "" : failed.front());
    }
    const IniProfile ini(path, &german());
    EXPECT_EQ(ini.readString("Keep", "k", ""), "1");
    // Lost keys are gathered instead of stopping at the first, so a failure shows how many of the
    // 400 are missing.
    std::vector<std::string> lost;
    for (const char* who : {"a", "b"}) {
        for (int i = 0; i < kKeys; ++i) {
            if (ini.readString(i % 2 == 0 ? "even" : "odd", who + std::to_string(i), "lost")
                != std::to_string(i)) {
                lost.push_back(who + std::to_string(i));
            }
        }
    }
    EXPECT_EQ(lost.size(), 0u) << "first: " << (lost.empty() ? "" : lost.front());
    EXPECT_EQ(test::folderEntries(tree.root()), std::vector<std::string>{"c.ini"});
}

// A save after an in-place write was killed half-way (before any start repaired it) must not
// build on the torn file: the backup comes back first and the new key goes into it.
TEST(IniProfile, WriteAfterAKilledInPlaceWriteStartsFromTheBackup)
{
    const test::WriteFaultGuard guard;
    const test::TempTree tree;
    const std::string path = tree.write("c_k.ini", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The hook is installed in the child, so the parent's later write runs without it. Exit
        // code 9 proves to the parent that the Sync stage was reached, as a completed write would
        // exit with 0.
        testing::setWriteFault([](const std::string&, testing::WriteStage s) {
            if (s == testing::WriteStage::Sync) {
                ::_exit(9);
            }
            return s == testing::WriteStage::Chown;  // as for another user's file: in place
        });
        IniProfile(path, nullptr, IniDialect::ComponentIni).writeString("A", "x", std::string(100, 'n'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    // The killed write had got its content out; a crash could have torn it anywhere.
    ASSERT_EQ(::truncate(path.c_str(), 20), 0);

    IniProfile(path, nullptr, IniDialect::ComponentIni).writeString("B", "z", "3");
    // The old x=1 is back because the backup predates the killed write, and z joins the restored
    // section B.
    EXPECT_EQ(test::readFile(path), "[A]\r\nx=1\r\n[B]\r\ny=2\r\nz=3\r\n");
    // Once the restore and the new write are done, the backup itself must have been removed.
    EXPECT_EQ(test::folderEntries(tree.root()), std::vector<std::string>{"c_k.ini"});
}

}  // namespace
}  // namespace dsl
