// datenblatt-cli fulltext and the V lines of search, on small PDFs written by the test.

#include "cli/cli_run.h"
#include "support/pdf_writer.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using dsl::test::CliRun;
using dsl::test::runCli;
using dsl::test::TempTree;

// Splits at LF. A final LF gives no empty last element, and an empty text gives an empty vector,
// which is why callers check the size before they index.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The library lies in lib/ and the cache beside it, so a test can look into both and tell where a
// command wrote. Six PDFs count; the seventh, in backup/, is excluded by the pattern.
class CliFulltextTest : public ::testing::Test
{
protected:
    CliFulltextTest()
    {
        // The index goes to a cache folder of this test, never into the library.
        cache = tree.mkdir("cache");
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        // The path comes back with a slash at its end, so lib + "regler/lm317.pdf" is a full path.
        lib = tree.mkdir("lib");
        tree.write("lib/datasheet_config.ini", "[Exclude]\r\nPattern=(_k\\.ini$)|(backup/)\r\n");
        tree.write("lib/regler/lm317.pdf",
                   dsl::test::textPdf({"LM317T adjustable regulator", "Pin table TSSOP-20 of the LM317"}));
        tree.write("lib/regler/LM7805.PDF", dsl::test::textPdf({"LM7805 fixed regulator"}));
        // This one and the next three yield no text, each for a different reason: encrypted,
        // broken, not a PDF, and a page without text. Each raises one failed.* counter to 1.
        tree.write("lib/regler/locked.pdf", dsl::test::encryptedPdf());
        tree.write("lib/regler/cut.pdf", dsl::test::brokenPdf());
        tree.write("lib/regler/page.pdf", dsl::test::htmlAsPdf());
        tree.write("lib/regler/scan.pdf", dsl::test::textPdf({""}));
        tree.write("lib/backup/old-lm317.pdf", dsl::test::textPdf({"LM317 regulator, old"}));
    }

    // The variable belongs to the test process and is inherited by every child it starts, so it
    // must not outlast the folder it names.
    ~CliFulltextTest() override { ::unsetenv("XDG_CACHE_HOME"); }

    CliRun cli(const std::vector<std::string>& args) { return runCli(lib, args); }

    TempTree tree;
    std::string cache;
    std::string lib;
};

TEST_F(CliFulltextTest, CountsByReasonAndProgressOnStderr)
{
    // Three jobs share six files; the counts must not depend on how the work is divided.
    const CliRun r = cli({"fulltext", "--jobs", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The numbers add up: 2 indexed + 0 unchanged + 4 failed = 6 PDFs, and the four failures are
    // one each of empty, encrypted, notpdf and broken.
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{"pdfs=6",
                                        "indexed=2",
                                        "unchanged=0",
                                        "removed=0",
                                        "missing=0",
                                        "failed=4",
                                        "failed.empty=1",
                                        "failed.encrypted=1",
                                        "failed.notpdf=1",
                                        "failed.broken=1",
                                        "failed.crashed=0",
                                        "failed.timeout=0"}));
    // Not a terminal: progress lines, the last one with every file.
    ASSERT_FALSE(lines(r.err).empty());
    EXPECT_EQ(lines(r.err).back(), "Volltext: 6 von 6 Datenblättern");

    // The second run skips all six, the four that failed before included: they count as unchanged,
    // and failed drops to 0. The positions 1, 2 and 5 are those of the list above.
    const CliRun again = cli({"fulltext"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(lines(again.out)[1], "indexed=0");
    EXPECT_EQ(lines(again.out)[2], "unchanged=6");
    EXPECT_EQ(lines(again.out)[5], "failed=0");
    // No index file may turn up here; filelist.txt comes from the start-up, not from the indexing.
    EXPECT_EQ(dsl::test::folderEntries(lib),
              (std::vector<std::string>{"backup", "datasheet_config.ini", "filelist.txt", "regler"}));
}

TEST_F(CliFulltextTest, SearchPrintsVLinesAfterThePathLines)
{
    // The index has to exist first: search reads it but does not build it.
    ASSERT_EQ(cli({"fulltext"}).status, 0);
    const CliRun r = cli({"search", "lm317"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    // Stepping back two from the end below is valid only with at least two lines.
    ASSERT_GE(out.size(), 2u);
    // The excluded backup copy has no V line; bm25 ranks the shorter page first.
    EXPECT_EQ(
        std::vector<std::string>(out.end() - 2, out.end()),
        (std::vector<std::string>{"V\t" + lib + "regler/lm317.pdf\t1\tLM317T adjustable regulator",
                                  "V\t" + lib + "regler/lm317.pdf\t2\tPin table TSSOP-20 of the LM317"}));
    EXPECT_EQ(out[out.size() - 3].substr(0, 2), "P\t");

    // Both words must be on the page, in any letter case, and the start of a word is enough: REG
    // finds "regulator". The LM317 page has "regulator" but not "fixed", so one line is left.
    const CliRun words = cli({"search", "fixed REG"});
    EXPECT_EQ(lines(words.out),
              (std::vector<std::string>{"V\t" + lib + "regler/LM7805.PDF\t1\tLM7805 fixed regulator"}));
    // FTS5 syntax in the text is no error, only characters that are nowhere.
    const CliRun syntax = cli({"search", "\"LM317\" OR"});
    EXPECT_EQ(syntax.status, 0) << syntax.err;
    EXPECT_EQ(syntax.err, "");
}

TEST_F(CliFulltextTest, NoIndexNoVLinesAndNothingCreated)
{
    // The fixture makes the cache folder but runs no fulltext, so this search meets an empty
    // cache.
    const CliRun r = cli({"search", "lm317"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : lines(r.out)) {
        EXPECT_NE(line.substr(0, 2), "V\t");
    }
    // A search without an index must not leave an empty one behind.
    EXPECT_EQ(dsl::test::folderEntries(cache), std::vector<std::string>{});
}

TEST_F(CliFulltextTest, BadJobsIsAUsageError)
{
    // A missing number, zero, a word instead of a number, and an argument too many.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"fulltext", "--jobs"},
                                               {"fulltext", "--jobs", "0"},
                                               {"fulltext", "--jobs", "x"},
                                               {"fulltext", "extra"}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("(datenblatt-cli --help zeigt die Befehle)"), std::string::npos) << r.err;
    }
}

}  // namespace
