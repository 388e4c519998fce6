// datenblatt-cli search and bench on a small library in a temporary folder.

#include "cli/cli_run.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using dsl::test::CliRun;
using dsl::test::readFile;
using dsl::test::runCli;
using dsl::test::TempTree;

// Splits at LF; the LF that ends the output adds no empty element, so the size is the number of
// printed lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

class CliSearchTest : public ::testing::Test
{
protected:
    CliSearchTest()
    {
        ini = tree.write("regler/datenblatt_k.ini",
                         "[LM317]\r\ndescr=adjustable regulator\r\npdf=lm317.pdf\r\npinout=lm317.jpg\r\n"
                         "[LM7805]\r\ndescr=5V regulator\r\n");
        tree.write("regler/lm317.pdf", "%PDF");
        tree.write("regler/LM7805.PDF", "%PDF");
        tree.write("timer/ne555.pdf", "%PDF");
    }

    CliRun cli(const std::vector<std::string>& args) { return runCli(tree.root(), args); }

    TempTree tree;
    std::string ini;
};

TEST_F(CliSearchTest, PrintsTheLinesOfEachSourceWithTheirFields)
{
    const CliRun r = cli({"search", "lm7"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string root = tree.root();
    // "lm7" finds LM317 too, since its characters stand there in order with others between. LM7805
    // holds them in one piece and comes first, although the INI file names it second. The path
    // search takes the text in one piece, so there is just one P line. The two tabs after the
    // first INI path are the empty datasheet and pinout fields.
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{
                  "E\tLM7805 : 5V regulator\t" + ini + "\t\t",
                  "E\tLM317 : adjustable regulator\t" + ini + "\t" + root + "regler/lm317.pdf\tlm317.jpg",
                  "N\t" + root + "regler/LM7805.PDF",
                  "N\t" + root + "regler/lm317.pdf",
                  "P\t" + root + "regler/LM7805.PDF",
              }));
}

TEST_F(CliSearchTest, TypingGivesTheLinesOfTheLastText)
{
    // With --typing the text arrives as if typed, as "l", "lm" and "lm7"; the lines of the shorter
    // texts must not be printed.
    const CliRun direct = cli({"search", "lm7"});
    const CliRun typed = cli({"search", "--typing", "lm7"});
    EXPECT_EQ(typed.status, 0);
    EXPECT_EQ(typed.out, direct.out);
    // "[" and "[x" do not compile on the way; only the last text counts.
    const CliRun set = cli({"search", "--typing", "[x]"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err, "");
}

TEST_F(CliSearchTest, ATextThatDoesNotCompileIsAnErrorWithNoLines)
{
    // Status 1 is a search that failed, as opposed to 2 for a wrong command line.
    for (const char* text : {"lm+", "*", "lm)"}) {
        SCOPED_TRACE(text);
        const CliRun r = cli({"search", text});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    // The step before, "lm7", does have results, but the last text fails, and those earlier lines
    // must not appear in its place.
    const CliRun typed = cli({"search", "--typing", "lm7*"});
    EXPECT_EQ(typed.status, 1);
    EXPECT_EQ(typed.out, "");
}

TEST_F(CliSearchTest, AFailedExclusionPatternComesAfterTheEntryLines)
{
    // The entry search does not need the pattern and still gives its two lines; the file searches
    // do, so no N or P line follows.
    tree.write("datasheet_config.ini", "[Exclude]\r\nPattern=(\r\n");
    const CliRun r = cli({"search", "lm7"});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 2u);
    // 24 and 31 are the lengths of the expected beginnings, up to the tab before the INI path.
    EXPECT_EQ(out[0].substr(0, 24), "E\tLM7805 : 5V regulator\t");
    EXPECT_EQ(out[1].substr(0, 31), "E\tLM317 : adjustable regulator\t");
    // Once from the start-up, once from the file-name search.
    EXPECT_EQ(lines(r.err).size(), 2u) << r.err;
}

TEST_F(CliSearchTest, BenchPrintsStartupAndOneLinePerMeasuredText)
{
    // Repeating adds no lines: one for the start-up and one for each of the two texts make three.
    const CliRun r = cli({"bench", "--repeat", "3", "lm", "ne555"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u);
    // rfind with position 0 looks at the beginning alone, so this means "starts with".
    EXPECT_EQ(out[0].rfind("startup_ms\t", 0), 0u);
    EXPECT_EQ(out[1].rfind("lm\t", 0), 0u);
    EXPECT_EQ(out[2].rfind("ne555\t", 0), 0u);
    // TEXT, median and maximum in microseconds, the median not above the maximum.
    long long median = -1;
    long long worst = -1;
    // Both numbers must be read; otherwise the comparison below would hold for the two -1 values
    // as well.
    ASSERT_EQ(std::sscanf(out[1].c_str(), "lm\t%lld\t%lld", &median, &worst), 2);
    EXPECT_LE(median, worst);

    // Here each prefix is measured: "b", "bc" and "bc5" after the start-up line make four lines.
    const CliRun typing = cli({"bench", "--repeat", "2", "--typing", "bc5"});
    ASSERT_EQ(typing.status, 0) << typing.err;
    const std::vector<std::string> prefixes = lines(typing.out);
    ASSERT_EQ(prefixes.size(), 4u);
    EXPECT_EQ(prefixes[1].rfind("b\t", 0), 0u);
    EXPECT_EQ(prefixes[2].rfind("bc\t", 0), 0u);
    EXPECT_EQ(prefixes[3].rfind("bc5\t", 0), 0u);
}

TEST_F(CliSearchTest, UsageErrors)
{
    // search takes exactly one text, bench at least one, and --repeat a number from 1 up.
    EXPECT_EQ(cli({"search"}).status, 2);
    EXPECT_EQ(cli({"search", "a", "b"}).status, 2);
    EXPECT_EQ(cli({"bench"}).status, 2);
    EXPECT_EQ(cli({"bench", "--repeat", "0", "lm"}).status, 2);
    EXPECT_EQ(cli({"bench", "--repeat", "x", "lm"}).status, 2);
}

// Fault seen: texts of thousands of "^" or "a|" cost seconds to minutes per keystroke; the
// command line takes what the search field takes, 1 000 characters (not bytes).
TEST_F(CliSearchTest, SearchTextsOverAThousandCharactersAreRefused)
{
    // The three commands that take a search text, each with one character too many.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"search", std::string(1001, '^')},
          {"bench", "--repeat", "1", std::string(1001, 'a')},
          {"edit", "--search", std::string(1001, 'a'), "--line", "1"}}) {
        SCOPED_TRACE(args.front());
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Der Suchtext ist länger als 1000 Zeichen"), std::string::npos) << r.err;
    }
    // A limit counted in bytes would refuse this text at half its permitted length.
    std::string umlauts;
    for (int i = 0; i < 1000; ++i) {
        umlauts += "\xC3\xA4";  // 2 000 bytes, 1 000 characters
    }
    EXPECT_EQ(cli({"search", umlauts}).status, 0);
    // Exactly at the limit, and the costly kind of text: it must be accepted and come to an end.
    EXPECT_EQ(cli({"search", std::string(1000, '^')}).status, 0);
}

}  // namespace
