// The start-up every datenblatt-cli command runs first: what it says about a library it can read
// only in part, and that the command still does its work.

#include "cli/cli_run.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using dsl::test::CliRun;
using dsl::test::runCli;
using dsl::test::TempTree;

std::string withoutTrailingSlash(std::string folder)
{
    folder.pop_back();
    return folder;
}

// Fault seen: one component INI file that could not be opened stopped the start-up, and the
// command printed nothing but that error.
TEST(CliStartup, AnUnreadableIniFileIsWarnedAboutAndTheOthersAreSearched)
{
    TempTree lib;
    lib.write("Regler/regler_k.ini", "[LM317]\r\nDescr=Einstellbarer Regler\r\n");
    lib.write("Timer/timer_k.ini", "[NE555]\r\nDescr=Zeitgeber, kein Regler\r\n");
    // A FIFO is a file that cannot be read as one, also by root.
    lib.mkdir("Kaputt");
    ASSERT_EQ(::mkfifo(lib.path("Kaputt/kaputt_k.ini").c_str(), 0644), 0);

    const CliRun run = runCli(lib.root(), {"search", "regler"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "Warnung: Eine Komponentendatei kann nicht gelesen werden; ihre Einträge fehlen:\n"
                  + lib.path("Kaputt/kaputt_k.ini") + "\n");
    EXPECT_EQ(run.out,
              "E\tLM317 : Einstellbarer Regler\t" + lib.path("Regler/regler_k.ini") + "\t\t\n"
                  + "E\tNE555 : Zeitgeber, kein Regler\t" + lib.path("Timer/timer_k.ini") + "\t\t\n");
}

// Fault seen: in a library the user may not write, the first write of the start-up failed and
// the command stopped with it.
TEST(CliStartup, AReadOnlyLibraryIsWarnedAboutAndSearched)
{
    TempTree lib;
    lib.write("Regler/regler_k.ini", "[LM317]\r\nDescr=Einstellbarer Regler\r\n");
    lib.write("Regler/lm317.pdf", "%PDF");
    ASSERT_EQ(::chmod(lib.path("Regler").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(lib.root().c_str(), 0555), 0);

    const CliRun run = runCli(lib.root(), {"search", "lm3"}, {}, /*asNobody=*/true);
    ::chmod(lib.root().c_str(), 0755);
    ::chmod(lib.path("Regler").c_str(), 0755);
    if (run.status == dsl::test::kCannotDropRights) {
        GTEST_SKIP() << "cannot drop the rights of root here, and root may write every folder";
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "Warnung: Der Ordner " + withoutTrailingSlash(lib.root())
                  + " ist schreibgeschützt. Die Bibliothek wird nur gelesen: Bearbeiten und Refresh sind "
                    "nicht möglich.\n");
    EXPECT_EQ(run.out,
              "E\tLM317 : Einstellbarer Regler\t" + lib.path("Regler/regler_k.ini") + "\t\t\n" + "N\t"
                  + lib.path("Regler/lm317.pdf") + "\n" + "P\t" + lib.path("Regler/lm317.pdf") + "\n");
    // Nothing was written: no configuration, no file list.
    EXPECT_EQ(dsl::test::folderEntries(lib.root()), (std::vector<std::string>{"Regler"}));
}

// Fault seen: a link to "/" in a category folder made the first start list 2.5 million files
// of the machine and 7-9 million entries from foreign component INI files.
TEST(CliStartup, TheFirstStartListsOnlyTheLibrarysFiles)
{
    TempTree lib;
    lib.write("Regler/regler_k.ini", "[LM317]\r\nDescr=Einstellbarer Regler\r\n");
    lib.write("Regler/lm317.pdf", "%PDF");
    ASSERT_EQ(::symlink("/", lib.path("Regler/wurzel").c_str()), 0);
    const CliRun run = runCli(lib.root(), {"stats"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "Warnung: Eine symbolische Verknüpfung führt aus der Bibliothek hinaus; sie wird nicht "
              "durchsucht:\n"
                  + lib.path("Regler/wurzel") + "\n");
    // The INI file, the PDF and the configuration the start wrote.
    EXPECT_NE(run.out.find("FilesInFileList=3\nIni_Files=1\nEntriesInIniFiles=1\n"), std::string::npos)
        << run.out;
    // Later starts read the saved list and say nothing; refresh says it again.
    EXPECT_EQ(runCli(lib.root(), {"stats"}).err, "");
    const CliRun refresh = runCli(lib.root(), {"refresh"});
    EXPECT_EQ(refresh.out, "4\n");  // filelist.txt too
    EXPECT_EQ(refresh.err, run.err);
}

// Fault seen: a library folder that had gone gave a chain of write errors about files in it.
TEST(CliStartup, AMissingFolderIsSaidOnceAndNothingIsCreated)
{
    TempTree lib;
    const std::string gone = lib.path("weg/");
    const CliRun run = runCli(gone, {"stats"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Der Ordner " + withoutTrailingSlash(gone) + " existiert nicht.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(dsl::test::folderEntries(lib.root()).empty());
}

}  // namespace
