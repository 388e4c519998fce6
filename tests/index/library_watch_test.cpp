/*
 * Changes real temporary folders and checks that a LibraryWatch, and the changes it hands to
 * applyLibraryChanges, keep a loaded LibraryIndex in step with the disk. In most index tests an
 * index is loaded, a watch is made, the tree is changed, and settle waits for events, takes the
 * changes and applies them; a fresh walk or a fixed list gives the expected result. Others test
 * the watch alone: when it gives up inotify for the periodic walk, what it tells the user, and how
 * it reports a library that moved or vanished. The last two apply changes without a watch. Faults,
 * file system type and watch limit are set through global test hooks.
 */
#include "index/library_watch.h"

#include "index/component_ini.h"
#include "index/library_index.h"
#include "index/walk.h"
#include "platform/error.h"
#include "platform/real_path.h"
#include "support/path_lines.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using dsl::LibraryChanges;
using dsl::LibraryIndex;
using dsl::LibraryWatch;
using dsl::PathList;
using dsl::test::pathLines;
using dsl::test::TempTree;

// Puts the three test hooks back when a test ends, also when a fatal assertion returns early.
// Declare it before setting a hook. It cannot be copied, since the end of a copy would clear hooks
// that the test still uses.
struct SeamGuard
{
    SeamGuard() = default;
    SeamGuard(const SeamGuard&) = delete;
    SeamGuard& operator=(const SeamGuard&) = delete;

    ~SeamGuard()
    {
        dsl::testing::setWatchAddFault(nullptr);
        dsl::testing::setFileSystemTypeOverride(nullptr);
        dsl::testing::setUserWatchLimit(0);
    }
};

// An index of `tree` as the start-up makes it: the walk, then every component INI file loaded.
void loadIndex(LibraryIndex& index, const TempTree& tree)
{
    index.AppDir = tree.root();
    index.FilelistPath = tree.path("filelist.txt");
    dsl::scanDirWithReaders(index.AppDir, "*", index.FileList, 1);
    // The names are derived from FileList, so they are rebuilt once the walk has filled it.
    index.FileNames.rebuildFromList();
    for (std::size_t i = 0; i < index.FileList.size(); ++i) {
        // The kind of file is judged on the lower-case path, but the file is opened by its real
        // path, since file names are case-sensitive here.
        if (dsl::isComponentIniPath(index.FileList.lower(i))) {
            dsl::LoadIniFile(index, index.FileList.path(i));
        }
    }
}

// Waits for the kernel's events (they are queued by the time the call that caused them returns,
// so a short poll suffices) and applies them.
bool settle(LibraryWatch& watch, LibraryIndex& index, std::vector<std::unique_ptr<dsl::TdbEintrag>>& retired)
{
    // poll returns as soon as an event is there and gives up after 200 ms, so a step without
    // events costs that time and then applies an empty set of changes. The result is true when the
    // file list changed; a change to the entries alone gives false. Entries taken out of the index
    // move to retired.
    pollfd p{watch.fd(), POLLIN, 0};
    ::poll(&p, 1, 200);
    watch.readEvents();
    return dsl::applyLibraryChanges(index, watch.takeChanges(), retired);
}

// Uses the same scan as loadIndex, so the two lists can be compared in order as well as in
// content.
std::vector<std::string> walked(const TempTree& tree)
{
    PathList list;
    dsl::scanDirWithReaders(tree.root(), "*", list, 1);
    return pathLines(list);
}

// Keeps the order of index.Entries, so a test also sees where a reloaded entry ends up.
std::vector<std::string> bauteile(const LibraryIndex& index)
{
    std::vector<std::string> out;
    for (const auto& e : index.Entries) {
        out.push_back(e->Bauteil() + "=" + e->Descr());
    }
    return out;
}

TEST(LibraryWatch, ListFollowsTheTreeAsAFreshWalkWouldGiveIt)
{
    TempTree tree;
    tree.write("a/one.pdf", "x");
    tree.write("a/sub/two.pdf", "x");
    tree.write("b/three.pdf", "x");
    tree.write("z.pdf", "x");
    LibraryIndex index;
    loadIndex(index, tree);
    LibraryWatch watch(tree.root());
    // Fatal, because a periodic watch has no descriptor and none of the steps below would be
    // reported.
    ASSERT_EQ(watch.kind(), LibraryWatch::Kind::Inotify);
    EXPECT_TRUE(watch.message().empty());
    std::vector<std::unique_ptr<dsl::TdbEintrag>> retired;

    struct Step
    {
        const char* what;
        std::function<void()> change;
    };

    // The steps build on one another: each starts from the tree the earlier ones left, and the
    // index is never loaded afresh. Their order therefore matters.
    const std::vector<Step> steps{
        {"file created",
         [&] {
             tree.write("a/new.pdf", "x");
         }},
        {"file in a subfolder",
         [&] {
             tree.write("a/sub/deep.pdf", "x");
         }},
        {"file removed",
         [&] {
             // A fatal assertion in a lambda leaves only the lambda; the loop still goes on to
             // compare the lists.
             ASSERT_EQ(::unlink(tree.path("b/three.pdf").c_str()), 0);
         }},
        {"file renamed",
         [&] {
             ASSERT_EQ(std::rename(tree.path("z.pdf").c_str(), tree.path("a.pdf").c_str()), 0);
         }},
        {"folder with files created",
         [&] {
             // inotify does not watch subfolders by itself. Both files are there before settle
             // reads the event for "c", so the watch must look into a new folder as well as start
             // watching it.
             tree.write("c/d/e.pdf", "x");
             tree.write("c/f.pdf", "x");
         }},
        {"file in the new folder",
         [&] {
             // Shows that the nested new folder got a watch of its own in the step before.
             tree.write("c/d/later.pdf", "x");
         }},
        {"folder renamed",
         [&] {
             // An inotify watch stays with the folder and not with its name. After the move,
             // events from it must be reported under "b/moved", which the next step checks.
             ASSERT_EQ(std::rename(tree.path("a/sub").c_str(), tree.path("b/moved").c_str()), 0);
         }},
        {"file in the moved folder",
         [&] {
             tree.write("b/moved/after.pdf", "x");
         }},
        {"folder removed",
         [&] {
             // rmdir removes only an empty folder, so both files go first.
             ASSERT_EQ(::unlink(tree.path("c/d/e.pdf").c_str()), 0);
             ASSERT_EQ(::unlink(tree.path("c/d/later.pdf").c_str()), 0);
             ASSERT_EQ(::rmdir(tree.path("c/d").c_str()), 0);
         }},
        {"names the walk leaves out",
         [&] {
             // Neither name may reach the list: the walk leaves them out, and events must be
             // filtered by the same rule.
             tree.write("a/.~dsl-side", "x");
             tree.write("a/line\nbreak.pdf", "x");
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        settle(watch, index, retired);
        EXPECT_EQ(pathLines(index.FileList), walked(tree));
        // The names must grow and shrink with the list, as both are indexed by the same row.
        EXPECT_EQ(index.FileNames.size(), index.FileList.size());
    }
}

TEST(LibraryWatch, EntriesOfComponentIniFilesFollowTheirFile)
{
    TempTree tree;
    tree.write("parts/x_k.ini", "[BC547]\ndescr=NPN\npdf=bc547.pdf\n");
    LibraryIndex index;
    loadIndex(index, tree);
    ASSERT_EQ(bauteile(index), (std::vector<std::string>{"BC547=NPN"}));
    LibraryWatch watch(tree.root());
    std::vector<std::unique_ptr<dsl::TdbEintrag>> retired;

    tree.write("parts/x_k.ini", "[BC547]\ndescr=NPN klein\n[BC557]\ndescr=PNP\npinout=to92.png\n");
    settle(watch, index, retired);
    EXPECT_EQ(bauteile(index), (std::vector<std::string>{"BC547=NPN klein", "BC557=PNP"}));
    // The counts follow the entries: BC547 lost its pdf line, and BC557 brought a pinout.
    EXPECT_EQ(index.PdfCount, 0);
    EXPECT_EQ(index.PinoutCount, 1);
    EXPECT_EQ(retired.size(), 1u);  // kept alive for result lines until the search ran again

    // Saved as editors save: a new file renamed over the old one.
    tree.write("parts/x_k.ini.tmp", "[BC547]\ndescr=NPN klein\n[BC557]\ndescr=PNP neu\npinout=to92.png\n");
    // The temporary file appears and vanishes between two reads of the events, so its name must
    // not stay in the list, while the rename must count as a change of x_k.ini.
    ASSERT_EQ(std::rename(tree.path("parts/x_k.ini.tmp").c_str(), tree.path("parts/x_k.ini").c_str()), 0);
    EXPECT_FALSE(settle(watch, index, retired)) << "the list stays, only the entries change";
    EXPECT_EQ(bauteile(index), (std::vector<std::string>{"BC547=NPN klein", "BC557=PNP neu"}));
    // Restores the entries that the next write repeats exactly.
    tree.write("parts/x_k.ini", "[BC547]\ndescr=NPN klein\n[BC557]\ndescr=PNP\npinout=to92.png\n");
    settle(watch, index, retired);

    // The count is taken after the last real change, so a reload that finds equal entries must
    // leave it as it is.
    const std::uint64_t before = index.changeCount;
    tree.write("parts/x_k.ini", "[BC547]\ndescr=NPN klein\n[BC557]\ndescr=PNP\npinout=to92.png\n");
    settle(watch, index, retired);
    EXPECT_EQ(index.changeCount, before) << "a file written with the same entries changes nothing";

    tree.write("more/y_k.ini", "[LM358]\ndescr=OpAmp\n");
    EXPECT_TRUE(settle(watch, index, retired));

    // Editing appends a new INI file's path at the end; the watch then sees the file come.
    tree.write("parts/sub/datenblatt_k.ini", "[NE555]\ndescr=Timer\n");
    // Path and entries are put in by hand while the event for the new file still waits. When it is
    // applied, the path must not be added a second time, and the result is false because the list
    // already has it.
    index.FileList.push_back(tree.path("parts/sub/datenblatt_k.ini"));
    index.FileNames.rebuildFromList();
    dsl::LoadIniFile(index, tree.path("parts/sub/datenblatt_k.ini"));
    EXPECT_FALSE(settle(watch, index, retired));
    const std::vector<std::string> lines = pathLines(index.FileList);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), tree.path("parts/sub/datenblatt_k.ini")), 1);
    ASSERT_EQ(::unlink(tree.path("parts/sub/datenblatt_k.ini").c_str()), 0);
    EXPECT_TRUE(settle(watch, index, retired));
    // The entry of the deleted INI file is gone, and those of the other files keep their order.
    EXPECT_EQ(bauteile(index), (std::vector<std::string>{"BC547=NPN klein", "BC557=PNP", "LM358=OpAmp"}));

    // The list line goes together with both entries of the file; the pinout count falls to 0
    // because BC557 held the only one.
    ASSERT_EQ(::unlink(tree.path("parts/x_k.ini").c_str()), 0);
    EXPECT_TRUE(settle(watch, index, retired));
    EXPECT_EQ(bauteile(index), (std::vector<std::string>{"LM358=OpAmp"}));
    EXPECT_EQ(index.PinoutCount, 0);
}

TEST(LibraryWatch, UnreadableIniFileKeepsItsEntriesAndSaysSo)
{
    // File permissions do not stop root, so chmod could not make the file unreadable.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    TempTree tree;
    const std::string ini = tree.write("x_k.ini", "[A]\ndescr=a\n");
    LibraryIndex index;
    loadIndex(index, tree);
    LibraryWatch watch(tree.root());
    std::vector<std::unique_ptr<dsl::TdbEintrag>> retired;
    tree.write("x_k.ini", "[B]\ndescr=b\n");
    // The mode is changed after the write and before settle. The change is already queued, and the
    // read it leads to fails.
    ASSERT_EQ(::chmod(ini.c_str(), 0), 0);
    EXPECT_THROW(settle(watch, index, retired), dsl::Error);
    // The old entry must survive, so the file has to be read successfully before its entries are
    // replaced.
    EXPECT_EQ(bauteile(index), (std::vector<std::string>{"A=a"}));
    ::chmod(ini.c_str(), 0644);
}

TEST(LibraryWatch, WatchLimitTurnsToThePeriodicWalkWithAMessage)
{
    const SeamGuard guard;
    TempTree tree;
    tree.mkdir("a/b");
    tree.mkdir("c");
    int calls = 0;
    dsl::testing::setWatchAddFault([&](const std::string&) {
        // The third watch fails with ENOSPC, the error inotify gives at the user's limit; 0 means
        // no fault. The tree has four folders with its root, so the limit strikes in the middle of
        // setting up.
        return ++calls == 3 ? ENOSPC : 0;
    });
    LibraryWatch watch(tree.root(), 300);
    EXPECT_EQ(watch.kind(), LibraryWatch::Kind::Periodic);
    // poll ignores a negative descriptor, so the caller can go on polling it after the change to
    // periodic walks.
    EXPECT_EQ(watch.fd(), -1);
    EXPECT_NE(watch.message().find("Grenze der Ordnerüberwachungen"), std::string::npos) << watch.message();
    EXPECT_NE(watch.message().find("alle 5 Minuten"), std::string::npos) << watch.message();

    // The limit reached later, by a folder that appears, gives up the same way.
    calls = -100;
    // Counting from -100, the fault is not reached for these few folders, and this watch starts on
    // inotify.
    LibraryWatch later(tree.root(), 60);
    ASSERT_EQ(later.kind(), LibraryWatch::Kind::Inotify);
    dsl::testing::setWatchAddFault([](const std::string&) {
        return ENOSPC;
    });
    // The new folder needs a watch, which now fails; the watch gives up while reading the event.
    tree.mkdir("new");
    pollfd p{later.fd(), POLLIN, 0};
    ::poll(&p, 1, 200);
    later.readEvents();
    EXPECT_EQ(later.kind(), LibraryWatch::Kind::Periodic);
    EXPECT_NE(later.message().find("jede Minute"), std::string::npos) << later.message();
    // Single events can no longer be relied on to be complete, so the changes ask for a whole walk
    // instead.
    EXPECT_TRUE(later.takeChanges().walkNeeded);
}

// Fault seen: a link to "/" in the library made the window take 161,136 inotify watches, the
// user's whole limit, within ten seconds.
TEST(LibraryWatch, LinksOutOfTheLibraryAreNotWatchedAndTheWatchTakesAtMostHalfTheLimit)
{
    const SeamGuard guard;
    TempTree outside;
    outside.mkdir("fremd");
    TempTree tree;
    tree.mkdir("Regler");
    ASSERT_EQ(::symlink(outside.path("fremd").c_str(), tree.path("Regler/fremd").c_str()), 0);
    LibraryWatch watch(tree.root(), 300);
    ASSERT_EQ(watch.kind(), LibraryWatch::Kind::Inotify) << watch.message();
    // Written in the link's target. If the watch had followed the link, this file would show up
    // among the changes.
    outside.write("fremd/neu.pdf", "");
    ASSERT_EQ(::symlink("/", tree.path("Regler/wurzel").c_str()), 0);
    tree.write("Regler/lm317.pdf", "");
    pollfd p{watch.fd(), POLLIN, 0};
    ::poll(&p, 1, 200);
    watch.readEvents();
    const LibraryChanges changes = watch.takeChanges();
    // Neither the file behind the first link nor the new link to "/" is reported, just the real
    // file.
    EXPECT_EQ(changes.added, std::vector<std::string>{tree.path("Regler/lm317.pdf")});

    // Four watches in all: the library's three folders take more than half of them.
    tree.mkdir("Timer");
    // Half of 4 is 2, and the root, Regler and Timer make 3 folders, so the watch falls back to
    // the periodic walk.
    dsl::testing::setUserWatchLimit(4);
    LibraryWatch limited(tree.root(), 300);
    EXPECT_EQ(limited.kind(), LibraryWatch::Kind::Periodic);
    EXPECT_EQ(limited.message(), dsl::watchShareMessage(4, 300));
    EXPECT_EQ(
        limited.message(),
        "Die Bibliothek hat mehr Ordner, als die Hälfte der Ordnerüberwachungen dieses Benutzers erlaubt "
        "(fs.inotify.max_user_watches = 4); neue und gelöschte Dateien werden nur noch alle 5 Minuten "
        "gefunden. Refresh findet sie sofort.");
    // Half of 6 is 3, and the three folders just fit: a share of exactly half is still allowed.
    dsl::testing::setUserWatchLimit(6);
    EXPECT_EQ(LibraryWatch(tree.root(), 300).kind(), LibraryWatch::Kind::Inotify);
}

// Fault seen: renaming the library folder while the window was open gave no message, and every
// click then failed.
TEST(LibraryWatch, ARenamedOrRemovedLibraryIsToldWithItsNewPlace)
{
    TempTree tree;
    tree.mkdir("alt/Regler");
    {
        LibraryWatch watch(tree.path("alt"), 300);
        ASSERT_EQ(watch.kind(), LibraryWatch::Kind::Inotify);
        EXPECT_FALSE(watch.libraryGone());
        // The watched folder itself is renamed. Its watch stays with it, so the watch can find out
        // where it went.
        ASSERT_EQ(::rename(tree.path("alt").c_str(), tree.path("neu").c_str()), 0);
        pollfd p{watch.fd(), POLLIN, 0};
        ::poll(&p, 1, 200);
        watch.readEvents();
        EXPECT_TRUE(watch.libraryGone());
        // The expected path is resolved too, since the temporary folder may itself be reached
        // through a link.
        EXPECT_EQ(watch.newPlace(), dsl::resolvedPath(tree.path("neu")) + "/");
    }
    LibraryWatch watch(tree.path("neu"), 300);
    // The subfolder goes first, because rmdir refuses a folder that is not empty.
    ASSERT_EQ(::rmdir(tree.path("neu/Regler").c_str()), 0);
    ASSERT_EQ(::rmdir(tree.path("neu").c_str()), 0);
    pollfd p{watch.fd(), POLLIN, 0};
    ::poll(&p, 1, 200);
    watch.readEvents();
    EXPECT_TRUE(watch.libraryGone());
    // An empty new place tells a removed library from a renamed one; libraryGone is true for both.
    EXPECT_EQ(watch.newPlace(), "");
}

TEST(LibraryWatch, RemoteFileSystemsAreWalkedPeriodically)
{
    const SeamGuard guard;

    struct Case
    {
        long type;
        bool remote;
    };

    const Case cases[] = {
        {0x6969, true},                            // NFS
        {0x517B, true},                            // SMB
        {static_cast<long>(0xFF534D42ul), true},   // CIFS
        {static_cast<long>(0xFE534D42ul), true},   // SMB2
        {0x65735546, true},                        // FUSE
        {0xEF53, false},                           // ext4
        {0x01021994, false},                       // tmpfs
        {static_cast<long>(0x9123683Eul), false},  // btrfs
    };
    TempTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(dsl::isRemoteFileSystemType(c.type), c.remote);
        // The override must be in place before the watch is made, since its kind is checked right
        // after construction.
        dsl::testing::setFileSystemTypeOverride([&](const std::string&) {
            return c.type;
        });
        LibraryWatch watch(tree.root());
        EXPECT_EQ(watch.kind(), c.remote ? LibraryWatch::Kind::Periodic : LibraryWatch::Kind::Inotify);
        // A remote file system leads to periodic walks without a message, unlike reaching the
        // watch limit, which explains itself to the user.
        EXPECT_TRUE(watch.message().empty()) << "a share needs no excuse";
    }
}

TEST(LibraryWatch, PeriodicWalkFindsTheSameChanges)
{
    TempTree tree;
    tree.write("a/one.pdf", "x");
    tree.write("a/x_k.ini", "[A]\ndescr=a\n");
    tree.write("b/two.pdf", "x");
    LibraryIndex index;
    loadIndex(index, tree);
    dsl::IniStamps stamps;
    // The first update takes the present state of the INI files as its base and reports none as
    // changed.
    EXPECT_TRUE(stamps.update(index.FileList, false).empty());
    // An INI path that editing appended stays while its file exists.
    tree.write("b/datenblatt_k.ini", "[B]\ndescr=b\n");
    // The path stands at the end and not where a walk would put it, so the comparison below must
    // not depend on order.
    index.FileList.push_back(tree.path("b/datenblatt_k.ini"));
    dsl::LoadIniFile(index, tree.path("b/datenblatt_k.ini"));

    ASSERT_EQ(::unlink(tree.path("a/one.pdf").c_str()), 0);
    tree.write("a/new.pdf", "x");
    // File times advance in steps of some milliseconds. The pause keeps the second write of
    // x_k.ini from getting the same time as the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tree.write("a/x_k.ini", "[A]\ndescr=anders\n");

    PathList fresh;
    dsl::scanDirWithReaders(tree.root(), "*", fresh, 1);
    LibraryChanges changes = dsl::diffFileLists(index.FileList, fresh);
    EXPECT_EQ(changes.added, (std::vector<std::string>{tree.path("a/new.pdf")}));
    EXPECT_EQ(changes.removed, (std::vector<std::string>{tree.path("a/one.pdf")}));
    // Comparing the lists finds only names that came or went; a changed content shows through the
    // stamps. The INI file added under b is new to them and is not reported as changed.
    changes.changedIni = stamps.update(fresh, false);
    EXPECT_EQ(changes.changedIni, (std::vector<std::string>{tree.path("a/x_k.ini")}));
    std::vector<std::unique_ptr<dsl::TdbEintrag>> retired;
    EXPECT_TRUE(dsl::applyLibraryChanges(index, changes, retired));
    // The entries of a changed file are taken out and loaded again at the end, so A now follows B.
    EXPECT_EQ(bauteile(index), (std::vector<std::string>{"B=b", "A=anders"}));
    EXPECT_TRUE(dsl::diffFileLists(index.FileList, fresh).empty());
}

// Tables kept beside the index follow these rows instead of being made afresh: each row must
// be the one that changed, of the old list for those gone and of the new one for those come.
TEST(LibraryWatch, AppliedChangesTellTheRowsThatChanged)
{
    TempTree tree;
    tree.write("a/one.pdf", "x");
    tree.write("a/three.pdf", "x");
    tree.write("a/x_k.ini", "[A1]\ndescr=a\n[A2]\ndescr=a\n");
    tree.write("b/y_k.ini", "[B]\ndescr=b\n");
    LibraryIndex index;
    loadIndex(index, tree);
    ASSERT_EQ(pathLines(index.FileList),
              (std::vector<std::string>{tree.path("a/one.pdf"),
                                        tree.path("a/three.pdf"),
                                        tree.path("a/x_k.ini"),
                                        tree.path("b/y_k.ini")}));
    ASSERT_EQ(bauteile(index), (std::vector<std::string>{"A1=a", "A2=a", "B=b"}));

    ASSERT_EQ(::unlink(tree.path("a/one.pdf").c_str()), 0);
    tree.write("a/two.pdf", "x");
    tree.write("b/new.pdf", "x");
    tree.write("a/x_k.ini", "[A1]\ndescr=anders\n");
    // Filled by hand, with the added paths out of order, to show that each is put at its sorted
    // place.
    LibraryChanges changes;
    changes.removed = {tree.path("a/one.pdf")};
    changes.added = {tree.path("b/new.pdf"), tree.path("a/two.pdf")};
    changes.changedIni = {tree.path("a/x_k.ini")};
    const std::uint64_t before = index.changeCount;
    std::vector<std::unique_ptr<dsl::TdbEintrag>> retired;
    dsl::IndexRowChanges rows;
    EXPECT_TRUE(dsl::applyLibraryChanges(index, changes, retired, &rows));

    EXPECT_EQ(pathLines(index.FileList),
              (std::vector<std::string>{tree.path("a/three.pdf"),
                                        tree.path("a/two.pdf"),
                                        tree.path("a/x_k.ini"),
                                        tree.path("b/new.pdf"),
                                        tree.path("b/y_k.ini")}));
    EXPECT_EQ(bauteile(index), (std::vector<std::string>{"B=b", "A1=anders"}));
    EXPECT_TRUE(rows.complete);
    // The count from before the change lets the owner of a table check that the rows fit the state
    // it was made from.
    EXPECT_EQ(rows.changeCountBefore, before);
    // Row 0 is one.pdf in the old list. The added rows 1 and 3 are two.pdf and new.pdf in the new
    // list, counted after the removal.
    EXPECT_EQ(rows.list.removed, (std::vector<std::size_t>{0}));
    EXPECT_EQ(rows.list.added, (std::vector<std::size_t>{1, 3}));
    // Both old entries of x_k.ini, A1 and A2, stood at 0 and 1. A1 counts as gone although its
    // name returns, because it was loaded anew behind B.
    EXPECT_EQ(rows.entriesGone, (std::vector<std::size_t>{0, 1}));

    // Nothing that changes the index: no rows.
    EXPECT_FALSE(dsl::applyLibraryChanges(
        index, LibraryChanges{{tree.path("a/two.pdf")}, {}, {}, {}, false}, retired, &rows));
    // The same rows object is passed again, so the empty lists also show that a call clears what
    // the one before left.
    EXPECT_TRUE(rows.complete);
    EXPECT_TRUE(rows.list.added.empty());
    EXPECT_TRUE(rows.list.removed.empty());
    EXPECT_TRUE(rows.entriesGone.empty());
}

}  // namespace
