// datenblatt-cli stats and refresh on a small library in a temporary folder: the start-up and
// the Refresh of the window, end to end.

#include "cli/cli_run.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using dsl::test::CliRun;
using dsl::test::readFile;
using dsl::test::runCli;
using dsl::test::TempTree;

class CliStatsTest : public ::testing::Test
{
protected:
    CliStatsTest()
    {
        lib.write("Regler/datenblatt_k.ini",
                  "[LM317]\r\nDescr=Einstellbarer Regler\r\nPDF=LM317.pdf\r\npinout=lm317.jpg\r\n"
                  "[LM7805]\r\nPDF=LM7805.pdf\r\n"
                  "[lm317]\r\n");
        lib.write("Regler/LM317.pdf", "%PDF");
        lib.write("Regler/LM7805.pdf", "%PDF");
        lib.write("Timer/ne555_K.INI", "[NE555]\r\ndescr=Zeitgeber\r\n");
        lib.write("Timer/Ärger.txt~", "");
    }

    CliRun cli(const std::vector<std::string>& args) { return runCli(lib.root(), args); }

    TempTree lib;
};

// StartupMs varies; everything else is fixed.
std::string withoutTime(const std::string& out)
{
    return std::regex_replace(out, std::regex("StartupMs=[0-9]+\n"), "StartupMs=*\n");
}

TEST_F(CliStatsTest, StatsStartsLikeTheWindowAndPrintsTheCounters)
{
    const CliRun first = cli({"stats"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // The walk lists the configuration written before it, not filelist.txt written after it.
    EXPECT_EQ(withoutTime(first.out),
              "FilesInFileList=6\n"
              "Ini_Files=2\n"
              "EntriesInIniFiles=4\n"
              "PdfInIniFiles=3\n"
              "PinoutInIniFiles=2\n"
              "StartupMs=*\n");
    EXPECT_EQ(readFile(lib.path("filelist.txt")),
              lib.path("Regler/LM317.pdf") + "\r\n" + lib.path("Regler/LM7805.pdf") + "\r\n"
                  + lib.path("Regler/datenblatt_k.ini") + "\r\n" + lib.path("Timer/ne555_K.INI") + "\r\n"
                  + lib.path("Timer/Ärger.txt~") + "\r\n" + lib.path("datasheet_config.ini") + "\r\n");
    const std::string config = readFile(lib.path("datasheet_config.ini"));
    EXPECT_NE(config.find("Pattern=(_k\\.ini$)|(~$)"), std::string::npos) << config;
    EXPECT_NE(config.find("EntriesInIniFiles=4"), std::string::npos) << config;
    EXPECT_NE(config.find("LastRefresh="), std::string::npos) << config;

    // The second start reads the list: same counts, nothing walked.
    lib.write("Neu/neu_k.ini", "[NEU]\r\n");
    const CliRun second = cli({"stats"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(withoutTime(second.out), withoutTime(first.out));
}

// A relative --dir wrote relative paths into filelist.txt, which named no file once the library
// was opened from anywhere else.
TEST_F(CliStatsTest, RelativeFolderGivesAbsolutePathsInTheList)
{
    std::string root = lib.root();
    root.pop_back();
    const std::string parent = root.substr(0, root.rfind('/'));
    const std::string name = root.substr(root.rfind('/') + 1);
    const CliRun r = runCli(name, {"stats"}, parent);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(lib.path("filelist.txt")).rfind(lib.path("Regler/LM317.pdf") + "\r\n", 0), 0u);
}

TEST_F(CliStatsTest, RefreshWalksAgainAndPrintsTheNumberOfFiles)
{
    ASSERT_EQ(cli({"stats"}).status, 0);
    lib.write("Neu/neu_k.ini", "[NEU]\r\n");
    const CliRun r = cli({"refresh"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Now filelist.txt and the new INI file are listed too.
    EXPECT_EQ(r.out, "8\n");
    const std::string list = readFile(lib.path("filelist.txt"));
    EXPECT_NE(list.find(lib.path("filelist.txt") + "\r\n"), std::string::npos);
    EXPECT_NE(list.find(lib.path("Neu/neu_k.ini") + "\r\n"), std::string::npos);
    // The new entries are loaded at the next start.
    const CliRun after = cli({"stats"});
    EXPECT_NE(after.out.find("EntriesInIniFiles=5\n"), std::string::npos) << after.out;
}

TEST_F(CliStatsTest, AConfigurationThatCannotBeWrittenIsWarnedAboutAndTheLibraryRead)
{
    lib.mkdir("datasheet_config.ini");
    const std::string readOnly =
        "nach " + lib.path("datasheet_config.ini")
        + " kann nicht geschrieben werden; die Bibliothek wird nur gelesen: Bearbeiten "
          "und Refresh sind nicht möglich.";
    const CliRun stats = cli({"stats"});
    EXPECT_EQ(stats.status, 0);
    EXPECT_EQ(stats.err, "Warnung: " + readOnly + "\n");
    EXPECT_NE(stats.out.find("EntriesInIniFiles="), std::string::npos) << stats.out;
    // Refresh then fails at its own write, as the error box shows it (a full stop appended
    // after a message ending in a letter).
    const CliRun refresh = cli({"refresh"});
    EXPECT_EQ(refresh.status, 1);
    EXPECT_EQ(refresh.out, "");
    EXPECT_EQ(refresh.err,
              "Warnung: " + readOnly + "\nnach " + lib.path("datasheet_config.ini")
                  + " kann nicht geschrieben werden.\n");
}

TEST_F(CliStatsTest, RefreshDoesNotRunAfterAFailedStart)
{
    ASSERT_EQ(cli({"stats"}).status, 0);
    const std::string before = readFile(lib.path("filelist.txt"));
    // A pattern that does not compile stops the start-up; refresh then does not run.
    lib.write("datasheet_config.ini", "[Exclude]\r\nPattern=(\r\n");
    const CliRun r = cli({"refresh"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(readFile(lib.path("filelist.txt")), before);
}

// A hand-edited header with a comment behind it was no [Exclude] for the start-up: it wrote a
// second [Exclude] with the default pattern, and the user's own pattern was never used.
TEST_F(CliStatsTest, ExcludeHeaderWithACommentBehindItIsTheUsersSection)
{
    for (const char* header : {"[Exclude] ; meine Regeln", "[Exclude]  # alt"}) {
        SCOPED_TRACE(header);
        const std::string before = std::string(header) + "\r\nPattern=\\.pdf$\r\n";
        lib.write("datasheet_config.ini", before);
        const CliRun start = cli({"stats"});
        EXPECT_EQ(start.status, 0) << start.err;
        const std::string config = readFile(lib.path("datasheet_config.ini"));
        // Only the statistics were added, after the user's lines.
        EXPECT_EQ(config.rfind(before + "[Statistic]\r\n", 0), 0u) << config;
        EXPECT_EQ(config.find("[Exclude]", 1), std::string::npos) << config;

        // The user's pattern hides the datasheet from the file results: only the entry is found.
        const CliRun search = cli({"search", "lm7805"});
        EXPECT_EQ(search.status, 0) << search.err;
        EXPECT_EQ(search.out,
                  "E\tLM7805 : -?-\t" + lib.path("Regler/datenblatt_k.ini") + "\t"
                      + lib.path("Regler/LM7805.pdf") + "\t\n");
    }
}

TEST_F(CliStatsTest, VersionNeedsNoLibraryAndWritesNothing)
{
    const std::vector<std::string> before = dsl::test::folderEntries(lib.root());
    const CliRun r = cli({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("datenblatt-cli [0-9]+\\.[0-9]+(\\.[0-9]+)?\n"))) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dsl::test::folderEntries(lib.root()), before);  // no configuration, no file list
}

TEST_F(CliStatsTest, ExtraArgumentsAreAUsageError)
{
    for (const char* command : {"stats", "refresh"}) {
        SCOPED_TRACE(command);
        const CliRun r = cli({command, "zuviel"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
}

}  // namespace
