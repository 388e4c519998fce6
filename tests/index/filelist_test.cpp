/*
 * Checks how the text of a file list becomes lines in a PathList, and how such a list goes to disk
 * and back. The parsing tests move from fixed cases to random texts compared with a slow byte-wise
 * splitter, then look at what the list derives from a line: its file name and its lower-case twin.
 * The file tests compare file contents and error messages, and check what a failure leaves behind:
 * the old file after a failed save, the old list after a failed load. The last test reads back a
 * list of over 1 GiB where memory allows.
 */
#include "index/filelist.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/sanitizers.h"
#include "platform/text.h"
#include "support/path_lines.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using dsl::PathList;
using dsl::test::pathLines;
using dsl::test::readFile;
using dsl::test::TempTree;

// Each call starts from an empty list, so the result holds just what this text gives;
// parseFileList itself appends.
std::vector<std::string> parse(std::string_view text)
{
    PathList list;
    dsl::parseFileList(text, list);
    return pathLines(list);
}

using Lines = std::vector<std::string>;

TEST(ParseFileList, SplitsByTheLineRules)
{
    struct Case
    {
        const char* name;
        // A std::string, because the NUL case needs a byte in the middle at which a C string would
        // end. Its length 9 counts a, CR, LF, b, NUL, c, CR, LF, d; the parser must stop at the
        // NUL and still keep "b", a line without a line end.
        std::string text;
        Lines expected;
    };

    const Case cases[] = {
        {"empty text gives no line", "", {}},
        {"CR LF, CR LF gives an empty line between", "a\r\n\r\nb", {"a", "", "b"}},
        {"a final line end starts no line", "a\r\n", {"a"}},
        {"LF alone and CR alone end lines", "a\nb\rc", {"a", "b", "c"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF is an empty line", "a\r\r\nb", {"a", "", "b"}},
        {"a lone line end is one empty line", "\r\n", {""}},
        {"text ends at the first NUL", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        {"lines are not trimmed", " a \r\n\t", {" a ", "\t"}},
        {"bytes that are not UTF-8 stay as they are", "D\xC4TEN\\\xFF\r\n", {"D\xC4TEN\\\xFF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.text), c.expected);
    }
}

// The line rules as written, one byte at a time.
Lines referenceSplit(std::string_view text)
{
    // Without a NUL, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    Lines lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            line += text[i];
            continue;
        }
        lines.push_back(line);
        line.clear();
        // The LF after a CR belongs to the same line end and is skipped. In "a\r\r\nb" the first
        // CR ends "a", the second ends an empty line and takes the LF with it, which leaves "b".
        // The bound is tested first, so a CR at the very end reads nothing beyond the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        }
    }
    // A rest without a line end is a line only when it has bytes, so "a\r\n" gives one line and
    // not two.
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ParseFileList, EqualsTheByteByByteRulesOnRandomTexts)
{
    // Line ends are searched many bytes at a time; long lines and line ends at every offset of
    // such a block must split exactly as the plain rules do.
    std::mt19937 rng(7);
    // The pick below relies on this order: positions 0 to 3 are ordinary bytes, 4 is CR, 5 is LF
    // and 6 is NUL.
    const std::string alphabet = std::string("ab/\xC4\r\n", 6) + std::string(1, '\0');
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const std::size_t length = rng() % 120;
        const unsigned breakEvery = 1 + rng() % 40;  // sparse or dense line ends
        for (std::size_t k = 0; k < length; ++k) {
            // A byte is a line end with a chance of one in breakEvery; at 1 no ordinary byte is
            // drawn. A NUL can come up only when i is a multiple of 50, because it ends the text
            // for both splitters and leaves the rest untested.
            text +=
                rng() % breakEvery == 0 ? alphabet[4 + rng() % (i % 50 == 0 ? 3 : 2)] : alphabet[rng() % 4];
        }
        // The seed is fixed, so the case number leads back to the same text.
        ASSERT_EQ(parse(text), referenceSplit(text)) << "text of " << text.size() << " bytes, case " << i;
    }
}

TEST(ParseFileList, AppendsToAListThatHoldsLines)
{
    PathList list;
    list.push_back("/x/Erste.pdf");
    dsl::parseFileList("/y/Zweite.PDF\r\n/z/dritte", list);
    EXPECT_EQ(pathLines(list), (Lines{"/x/Erste.pdf", "/y/Zweite.PDF", "/z/dritte"}));
    EXPECT_EQ(list.fileName(1), "Zweite.PDF");
    EXPECT_EQ(list.fileNameLower(1), "zweite.pdf");
    EXPECT_EQ(list.lower(1), "/y/zweite.pdf");
    // The pool holds the lower-case lines end to end without a separator, so the bounds of a line
    // must come from begin and end.
    EXPECT_EQ(list.lowerPool(), "/x/erste.pdf/y/zweite.pdf/z/dritte");
}

TEST(ParseFileList, KeepsFileNamesAndLowerTwinInStep)
{
    const std::string text = "/Daten/ÄRA.PDF\r\nohne Ordner\r\n/Ordner/\r\n\r\n/A/B/C.Txt";
    PathList list;
    dsl::parseFileList(text, list);
    ASSERT_EQ(list.size(), 5u);
    // The name is what follows the last slash: the whole line where there is none, and nothing
    // where the line ends in a slash or is empty.
    const Lines names{"ÄRA.PDF", "ohne Ordner", "", "", "C.Txt"};
    // Only ASCII letters are lowered. "Ä" keeps its bytes, so a lowered line is as long as the
    // original and one pair of offsets serves both.
    const Lines lower{"/daten/Ära.pdf", "ohne ordner", "/ordner/", "", "/a/b/c.txt"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.fileName(i), names[i]);
        EXPECT_EQ(list.lower(i), lower[i]);
        EXPECT_EQ(list.lowerPool().substr(list.begin(i), list.end(i) - list.begin(i)), lower[i]);
    }
}

TEST(ParseFileList, RebuildsRealCaseAcrossWordBoundaries)
{
    // The list keeps one bit per byte for the capitals; lines of every length and offset, loaded
    // in one piece and then appended one by one, must come back byte for byte.
    std::mt19937 rng(7);
    // '@' and '[' stand right beside 'A' and 'Z' in ASCII, '`' and '{' beside 'a' and 'z'. A case
    // range that is off by one would change one of them.
    const std::string alphabet = "aZ/.\xC3\x84@[`{Az ";
    Lines lines;
    std::string text;
    for (int i = 0; i < 300; ++i) {
        std::string line;
        const std::size_t length = rng() % 150;
        for (std::size_t k = 0; k < length; ++k) {
            line += alphabet[rng() % alphabet.size()];
        }
        lines.push_back(line);
        text += line + "\r\n";
    }
    PathList list;
    dsl::parseFileList(text, list);
    for (int i = 0; i < 50; ++i) {
        list.push_back(lines[static_cast<std::size_t>(i)]);
        // std::vector allows pushing one of its own elements, even when that makes it reallocate.
        lines.push_back(lines[static_cast<std::size_t>(i)]);
    }
    // Fatal on a difference, since the loop below uses the size of lines to index the list.
    ASSERT_EQ(pathLines(list), lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(list.lower(i), dsl::toLowerAscii(lines[i])) << i;
        ASSERT_EQ(list.fileName(i), dsl::fileNamePart(lines[i])) << i;
    }
}

TEST(FileListFile, RoundTripsEveryLineWithCrLf)
{
    TempTree t;
    PathList list;
    // The empty path must survive as a bare CR LF, and the last path holds bytes that are not
    // UTF-8 and must pass unchanged.
    for (const char* p : {"/a/LM317.pdf", "", "/b/mit blank.PDF", "/c/\xE4\xF6\xFC"}) {
        list.push_back(p);
    }
    const std::string path = t.path("filelist.txt");
    dsl::saveFileList(path, list);
    EXPECT_EQ(readFile(path), "/a/LM317.pdf\r\n\r\n/b/mit blank.PDF\r\n/c/\xE4\xF6\xFC\r\n");
    PathList back;
    // A line already in the list shows that loading replaces the content, where parseFileList
    // would append to it.
    back.push_back("wird ersetzt");
    dsl::loadFileList(path, back);
    EXPECT_EQ(pathLines(back), pathLines(list));

    // An empty list is saved too: it leaves a file of zero bytes in place of the four lines.
    dsl::saveFileList(path, PathList());
    EXPECT_EQ(readFile(path), "");
}

TEST(FileListFile, FailedSaveRaisesAndKeepsTheOldFile)
{
    TempTree t;
    const std::string path = t.write("filelist.txt", "/alt\r\n");
    PathList list;
    list.push_back("/neu");
    // Returning true makes that stage of the save fail; the other stages run as usual.
    dsl::testing::setWriteFault([](const std::string&, dsl::testing::WriteStage s) {
        return s == dsl::testing::WriteStage::Write;
    });
    try {
        dsl::saveFileList(path, list);
        ADD_FAILURE() << "no error";
    } catch (const dsl::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Datei " + path + " kann nicht erstellt werden");
    }
    // The fault is set through a free function and not tied to this test's scope, so it is cleared
    // before other code saves again.
    dsl::testing::setWriteFault(nullptr);
    EXPECT_EQ(readFile(path), "/alt\r\n");
}

TEST(FileListFile, APathThatWouldSplitIsRefusedAndTheOldFileStays)
{
    // Each of these would come back as two lines, or cut the list short, at the next start.
    const struct
    {
        std::string path;
        // One '?' stands for each offending byte, so CR LF shows as two. That keeps the error
        // message on one line.
        std::string shown;
    } cases[] = {
        {"/lib/a\nrelative_k.ini", "/lib/a?relative_k.ini"},
        {"/lib/x\r", "/lib/x?"},
        {"/lib/a\r\nb", "/lib/a??b"},
        {std::string("/lib/x\0y", 8), "/lib/x?y"},
    };

    for (const auto& c : cases) {
        TempTree t;
        const std::string file = t.write("filelist.txt", "/alt\r\n");
        PathList list;
        // A good path comes first, so the refusal must hold even when the bad one is not at the
        // start of the list.
        list.push_back("/davor");
        list.push_back(c.path);
        try {
            dsl::saveFileList(file, list);
            ADD_FAILURE() << "no error for " << c.shown;
        } catch (const dsl::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Datei " + file + " kann nicht erstellt werden: der Pfad \"" + c.shown
                          + "\" enthält einen Zeilenumbruch oder ein NUL-Zeichen");
        }
        EXPECT_EQ(readFile(file), "/alt\r\n") << c.shown;
    }
}

TEST(FileListFile, UnreadableListRaisesAndLeavesTheListAlone)
{
    TempTree t;
    const std::string pipe = t.path("filelist.txt");
    // A plain blocking open of a FIFO for reading waits until a writer comes. There is none here,
    // so the load has to fail by itself instead of hanging.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string folder = t.mkdir("ordner.txt");
    for (const std::string& path : {pipe, folder}) {
        SCOPED_TRACE(path);
        PathList list;
        list.push_back("bleibt");
        try {
            dsl::loadFileList(path, list);
            ADD_FAILURE() << "no error";
        } catch (const dsl::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Datei " + path + " kann nicht geöffnet werden");
        }
        // A successful load replaces the list, so this line would be gone if the list were cleared
        // before the file was known to be readable.
        EXPECT_EQ(pathLines(list), (Lines{"bleibt"}));
    }
}

}  // namespace

namespace {

constexpr bool kSanitized = dsl::kAddressSanitizer || dsl::kThreadSanitizer;

// Fault seen: a library of 272 000 files with long paths wrote a filelist.txt of 1 085 008 044
// bytes on its first start, and every later start and Refresh failed with "sie ist größer als
// 1024 MB": the list was read with the fixed limit of the small files.
TEST(LoadFileList, AListOverOneGibibyteIsReadAgain)
{
    if (kSanitized) {
        GTEST_SKIP() << "holds over 2 GB: the plain build reads it";
    }
    // The shift is done in std::size_t, because 5 << 30 does not fit in a 32-bit int.
    constexpr std::size_t kNeeded = std::size_t{5} << 30;  // the list, its lines, and room beside
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure. The signs are tested before the casts, which would turn -1
    // into a huge size.
    if (pages <= 0 || pageSize <= 0
        || static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) < kNeeded) {
        GTEST_SKIP() << "this machine has less than 5 GB of memory";
    }
    TempTree tree;
    const std::string path = tree.path("filelist.txt");
    // 12 500 000 lines of 88 bytes (86 and CR LF): 1 100 000 000 bytes, as a library of that many
    // files with the usual deep folders would have.
    constexpr std::size_t kLines = 12'500'000;
    // The folder is padded to 74 bytes whatever the root's length; with the 12 bytes of
    // "00000000.pdf" that makes 86. The root must not exceed 73 bytes, or the unsigned subtraction
    // wraps. The files themselves are not created: loading takes the lines as text.
    const std::string folder = tree.root() + std::string(74 - tree.root().size() - 1, 'd') + "/";
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string block;
        for (std::size_t i = 0; i < kLines; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%08zu.pdf", i);
            block += folder;
            block += name;
            block += "\r\n";
            // Lines are gathered into blocks of about 8 MiB; the second condition writes the last,
            // shorter block.
            if (block.size() > (std::size_t{8} << 20) || i + 1 == kLines) {
                ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), out), block.size());
                block.clear();
            }
        }
        // fclose writes what stdio still buffers, so a full disk may show only here.
        ASSERT_EQ(std::fclose(out), 0);
    }

    struct stat st
    {};

    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Confirms the premise: the file must be over 1 GiB, or the load would prove nothing about
    // that size.
    ASSERT_GT(static_cast<std::size_t>(st.st_size), std::size_t{1} << 30);
    PathList list;
    dsl::loadFileList(path, list);
    ASSERT_EQ(list.size(), kLines);
    EXPECT_EQ(list.path(0), folder + "00000000.pdf");
    EXPECT_EQ(list.path(kLines - 1), folder + "12499999.pdf");
    EXPECT_EQ(list.fileName(7'654'321), "07654321.pdf");
}

}  // namespace
