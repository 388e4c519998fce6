#include "index/walk.h"

#include "index/config.h"
#include "index/filelist.h"
#include "index/library_index.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "platform/text.h"
#include "support/path_lines.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using dsl::PathList;
using dsl::test::pathLines;
using dsl::test::readFile;
using dsl::test::TempTree;

// Starts from an empty list and uses the mask "*", so the result is this walk alone, unfiltered.
std::vector<std::string> walk(const std::string& root, unsigned readers = dsl::defaultWalkReaders())
{
    PathList list;
    dsl::scanDirWithReaders(root, "*", list, readers);
    return pathLines(list);
}

// Everything after `root`, so expectations stay short.
std::vector<std::string> relative(const std::vector<std::string>& paths, const std::string& root)
{
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A path outside `root` is reported and still cut.
        EXPECT_EQ(p.substr(0, root.size()), root);
        out.push_back(p.substr(root.size()));
    }
    return out;
}

// A relative `target` is resolved from the folder holding the link, not from the working folder. A
// failed ASSERT leaves only this helper; the calling test runs on.
void symlinkOrFail(const std::string& target, const std::string& link)
{
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

TEST(ScanDir, ListsDepthFirstInByteOrderKeepingTheRealCase)
{
    TempTree t;
    t.write("Data/LM317.PDF", "");
    // In UTF-8 "Ä" begins with byte 0xC3, above every ASCII letter, so this file comes after
    // "b.pdf".
    t.write("Daten/ÄRA.PDF", "");
    t.write("Daten/b.pdf", "");
    t.write("a b/x", "");
    t.write("a/y", "");
    t.write("a-z", "");
    t.write("Z.txt", "");
    // Folders without files leave no line in the list.
    t.mkdir("leer/auch leer");
    // "a" sorts before "a b" and "a-z" although "a/" would sort after "a b" as text: a subfolder's
    // files come right where its name comes. Capitals (0x41-0x5A) sort before small letters.
    EXPECT_EQ(relative(walk(t.root()), t.root()),
              (std::vector<std::string>{
                  "Data/LM317.PDF", "Daten/b.pdf", "Daten/ÄRA.PDF", "Z.txt", "a/y", "a b/x", "a-z"}));
}

TEST(ScanDir, IncludesHiddenFilesAndFolders)
{
    TempTree t;
    t.write(".hidden", "");
    t.write(".git/config", "");
    // Three dots are an ordinary file name; only "." and ".." themselves may be skipped.
    t.write("...", "");
    t.write("visible", "");
    EXPECT_EQ(relative(walk(t.root()), t.root()),
              (std::vector<std::string>{"...", ".git/config", ".hidden", "visible"}));
}

TEST(ScanDir, MissingFolderAddsNothingAndExistingLinesStay)
{
    TempTree t;
    PathList list;
    list.push_back("schon da");
    dsl::ScanDir(t.path("fehlt/"), "*", list);
    dsl::ScanDir(t.write("datei", "") + "/", "*", list);  // a file is no folder
    EXPECT_EQ(pathLines(list), (std::vector<std::string>{"schon da"}));
}

TEST(ScanDir, AppendsBehindLinesAlreadyInTheList)
{
    TempTree t;
    t.write("x", "");
    PathList list;
    list.push_back("vorher");
    dsl::ScanDir(t.root(), "*", list);
    EXPECT_EQ(pathLines(list), (std::vector<std::string>{"vorher", t.path("x")}));
    // Index 1 is the walked file, behind "vorher". The name is the part after the last slash,
    // while the lower-case form covers the whole path.
    EXPECT_EQ(list.fileName(1), "x");
    EXPECT_EQ(list.lower(1), dsl::toLowerAscii(t.path("x")));
}

TEST(ScanDir, MaskAppliesToFilesAndToSubfolderNames)
{
    TempTree t;
    t.write("a.pdf", "");
    t.write("b.txt", "");
    t.write("sub/c.pdf", "");
    t.write("x.pdf/d.pdf", "");
    PathList list;
    dsl::ScanDir(t.root(), "*.pdf", list);
    // "sub" does not match the mask, so "sub/c.pdf" is missing although its own name matches;
    // "x.pdf" matches and is entered.
    EXPECT_EQ(relative(pathLines(list), t.root()), (std::vector<std::string>{"a.pdf", "x.pdf/d.pdf"}));
}

TEST(ScanDir, FollowsLinksButWalksNoFolderTwice)
{
    // Fault guarded against: a link back up the tree made a recursive walk loop until the stack
    // overflowed or the path grew too long.
    TempTree t;
    t.write("a/x", "");
    t.write("b/y", "");
    symlinkOrFail("..", t.path("a/up"));           // back to the root, walked already
    symlinkOrFail(".", t.path("b/self"));          // the folder itself
    symlinkOrFail(t.path("b"), t.path("c-link"));  // b again, after b
    symlinkOrFail("a/x", t.path("datei-link"));    // a link to a file is a file
    symlinkOrFail("nirgends", t.path("tot"));      // a link to nothing is listed as it is
    // Only folders are kept from appearing twice: "datei-link" is listed even though its target is
    // already there as "a/x".
    EXPECT_EQ(relative(walk(t.root()), t.root()),
              (std::vector<std::string>{"a/x", "b/y", "datei-link", "tot"}));
}

// Fault seen: a link to "/" in a category folder of a shared library listed 2.5 million files of
// the machine and every foreign component INI file on it.
TEST(ScanDir, LinksThatLeadOutOfTheTreeAreNeitherListedNorWalked)
{
    TempTree outside;
    outside.write("fremd/geheim_k.ini", "[FREMD]\r\n");
    TempTree t;
    t.write("Regler/lm317.pdf", "");
    t.write("Timer/ne555.pdf", "");
    symlinkOrFail("/", t.path("Regler/wurzel"));
    symlinkOrFail(outside.path("fremd"), t.path("Regler/fremd"));
    symlinkOrFail(outside.path("fremd/geheim_k.ini"), t.path("Timer/geheim_k.ini"));
    symlinkOrFail("../../../../../../../../../etc/passwd", t.path("Timer/passwd"));
    // Inside the tree, links are followed as ever, and a link that points nowhere is a file.
    symlinkOrFail("../Timer", t.path("Regler/timer-link"));
    symlinkOrFail("lm317.pdf", t.path("Regler/datenblatt.pdf"));
    symlinkOrFail("nirgends", t.path("Regler/tot"));
    for (const unsigned readers : {1u, 4u}) {
        SCOPED_TRACE(readers);
        PathList list;
        std::vector<std::string> left;
        dsl::scanDirWithReaders(t.root(), "*", list, readers, nullptr, &left);
        EXPECT_EQ(
            relative(pathLines(list), t.root()),
            (std::vector<std::string>{
                "Regler/datenblatt.pdf", "Regler/lm317.pdf", "Regler/timer-link/ne555.pdf", "Regler/tot"}));
        EXPECT_EQ(left,
                  (std::vector<std::string>{t.path("Regler/fremd"),
                                            t.path("Regler/wurzel"),
                                            t.path("Timer/geheim_k.ini"),
                                            t.path("Timer/passwd")}));
    }
    EXPECT_EQ(dsl::outsideLinksMessage({t.path("Regler/wurzel")}),
              "Eine symbolische Verknüpfung führt aus der Bibliothek hinaus; sie wird nicht durchsucht:\n"
                  + t.path("Regler/wurzel"));
    // A library reached through a link of its own is walked as ever.
    TempTree above;
    symlinkOrFail(t.path(""), above.path("bibliothek"));
    EXPECT_EQ(walk(above.path("bibliothek/")).size(), 4u);
}

TEST(ScanDir, FirstPlaceOfAFolderInWalkOrderWinsWhateverTheReaders)
{
    TempTree t;
    t.write("real/x", "");
    t.write("real/sub/y", "");
    symlinkOrFail("real", t.path("0-link"));  // sorts before "real": the files appear under it
    symlinkOrFail("../real/sub", t.path("real/0-sub"));
    // "0-link" is entered first and claims the folder "real". Inside it "0-sub" sorts before "sub"
    // and claims that folder, so the later names "sub" and "real" add nothing.
    const std::vector<std::string> expected{"0-link/0-sub/y", "0-link/x"};
    for (unsigned readers : {1u, 2u, 8u}) {
        SCOPED_TRACE(readers);
        EXPECT_EQ(relative(walk(t.root(), readers), t.root()), expected);
    }
}

// The walk as a plain recursive procedure: names sorted by bytes, links followed, a set of the
// folders entered. The parallel walk must give exactly its list.
void referenceWalk(const std::string& folder,
                   std::set<std::pair<dev_t, ino_t>>& entered,
                   std::vector<std::string>& out)
{
    // `folder` must end in a slash, since names are appended directly. A folder that cannot be
    // opened adds nothing.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") {
            names.push_back(n);
        }
    }
    ::closedir(dir);
    // std::string compares its characters as unsigned bytes, so UTF-8 names sort after ASCII ones.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string path = folder + n;

        struct stat st
        {};

        // stat follows links, so a linked folder counts as a folder. For a dead link it fails, and
        // the link is listed like a file.
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // Device and inode identify a folder whatever path led to it. The insert succeeds only
            // the first time, which ends cycles.
            if (entered.insert({st.st_dev, st.st_ino}).second) {
                referenceWalk(path + "/", entered, out);
            }
        } else {
            out.push_back(path);
        }
    }
}

// The window shows the count while it walks and stops the walk when it closes.
TEST(ScanDir, ControlCountsTheFilesAndAStoppedWalkListsNothing)
{
    TempTree t;
    t.write("a/x.pdf", "");
    t.write("a/b/y.pdf", "");
    t.write("a/b/c/z.pdf", "");
    t.write("top.pdf", "");
    t.mkdir("empty");
    for (const unsigned readers : {1u, 4u}) {
        dsl::WalkControl control;
        PathList list;
        dsl::scanDirWithReaders(t.root(), "*", list, readers, &control);
        EXPECT_EQ(pathLines(list), walk(t.root(), readers)) << readers;
        EXPECT_EQ(control.files.load(), 4u) << readers;

        dsl::WalkControl stopped;
        stopped.stop = true;
        PathList none;
        dsl::scanDirWithReaders(t.root(), "*", none, readers, &stopped);
        EXPECT_EQ(none.size(), 0u) << readers;
        EXPECT_EQ(stopped.files.load(), 0u) << readers;
    }
}

TEST(ScanDir, ParallelWalkEqualsTheRecursiveWalkOnARandomTree)
{
    TempTree t;
    // The fixed seed gives the same tree on each run of a build, so a failure can be repeated.
    std::mt19937 rng(4711);
    const std::vector<std::string> pieces{
        "a", "A", "a b", "a-b", "a.b", "Ä", "ä", "z", ".h", "_k.ini", "LM317", "x~"};
    // Paths relative to the root, each ending in a slash; the empty string is the root itself.
    std::vector<std::string> folders{""};
    for (int i = 0; i < 400; ++i) {
        const std::string parent = folders[rng() % folders.size()];
        const std::string name = pieces[rng() % pieces.size()] + std::to_string(rng() % 5);

        struct stat st
        {};

        // lstat looks at the name itself instead of following a link, so existing links count as
        // taken too.
        if (::lstat(t.path(parent + name).c_str(), &st) == 0) {
            continue;  // that name is taken
        }
        // About a third of the draws make folders, a sixth links and half files.
        switch (rng() % 6) {
        case 0:
        case 1:
            t.mkdir(parent + name);
            folders.push_back(parent + name + "/");
            break;
        // The link is not added to `folders`, so later entries are created under real folders
        // only.
        case 2: {
            // A link to a random folder of the tree: sideways, up, or to itself.
            symlinkOrFail(t.path(folders[rng() % folders.size()]), t.path(parent + name));
            break;
        }
        default:
            t.write(parent + name, "");
        }
    }
    std::set<std::pair<dev_t, ino_t>> entered;

    struct stat rootSt
    {};

    ASSERT_EQ(::stat(t.root().c_str(), &rootSt), 0);
    // The reference walk records only subfolders, so the root must be entered beforehand;
    // otherwise a link to it would be walked again.
    entered.insert({rootSt.st_dev, rootSt.st_ino});
    std::vector<std::string> expected;
    referenceWalk(t.root(), entered, expected);
    // Keeps the comparison from passing on two nearly empty lists.
    ASSERT_GT(expected.size(), 100u);
    for (unsigned readers : {1u, 3u, 16u}) {
        SCOPED_TRACE(readers);
        EXPECT_EQ(walk(t.root(), readers), expected);
    }
}

class RefreshTest : public ::testing::Test
{
protected:
    RefreshTest()
    {
        index.AppDir = t.root();
        index.FilelistPath = t.path("filelist.txt");
        index.Config = std::make_unique<dsl::IniProfile>(t.path("datasheet_config.ini"), index.collator);
        // These paths lie outside the tree, so a walk cannot find them and old lines are easy to
        // tell from new ones.
        index.FileList.push_back("/alt/eins.pdf");
        index.FileList.push_back("/alt/Zwei.pdf");
        // The names are derived from the list, so they must be rebuilt after lines are added
        // directly.
        index.FileNames.rebuildFromList();
        t.write("Regler/LM317.pdf", "");
    }

    std::string lastRefresh() const
    {
        return index.Config->readString(dsl::config::kStatistic, dsl::config::kLastRefresh, "(keiner)");
    }

    TempTree t;
    dsl::LibraryIndex index;
};

TEST_F(RefreshTest, ReplacesTheListSavesItAndRecordsTheTime)
{
    const std::uint64_t before = index.changeCount;
    dsl::refreshFileList(index, [] {
        return std::string("22.12.2026 10:11:12");
    });
    // Neither filelist.txt nor the configuration is listed, because the walk runs before either is
    // written.
    EXPECT_EQ(pathLines(index.FileList), (std::vector<std::string>{t.path("Regler/LM317.pdf")}));
    ASSERT_EQ(index.FileNames.size(), 1u);
    EXPECT_EQ(index.FileNames.name(0), "LM317.pdf");
    EXPECT_EQ(index.FileNames.lower(0), "lm317.pdf");
    EXPECT_EQ(readFile(t.path("filelist.txt")), t.path("Regler/LM317.pdf") + "\r\n");
    EXPECT_EQ(lastRefresh(), "22.12.2026 10:11:12");
    EXPECT_GT(index.changeCount, before);

    // A second Refresh lists the files the first one wrote.
    dsl::refreshFileList(index, [] {
        return std::string("später");
    });
    EXPECT_EQ(pathLines(index.FileList),
              (std::vector<std::string>{
                  t.path("Regler/LM317.pdf"), t.path("datasheet_config.ini"), t.path("filelist.txt")}));
    EXPECT_EQ(index.FileNames.size(), 3u);
}

TEST_F(RefreshTest, FailedSaveLeavesListNamesAndLastRefreshAsTheyWere)
{
    // A known earlier time shows whether the failed refresh overwrites it.
    index.Config->writeString(dsl::config::kStatistic, dsl::config::kLastRefresh, "gestern");
    t.mkdir("filelist.txt");  // a folder where the list should go
    const std::uint64_t before = index.changeCount;
    try {
        dsl::refreshFileList(index, [] {
            return std::string("heute");
        });
        FAIL() << "no error";
    } catch (const dsl::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Datei " + t.path("filelist.txt") + " kann nicht erstellt werden");
    }
    // The old list survives only if saving comes before the list in memory is replaced.
    EXPECT_EQ(pathLines(index.FileList), (std::vector<std::string>{"/alt/eins.pdf", "/alt/Zwei.pdf"}));
    EXPECT_EQ(index.FileNames.size(), 2u);
    EXPECT_EQ(index.FileNames.name(1), "Zwei.pdf");
    EXPECT_EQ(lastRefresh(), "gestern");
    EXPECT_EQ(index.changeCount, before);
    // The failed save must not have removed or replaced the folder in its way.
    EXPECT_TRUE(dsl::isDirectory(t.path("filelist.txt")));
}

}  // namespace
