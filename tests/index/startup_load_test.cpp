#include "index/startup_load.h"

#include "index/config.h"
#include "index/library_index.h"
#include "index/walk.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "support/path_lines.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using dsl::test::pathLines;
using dsl::test::readFile;
using dsl::test::TempTree;
namespace config = dsl::config;

constexpr const char* kNone = "(fehlt)";

class StartupTest : public ::testing::Test
{
protected:
    // Each call gives the next time, so a test sees which write took which.
    dsl::NowText clock()
    {
        return [this] {
            return "Zeit " + std::to_string(++ticks);
        };
    }

    dsl::StartupCounts start() { return dsl::loadIndexAtStartup(index, t.root(), clock()); }

    // The error message of a start that must fail.
    std::string failingStart()
    {
        try {
            start();
        } catch (const dsl::Error& e) {
            return e.what();
        }
        ADD_FAILURE() << "the start raised no error";
        return "";
    }

    std::string cfg(const char* section, const char* key) const
    {
        return dsl::IniProfile(t.path(config::kFileName)).readString(section, key, kNone);
    }

    std::string stat(const char* key) const { return cfg(config::kStatistic, key); }

    void writeList(const std::vector<std::string>& lines) const
    {
        std::string text;
        for (const std::string& l : lines) {
            text += l + "\r\n";
        }
        t.write("filelist.txt", text);
    }

    std::vector<std::string> bauteile() const
    {
        std::vector<std::string> out;
        for (const auto& e : index.Entries) {
            out.push_back(e->Bauteil() + " @ " + e->Inifile());
        }
        return out;
    }

    TempTree t;
    dsl::LibraryIndex index;
    int ticks = 0;
};

TEST_F(StartupTest, FirstStartWalksAndWritesBothFiles)
{
    t.write("Regler/datenblatt_k.ini",
            "[LM317]\r\nDescr=Regler\r\nPDF=LM317.pdf\r\npinout=p.jpg\r\n[LM337]\r\n");
    t.write("Regler/LM317.pdf", "");
    t.write("Timer/NE555.PDF", "");

    const dsl::StartupCounts counts = start();

    // The configuration exists before the walk (LastStart), filelist.txt only after it.
    const std::vector<std::string> listed{t.path("Regler/LM317.pdf"),
                                          t.path("Regler/datenblatt_k.ini"),
                                          t.path("Timer/NE555.PDF"),
                                          t.path("datasheet_config.ini")};
    EXPECT_EQ(pathLines(index.FileList), listed);
    EXPECT_EQ(readFile(t.path("filelist.txt")),
              listed[0] + "\r\n" + listed[1] + "\r\n" + listed[2] + "\r\n" + listed[3] + "\r\n");
    ASSERT_EQ(index.FileNames.size(), 4u);
    EXPECT_EQ(index.FileNames.name(2), "NE555.PDF");
    EXPECT_EQ(index.AppDir, t.root());
    EXPECT_EQ(index.FilelistPath, t.path("filelist.txt"));

    EXPECT_EQ(counts.iniFiles, 1);
    EXPECT_EQ(bauteile(), (std::vector<std::string>{"LM317 @ " + listed[1], "LM337 @ " + listed[1]}));
    EXPECT_EQ(index.Entries[0]->PDF(), t.path("Regler/LM317.pdf"));

    EXPECT_EQ(stat(config::kLastStart), "Zeit 1");
    EXPECT_EQ(stat(config::kLastRefresh), "Zeit 2");
    EXPECT_EQ(stat(config::kFilesInFileList), "4");
    EXPECT_EQ(stat(config::kIniFiles), "1");
    EXPECT_EQ(stat(config::kEntriesInIniFiles), "2");
    EXPECT_EQ(stat(config::kPdfInIniFiles), "1");
    EXPECT_EQ(stat(config::kPinoutInIniFiles), "1");
    EXPECT_EQ(cfg(config::kExclude, config::kPattern), "(_k\\.ini$)|(~$)");

    // This run excludes only component INI files; the written pattern counts from the next start.
    EXPECT_EQ(index.ExcludePattern, "_k\\.ini$");
    EXPECT_TRUE(index.ExcludeExpr.matches("/A/B_K.INI"));
    EXPECT_FALSE(index.ExcludeExpr.matches("/a/b.pdf~"));
}

// What a window shows while the start-up runs behind it.
TEST_F(StartupTest, ProgressCountsTheWalkTheListAndTheEntries)
{
    t.write("Regler/datenblatt_k.ini", "[LM317]\r\n[LM337]\r\n");
    t.write("Regler/LM317.pdf", "");
    t.write("Timer/NE555.PDF", "");
    dsl::StartupProgress progress;
    dsl::loadIndexAtStartup(index, t.root(), clock(), &progress);
    // The walk ran before filelist.txt was written; the configuration was there.
    EXPECT_EQ(progress.walk.files.load(), 4u);
    EXPECT_EQ(progress.files.load(), 4u);
    EXPECT_EQ(progress.entries.load(), 2u);

    // A later start reads the list and walks nothing.
    dsl::LibraryIndex again;
    dsl::StartupProgress later;
    dsl::loadIndexAtStartup(again, t.root(), clock(), &later);
    EXPECT_EQ(later.walk.files.load(), 0u);
    EXPECT_EQ(later.files.load(), 4u);
    EXPECT_EQ(later.entries.load(), 2u);
}

TEST_F(StartupTest, LaterStartReadsTheListAndTheWrittenPattern)
{
    t.write("a.pdf", "");
    start();
    t.write("neu.pdf", "");  // added after the list was made: not found until Refresh
    dsl::LibraryIndex second;
    dsl::loadIndexAtStartup(second, t.root(), clock());
    EXPECT_EQ(pathLines(second.FileList),
              (std::vector<std::string>{t.path("a.pdf"), t.path("datasheet_config.ini")}));
    EXPECT_EQ(second.ExcludePattern, "(_k\\.ini$)|(~$)");
    EXPECT_TRUE(second.ExcludeExpr.matches("/a/b.pdf~"));
    EXPECT_EQ(stat(config::kLastStart), "Zeit 3");
    EXPECT_EQ(stat(config::kLastRefresh), "Zeit 2");  // not written without a walk
}

TEST_F(StartupTest, ExcludeSectionWithOtherKeysGetsNoPattern)
{
    t.write("datasheet_config.ini", "[exclude]\r\nNotiz=eigene\r\n");
    writeList({});
    start();
    EXPECT_EQ(cfg(config::kExclude, config::kPattern), kNone);
    EXPECT_EQ(index.ExcludePattern, "_k\\.ini$");

    // An Exclude section without keys is one to write into.
    t.write("datasheet_config.ini", "[Exclude]\r\n; nur ein Kommentar\r\n");
    dsl::LibraryIndex second;
    dsl::loadIndexAtStartup(second, t.root(), clock());
    EXPECT_EQ(cfg(config::kExclude, config::kPattern), "(_k\\.ini$)|(~$)");
    EXPECT_EQ(second.ExcludePattern, "_k\\.ini$");
}

TEST_F(StartupTest, LoadsEveryListedComponentIniInListOrder)
{
    const std::string ini = t.write("Teile/opamp_k.ini", "[TL072]\r\npdf=tl072.pdf\r\n[NE5532]\r\n");
    const std::string upper = t.write("TEILE/OPAMP_K.INI", "[OP07]\r\n");
    t.write("Teile/readme_k.ini.bak", "[NICHT]\r\n");
    writeList({t.path("Teile/geloescht_k.ini"),  // deleted since: no entries, still counted
               ini,
               t.path("Teile/readme_k.ini.bak"),
               upper,
               "",
               ini});  // listed twice: loaded twice
    const dsl::StartupCounts counts = start();
    EXPECT_EQ(counts.iniFiles, 4);
    EXPECT_EQ(
        bauteile(),
        (std::vector<std::string>{
            "TL072 @ " + ini, "NE5532 @ " + ini, "OP07 @ " + upper, "TL072 @ " + ini, "NE5532 @ " + ini}));
    EXPECT_EQ(stat(config::kFilesInFileList), "6");
    EXPECT_EQ(stat(config::kIniFiles), "4");
    EXPECT_EQ(stat(config::kEntriesInIniFiles), "5");
    EXPECT_EQ(stat(config::kPdfInIniFiles), "2");
    EXPECT_EQ(stat(config::kPinoutInIniFiles), "0");
    EXPECT_EQ(stat(config::kLastRefresh), kNone);
}

// Fault seen: a configuration that could not be written (a full disk, a file of another user)
// stopped the start at its first write; the window then showed one box and every search was
// empty. The start goes on read-only, as in a folder the user may not write.
TEST_F(StartupTest, AConfigurationThatCannotBeWrittenLoadsTheLibraryReadOnly)
{
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
    };

    const std::string cfg = t.path("datasheet_config.ini");
    const Case cases[] = {
        {"a folder in its place",
         [&] {
             t.mkdir("datasheet_config.ini");
         }},
        {"every write of it fails",
         [&] {
             t.write("datasheet_config.ini", "[Statistic]\r\nLastStart=alt\r\n");
             dsl::testing::setWriteFault([cfg](const std::string& path, dsl::testing::WriteStage) {
                 return path == cfg;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const dsl::test::WriteFaultGuard guard;
        std::filesystem::remove_all(cfg);
        std::filesystem::remove(t.path("filelist.txt"));
        t.write("a_k.ini", "[A]\r\ndescr=eins\r\n");
        t.write("b.pdf", "");
        c.prepare();
        dsl::LibraryIndex loaded;
        const dsl::StartupCounts counts = dsl::loadIndexAtStartup(loaded, t.root(), clock());
        EXPECT_TRUE(counts.readOnly);
        EXPECT_EQ(counts.writeFailure, "nach " + cfg + " kann nicht geschrieben werden");
        EXPECT_EQ(dsl::readOnlyMessage(counts, t.root()),
                  "nach " + cfg
                      + " kann nicht geschrieben werden; die Bibliothek wird nur gelesen: Bearbeiten und "
                        "Refresh sind nicht möglich.");
        // Walked, not saved; loaded and searchable.
        EXPECT_FALSE(std::filesystem::exists(t.path("filelist.txt")));
        ASSERT_EQ(loaded.Entries.size(), 1u);
        EXPECT_EQ(loaded.Entries[0]->Descr(), "eins");
        EXPECT_EQ(loaded.FileNames.size(), loaded.FileList.size());
        EXPECT_FALSE(loaded.ExcludeExpr.compileFailed());
        EXPECT_TRUE(loaded.ExcludeExpr.matches("a_k.ini"));
    }
}

// The same on a real file system filled to its last byte.
TEST_F(StartupTest, AFullDiskLoadsTheLibraryReadOnly)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const std::string folder = t.mkdir("klein");
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    }
    const auto unmount = [&] {
        ::umount2(folder.c_str(), MNT_DETACH);
    };
    {
        std::ofstream(folder + "regler_k.ini") << "[LM317]\r\ndescr=einstellbar\r\n";
        std::ofstream(folder + "datasheet_config.ini") << "[Form]\r\nwidth=800\r\n";
        std::ofstream fill(folder + "voll.bin");
        const std::string block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
        }
    }
    dsl::StartupCounts counts;
    try {
        counts = dsl::loadIndexAtStartup(index, folder, clock());
    } catch (const std::exception& e) {
        unmount();
        FAIL() << e.what();
    }
    EXPECT_TRUE(counts.readOnly);
    EXPECT_EQ(counts.writeFailure, "nach " + folder + "datasheet_config.ini kann nicht geschrieben werden");
    EXPECT_EQ(index.Entries.size(), 1u);
    EXPECT_EQ(readFile(folder + "datasheet_config.ini"), "[Form]\r\nwidth=800\r\n");
    unmount();
}

TEST_F(StartupTest, UnreadableFileListStopsAtTheList)
{
    ASSERT_EQ(::mkfifo(t.path("filelist.txt").c_str(), 0644), 0);
    EXPECT_EQ(failingStart(), "Datei " + t.path("filelist.txt") + " kann nicht geöffnet werden");
    EXPECT_EQ(stat(config::kLastStart), "Zeit 1");
    EXPECT_EQ(stat(config::kFilesInFileList), kNone);
    EXPECT_TRUE(index.FileList.empty());
}

TEST_F(StartupTest, FileListThatCannotBeCreatedKeepsTheWalkButNoLastRefresh)
{
    // A folder named filelist.txt is no file list: the tree is walked, saving fails, and the
    // rest of the start is read-only with the walked list.
    t.mkdir("filelist.txt");
    t.write("a.pdf", "");
    const dsl::StartupCounts counts = start();
    EXPECT_TRUE(counts.readOnly);
    EXPECT_EQ(counts.writeFailure, "Datei " + t.path("filelist.txt") + " kann nicht erstellt werden");
    EXPECT_EQ(pathLines(index.FileList),
              (std::vector<std::string>{t.path("a.pdf"), t.path("datasheet_config.ini")}));
    EXPECT_EQ(index.FileNames.size(), 2u);
    EXPECT_EQ(stat(config::kLastRefresh), kNone);
    EXPECT_EQ(stat(config::kFilesInFileList), kNone);
}

// Fault seen: one INI file that could not be opened stopped the start-up, so the entries of all
// later files, the statistics and the exclusion pattern were missing for the whole run.
TEST_F(StartupTest, UnreadableIniIsListedAndEveryOtherFileLoads)
{
    const std::string a = t.write("a_k.ini", "[A]\r\npdf=a.pdf\r\n");
    const std::string b = t.path("b_k.ini");
    ASSERT_EQ(::mkfifo(b.c_str(), 0644), 0);
    const std::string c = t.write("c_k.ini", "[C]\r\n");
    writeList({a, b, c});
    const dsl::StartupCounts counts = start();
    EXPECT_EQ(counts.unreadableIniFiles, (std::vector<std::string>{b}));
    EXPECT_EQ(bauteile(), (std::vector<std::string>{"A @ " + a, "C @ " + c}));
    EXPECT_EQ(index.PdfCount, 1);
    EXPECT_EQ(stat(config::kIniFiles), "3");
    EXPECT_EQ(stat(config::kEntriesInIniFiles), "2");
    EXPECT_FALSE(index.ExcludeExpr.matches("x.pdf"));
    EXPECT_TRUE(index.ExcludeExpr.matches("c_k.ini"));
}

TEST(UnreadableIniMessage, CountsAndNamesTheFirstFive)
{
    EXPECT_EQ(dsl::unreadableIniMessage({}), "");
    EXPECT_EQ(dsl::unreadableIniMessage({"/b/x_k.ini"}),
              "Eine Komponentendatei kann nicht gelesen werden; ihre Einträge fehlen:\n/b/x_k.ini");
    EXPECT_EQ(dsl::unreadableIniMessage({"/1_k.ini", "/2_k.ini"}),
              "2 Komponentendateien können nicht gelesen werden; ihre Einträge fehlen:\n/1_k.ini\n/2_k.ini");
    EXPECT_EQ(dsl::unreadableIniMessage({"/1", "/2", "/3", "/4", "/5", "/6", "/7"}),
              "7 Komponentendateien können nicht gelesen werden; ihre Einträge fehlen:\n/1\n/2\n/3\n/4\n/5\n"
              "und 2 weitere.");
}

// Fault seen: a copied library's filelist.txt still named the original folder, so the copy showed
// the original's files and entries, and an edit in the copy was written into the original.
TEST_F(StartupTest, ListOfAnotherFolderIsWalkedAnew)
{
    TempTree original;
    const std::string theirs = original.write("Regler/alt_k.ini", "[ALT]\r\n");
    const std::string ours = t.write("Regler/neu_k.ini", "[NEU]\r\n");

    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
    };

    const Case cases[] = {
        {"the original folder's absolute paths", {theirs, original.path("Regler/lm317.pdf")}},
        {"paths of the other system", {"C:\\Daten\\Regler\\alt_k.ini", "C:\\Daten\\lm317.pdf"}},
        {"a path relative to the working folder", {ours, "alt_k.ini"}},
        {"one line of another folder among ours", {ours, theirs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeList(c.lines);
        dsl::LibraryIndex fresh;
        const dsl::StartupCounts counts = dsl::loadIndexAtStartup(fresh, t.root(), clock());
        EXPECT_TRUE(counts.fileListRewalked);
        EXPECT_EQ(counts.iniFiles, 1);
        ASSERT_EQ(fresh.Entries.size(), 1u);
        EXPECT_EQ(fresh.Entries[0]->Bauteil(), "NEU");
        EXPECT_EQ(readFile(t.path("filelist.txt")),
                  t.path("Regler/neu_k.ini") + "\r\n" + t.path("datasheet_config.ini") + "\r\n"
                      + t.path("filelist.txt") + "\r\n");
        EXPECT_EQ(stat(config::kLastRefresh), "Zeit " + std::to_string(ticks));
    }
}

TEST_F(StartupTest, ListOfThisFolderIsKeptAlsoThroughALink)
{
    const std::string ours = t.write("Bibliothek/Regler/neu_k.ini", "[NEU]\r\n");
    ASSERT_EQ(::symlink(t.path("Bibliothek").c_str(), t.path("Verweis").c_str()), 0);
    // Lines of the real folder, a deleted subfolder and an empty line, opened through the link.
    const std::string list = ours + "\r\n" + t.path("Bibliothek/weg/alt.pdf") + "\r\n\r\n";
    t.write("Bibliothek/filelist.txt", list);
    const dsl::StartupCounts counts = dsl::loadIndexAtStartup(index, t.path("Verweis/"), clock());
    EXPECT_FALSE(counts.fileListRewalked);
    EXPECT_EQ(readFile(t.path("Bibliothek/filelist.txt")), list);
    EXPECT_EQ(index.FileList.size(), 3u);
    EXPECT_EQ(index.Entries.size(), 1u);
    EXPECT_EQ(stat(config::kLastRefresh), kNone);
}

// Runs `body` in a child process as a user who may not write the test's folder, and returns what
// it printed; nullopt (with `why`) where no such user can be had. As root, permission bits do
// not stop writes, so the child drops to the unprivileged "nobody" user.
std::optional<std::string>
runWithoutWriteRights(const std::string& folder, const std::function<std::string()>& body, std::string& why)
{
    const bool root = ::geteuid() == 0;
    if (::chmod(folder.c_str(), 0555) != 0) {
        why = "chmod failed";
        return std::nullopt;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        constexpr uid_t kNobody = 65534;
        std::string out;
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            out = "!setuid";
        } else if (::access(folder.c_str(), W_OK) == 0) {
            out = "!writable";
        } else {
            out = body();
        }
        const ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(folder.c_str(), 0755);
    if (out == "!setuid" || out == "!writable") {
        why = out == "!setuid" ? "cannot drop the rights of root here"
                               : "the folder stays writable (root without setuid)";
        return std::nullopt;
    }
    return out;
}

// Fault seen: in a folder the user may not write (a share, a medium) the first write at start-up
// failed, and nothing was loaded: every search stayed empty.
TEST_F(StartupTest, ReadOnlyLibraryLoadsWithoutWriting)
{
    const std::string ini = t.write("Regler/lm_k.ini", "[LM317]\r\npdf=lm317.pdf\r\n");
    t.write("Regler/lm317.pdf", "");
    // The folder and its files must be readable by the other user.
    ASSERT_EQ(::chmod(t.mkdir("Regler").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
    for (const bool withList : {false, true}) {
        SCOPED_TRACE(withList ? "with filelist.txt" : "without filelist.txt");
        if (withList) {
            writeList({ini, t.path("Regler/lm317.pdf")});
            ASSERT_EQ(::chmod(t.path("filelist.txt").c_str(), 0644), 0);
        }
        std::string why;
        const std::optional<std::string> out = runWithoutWriteRights(
            t.root(),
            [&] {
                dsl::LibraryIndex fresh;
                try {
                    const dsl::StartupCounts counts = dsl::loadIndexAtStartup(fresh, t.root(), clock());
                    std::string r = counts.readOnly ? "nur lesen" : "schreibbar";
                    r += " " + std::to_string(fresh.FileList.size());
                    for (const auto& e : fresh.Entries) {
                        r += " " + e->Bauteil();
                    }
                    r += fresh.ExcludeExpr.matches("lm_k.ini") ? " ausgeschlossen" : " nicht ausgeschlossen";
                    return r;
                } catch (const std::exception& e) {
                    return std::string("Fehler: ") + e.what();
                }
            },
            why);
        if (!out) {
            GTEST_SKIP() << why;
        }
        EXPECT_EQ(*out, "nur lesen 2 LM317 ausgeschlossen");
        EXPECT_EQ(dsl::test::folderEntries(t.root()),
                  withList ? (std::vector<std::string>{"Regler", "filelist.txt"})
                           : (std::vector<std::string>{"Regler"}));
    }
    EXPECT_EQ(
        dsl::readOnlyMessage(t.root()),
        "Der Ordner " + t.root().substr(0, t.root().size() - 1)
            + " ist schreibgeschützt. Die Bibliothek wird nur gelesen: Bearbeiten und Refresh sind nicht "
              "möglich.");
}

// Fault seen: a library folder that had gone gave a chain of write errors about files in it.
TEST_F(StartupTest, MissingFolderSaysSoAndWritesNothing)
{
    const std::string gone = t.path("weg/");
    try {
        dsl::loadIndexAtStartup(index, gone, clock());
        ADD_FAILURE() << "no error";
    } catch (const dsl::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Der Ordner " + t.path("weg") + " existiert nicht.");
    }
    EXPECT_EQ(dsl::test::folderEntries(t.root()), (std::vector<std::string>{}));
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(index.FileList.empty());
}

TEST_F(StartupTest, PatternThatDoesNotCompileRaisesAfterTheStatistics)
{
    for (const char* pattern : {"(_k\\.ini$", ""}) {
        SCOPED_TRACE(pattern);
        t.write("datasheet_config.ini", std::string("[Exclude]\r\nPattern=") + pattern + "\r\n");
        writeList({});
        dsl::LibraryIndex fresh;
        std::string message;
        try {
            dsl::loadIndexAtStartup(fresh, t.root(), clock());
            ADD_FAILURE() << "no error";
        } catch (const dsl::Error& e) {
            message = e.what();
        }
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(fresh.ExcludePattern, pattern);
        EXPECT_EQ(stat(config::kPinoutInIniFiles), "0");
        // Every later test against it raises the same error again.
        for (int i = 0; i < 2; ++i) {
            try {
                (void)fresh.ExcludeExpr.matches("a.pdf");
                ADD_FAILURE() << "no error at test " << i;
            } catch (const dsl::Error& e) {
                EXPECT_EQ(std::string(e.what()), message);
            }
        }
    }
}

// Fault seen: a name holding a line break was written raw into filelist.txt; the next start split
// it, and its tail "relative_k.ini" was loaded from (and edited in) the working folder.
TEST_F(StartupTest, NamesWithLineBreaksAreLeftOutAndRelativeLinesNeverRead)
{
    const TempTree elsewhere;
    elsewhere.write("relative_k.ini", "[FREMD]\r\nDescr=aus dem Arbeitsordner\r\n");
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    const std::string oldCwd(cwd);
    std::free(cwd);
    ASSERT_EQ(::chdir(elsewhere.root().c_str()), 0);

    t.write("a.pdf", "");
    t.write("x\nrelative_k.ini", "[X]\r\n");
    t.write("neu\rordner/innen_k.ini", "[INNEN]\r\n");
    const dsl::StartupCounts counts = start();
    EXPECT_EQ(counts.lineBreakNames, 2u);
    EXPECT_EQ(dsl::lineBreakNamesMessage(counts.lineBreakNames),
              "2 Datei- und Ordnernamen enthalten einen Zeilenumbruch und fehlen in der Dateiliste; bitte "
              "umbenennen.");
    EXPECT_EQ(readFile(t.path("filelist.txt")),
              t.path("a.pdf") + "\r\n" + t.path("datasheet_config.ini") + "\r\n");
    EXPECT_TRUE(index.Entries.empty());

    // A list holding a relative line (as an older version wrote it) loads nothing from the
    // working folder.
    writeList({t.path("a.pdf"), "relative_k.ini"});
    dsl::LibraryIndex second;
    const dsl::StartupCounts again = dsl::loadIndexAtStartup(second, t.root(), clock());
    EXPECT_TRUE(second.Entries.empty());
    for (std::size_t i = 0; i < second.FileList.size(); ++i) {
        EXPECT_EQ(second.FileList.path(i).front(), '/') << second.FileList.path(i);
    }
    EXPECT_EQ(again.lineBreakNames, 2u);
    EXPECT_EQ(readFile(elsewhere.path("relative_k.ini")), "[FREMD]\r\nDescr=aus dem Arbeitsordner\r\n");
    ASSERT_EQ(::chdir(oldCwd.c_str()), 0);
}

// Fault seen: a save killed half-way left its full-sized temporary file ".name_k.ini.XXXXXX" for
// good, and Refresh and the searches listed it as a file of the library.
TEST_F(StartupTest, KilledSaveLeavesNothingTheWalkListsAndTheNextStartRemovesIt)
{
    const std::string ini = t.write("Regler/datenblatt_k.ini", "[LM317]\r\nDescr=alt\r\n");
    start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        dsl::testing::setWriteFault([](const std::string&, dsl::testing::WriteStage s) {
            if (s == dsl::testing::WriteStage::Rename) {
                ::_exit(9);  // killed between the flush and the rename
            }
            return false;
        });
        dsl::IniProfile(ini, nullptr, dsl::IniDialect::ComponentIni)
            .writeString("LM317", "Descr", std::string(100000, 'n'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    const std::string side = t.path("Regler/" + dsl::sideFileName("datenblatt_k.ini"));
    ASSERT_TRUE(dsl::isFile(side));

    // A walk passes the side file over.
    dsl::PathList walked;
    dsl::ScanDir(t.root(), "*", walked);
    for (const std::string& p : pathLines(walked)) {
        EXPECT_EQ(p.find(".~dsl-"), std::string::npos) << p;
    }
    // The next start removes it; the file is as it was.
    dsl::LibraryIndex second;
    dsl::loadIndexAtStartup(second, t.root(), clock());
    EXPECT_FALSE(dsl::isFile(side));
    EXPECT_EQ(readFile(ini), "[LM317]\r\nDescr=alt\r\n");
    ASSERT_EQ(second.Entries.size(), 1u);
    EXPECT_EQ(second.Entries[0]->Descr(), "alt");
}

// Running out of memory while loading: filelist.txt stops the start with a German message that
// names the file; a component INI file costs only its own entries.
TEST_F(StartupTest, LoadersOutOfMemoryNameTheFileInGerman)
{
    const dsl::test::ReadAllocationFaultGuard guard;
    const std::string a = t.write("a_k.ini", "[A]\r\n");
    const std::string b = t.write("b_k.ini", "[B]\r\n");
    writeList({a, b});
    dsl::testing::setReadAllocationFault([&](const std::string& path) {
        return path == a;
    });
    const dsl::StartupCounts counts = start();
    EXPECT_EQ(counts.unreadableIniFiles, (std::vector<std::string>{a}));
    EXPECT_EQ(bauteile(), (std::vector<std::string>{"B @ " + b}));

    dsl::testing::setReadAllocationFault([&](const std::string& path) {
        return path == t.path("filelist.txt");
    });
    dsl::LibraryIndex second;
    try {
        dsl::loadIndexAtStartup(second, t.root(), clock());
        ADD_FAILURE() << "no error";
    } catch (const dsl::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Zu wenig Arbeitsspeicher, um die Datei " + t.path("filelist.txt") + " zu lesen");
    }
    EXPECT_TRUE(second.Entries.empty());
}

}  // namespace
