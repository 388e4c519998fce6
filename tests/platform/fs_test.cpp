#include "platform/fs.h"

#include "platform/error.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dsl {
namespace {

using namespace std::string_literals;

std::size_t entryCount(const std::string& folder)
{
    return test::folderEntries(folder).size();
}

mode_t modeOf(const std::string& path)
{
    struct stat st
    {};

    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

std::string fileNameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The entries of `folder` that writes of the file `path` left: its marker and its side files.
std::vector<std::string> sideFilesOf(const std::string& folder, const std::string& path)
{
    const std::string marker = sideFileName(fileNameOf(path));
    std::vector<std::string> found;
    for (const std::string& name : test::folderEntries(folder)) {
        if (name.substr(0, marker.size()) == marker) {
            found.push_back(name);
        }
    }
    return found;
}

std::string openError(const std::string& path)
{
    try {
        (void)tryReadWholeFile(path);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

TEST(Fs, ReadGivesTheBytesOrNothingForMissingAndFolders)
{
    const test::TempTree tree;
    const std::string bytes = "a\0b\r\n\xE4\xFF"s + std::string(100000, 'x');
    const std::string file = tree.write("f.ini", bytes);
    EXPECT_EQ(tryReadWholeFile(file), bytes);
    EXPECT_EQ(tryReadWholeFile(tree.write("empty.ini", "")), "");
    EXPECT_EQ(tryReadWholeFile(tree.path("missing.ini")), std::nullopt);
    EXPECT_EQ(tryReadWholeFile(tree.mkdir("dir")), std::nullopt);
    EXPECT_EQ(tryReadWholeFile(file + "/below-a-file"), std::nullopt);
    EXPECT_EQ(tryReadWholeFile(""), std::nullopt);
    EXPECT_EQ(fileKind(file), FileKind::File);
    EXPECT_EQ(fileKind(tree.root()), FileKind::Directory);
    EXPECT_EQ(fileKind(tree.path("missing.ini")), FileKind::Missing);

    const std::string dangling = tree.path("dangling");
    ASSERT_EQ(::symlink("nowhere", dangling.c_str()), 0);
    EXPECT_EQ(tryReadWholeFile(dangling), std::nullopt);
}

// A pipe would block the read for ever and a link loop hides what is there: both exist but
// cannot be read.
TEST(Fs, ReadOfPipeOrLinkLoopRaisesCannotOpen)
{
    const test::TempTree tree;
    const std::string pipe = tree.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(openError(pipe), "Datei " + pipe + " kann nicht geöffnet werden");
    const std::string loop = tree.path("loop");
    ASSERT_EQ(::symlink("loop", loop.c_str()), 0);
    EXPECT_EQ(openError(loop), "Datei " + loop + " kann nicht geöffnet werden");
    EXPECT_EQ(openError("/dev/zero"), "Datei /dev/zero kann nicht geöffnet werden");
}

TEST(Fs, AtomicWriteCreatesAndReplacesKeepingPermissions)
{
    const test::TempTree tree;
    const std::string path = tree.path("c.ini");
    writeFileAtomic(path, "one", "err");
    EXPECT_EQ(test::readFile(path), "one");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(path), 0666 & ~mask);

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    writeFileAtomic(path, "two\0two"s, "err");
    EXPECT_EQ(test::readFile(path), "two\0two"s);
    EXPECT_EQ(modeOf(path), 0640u);
    writeFileAtomic(path, "", "err");
    EXPECT_EQ(test::readFile(path), "");
    EXPECT_EQ(entryCount(tree.root()), 1u);
}

// New files take the umask of the moment, as every other program's files do; replaced files keep
// their bits whatever the umask.
TEST(Fs, AtomicWriteAppliesTheUmaskToNewFilesOnly)
{
    const test::TempTree tree;

    struct Case
    {
        mode_t umask;
        mode_t created;
        mode_t existing;  // the bits of a file that is then replaced
    };

    const Case cases[] = {
        {022, 0644, 0600},
        {077, 0600, 0664},
        {0, 0666, 0640},
        {027, 0640, 0606},
    };
    const mode_t saved = ::umask(0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        ::umask(c.umask);
        const std::string path = tree.path("neu" + std::to_string(n++) + ".ini");
        writeFileAtomic(path, "a", "err");
        EXPECT_EQ(modeOf(path), c.created);
        ASSERT_EQ(::chmod(path.c_str(), c.existing), 0);
        writeFileAtomic(path, "b", "err");
        EXPECT_EQ(modeOf(path), c.existing);
        EXPECT_EQ(test::readFile(path), "b");
        // The umask of the process is left as it was.
        EXPECT_EQ(::umask(c.umask), c.umask);
    }
    ::umask(saved);
    EXPECT_EQ(entryCount(tree.root()), 4u);
}

// Root passes every access() test, and a rename in a writable folder replaces a read-only
// file; the write-protection of datasheet_config.ini and filelist.txt was silently ignored.
TEST(Fs, AtomicWriteRefusesAWriteProtectedFile)
{
    const test::TempTree tree;
    const std::string path = tree.write("c.ini", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_THROW(writeFileAtomic(path, "new", "err"), Error);
    EXPECT_EQ(test::readFile(path), "old");
    EXPECT_EQ(modeOf(path), 0444u);
    EXPECT_EQ(entryCount(tree.root()), 1u);
}

TEST(Fs, AtomicWriteThroughLinkReplacesItsTarget)
{
    const test::TempTree tree;
    const std::string target = tree.write("real/c.ini", "old");
    const std::string link = tree.path("c.ini");
    ASSERT_EQ(::symlink("real/c.ini", link.c_str()), 0);
    writeFileAtomic(link, "new", "err");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::readFile(target), "new");
}

TEST(Fs, FailedAtomicWriteLeavesOldFileAndNoTemporary)
{
    const test::WriteFaultGuard guard;
    const test::TempTree tree;
    const std::string path = tree.write("c.ini", "old");
    for (const auto stage : {testing::WriteStage::Open,
                             testing::WriteStage::Write,
                             testing::WriteStage::Sync,
                             testing::WriteStage::Rename}) {
        for (const std::string& content : {""s, "x"s, std::string(70000, 'n')}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(stage)) + " " + std::to_string(content.size()));
            testing::setWriteFault([stage](const std::string&, testing::WriteStage s) {
                return s == stage;
            });
            try {
                writeFileAtomic(path, content, "Meldung");
                FAIL() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), "Meldung");
            }
            EXPECT_EQ(test::readFile(path), "old");
            EXPECT_EQ(entryCount(tree.root()), 1u);
        }
    }
    testing::setWriteFault(nullptr);

    std::string folder = tree.mkdir("folder.ini");
    folder.pop_back();
    EXPECT_THROW(writeFileAtomic(folder, "x", "Meldung"), Error);
    EXPECT_EQ(entryCount(folder), 0u);
    EXPECT_THROW(writeFileAtomic(path + "/below-a-file", "x", "Meldung"), Error);
    EXPECT_THROW(writeFileAtomic(tree.path("missing/c.ini"), "x", "Meldung"), Error);
    EXPECT_EQ(test::readFile(path), "old");
}

TEST(Fs, AtomicWriteOfLongFileNameStaysWithinNameLimit)
{
    const test::TempTree tree;
    const std::string path = tree.path(std::string(250, 'n'));
    writeFileAtomic(path, "x", "err");
    EXPECT_EQ(test::readFile(path), "x");
}

TEST(Fs, InPlaceWriteReplacesTheContentOrRaisesTheFileError)
{
    const test::TempTree tree;
    const std::string path = tree.write("seite.html", std::string(10000, 'a'));
    writeFileInPlace(path, "kurz\r\n");
    EXPECT_EQ(test::readFile(path), "kurz\r\n");
    writeFileInPlace(tree.path("neu.html"), "");
    EXPECT_EQ(test::readFile(tree.path("neu.html")), "");

    struct Case
    {
        const char* name;
        std::string path;
        const char* message;
    };

    const Case cases[] = {
        {"a folder", tree.mkdir("ordner"), "Dateizugriff verweigert"},
        {"a missing folder", tree.path("fehlt/seite.html"), "Datei nicht gefunden"},
        {"below a file", path + "/seite.html", "Ungültiger Dateiname"},
        // Every write to /dev/full fails as a full disk does.
        {"a full disk", "/dev/full", "Zu wenig Speicherplatz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            writeFileInPlace(c.path, "inhalt");
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// What another process gets when it asks for the lock on `folder` without waiting.
enum class OtherProcess { GetsTheLock, IsRefused, Fails };

OtherProcess otherProcessTriesLock(const std::string& folder)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls here; the exit code carries the answer.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            ::_exit(2);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::_exit(0);
        }
        ::_exit(errno == EWOULDBLOCK ? 1 : 2);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return OtherProcess::Fails;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) {
        return OtherProcess::Fails;
    }
    switch (WEXITSTATUS(status)) {
    case 0:
        return OtherProcess::GetsTheLock;
    case 1:
        return OtherProcess::IsRefused;
    default:
        return OtherProcess::Fails;
    }
}

TEST(Fs, FolderLockShutsOutOtherProcessesUntilReleased)
{
    const test::TempTree tree;
    const std::string sub = tree.mkdir("sub");
    EXPECT_EQ(otherProcessTriesLock(tree.root()), OtherProcess::GetsTheLock);
    {
        const FolderLock lock(tree.path("c.ini"));
        EXPECT_EQ(otherProcessTriesLock(tree.root()), OtherProcess::IsRefused);
        // The lock is the folder's: another folder, a subfolder too, stays free.
        EXPECT_EQ(otherProcessTriesLock(sub), OtherProcess::GetsTheLock);
    }
    EXPECT_EQ(otherProcessTriesLock(tree.root()), OtherProcess::GetsTheLock);
    {
        // Taken again after the release, in this process, without waiting for anything.
        const FolderLock again(tree.path("d.ini"));
        EXPECT_EQ(otherProcessTriesLock(tree.root()), OtherProcess::IsRefused);
    }
    EXPECT_EQ(otherProcessTriesLock(tree.root()), OtherProcess::GetsTheLock);
}

TEST(Fs, LockOnFolderThatIsNoFolderLocksNothing)
{
    const test::TempTree tree;
    const std::string file = tree.write("f", "x");
    const FolderLock lock(file + "/c.ini");
    EXPECT_EQ(otherProcessTriesLock(tree.root()), OtherProcess::GetsTheLock);
}

// A write under an INI file's read-modify-write locks the folder again in the same thread: that
// lock shares the outer one, and the folder stays locked until the outer one goes.
TEST(Fs, NestedFolderLockOfOneThreadSharesTheOuterOne)
{
    const test::TempTree tree;
    {
        const FolderLock outer(tree.path("c.ini"));
        {
            // Another name of the same folder is the same folder.
            const FolderLock inner(tree.path("./d.ini"));
            EXPECT_EQ(otherProcessTriesLock(tree.root()), OtherProcess::IsRefused);
        }
        EXPECT_EQ(otherProcessTriesLock(tree.root()), OtherProcess::IsRefused);
    }
    EXPECT_EQ(otherProcessTriesLock(tree.root()), OtherProcess::GetsTheLock);
}

// Two threads count in one file, each step a read and a write under the folder's lock; a lock
// that lets both in at once loses steps.
TEST(Fs, FolderLockShutsOutOtherThreads)
{
    const test::TempTree tree;
    const std::string counter = tree.write("zaehler.txt", "0");
    constexpr int kSteps = 300;
    std::atomic<bool> otherProcessGotIn{false};
    std::atomic<int> tornReads{0};
    const auto count = [&] {
        for (int i = 0; i < kSteps; ++i) {
            const FolderLock lock(counter);
            if (i == kSteps / 2 && otherProcessTriesLock(tree.root()) != OtherProcess::IsRefused) {
                otherProcessGotIn = true;
            }
            // A write of the other thread in the middle shows as an empty or partial number.
            const std::string text = test::readFile(counter);
            int now = 0;
            if (std::from_chars(text.data(), text.data() + text.size(), now).ptr != text.data() + text.size()
                || text.empty()) {
                ++tornReads;
            }
            writeFileInPlace(counter, std::to_string(now + 1));
        }
    };
    std::thread a(count);
    std::thread b(count);
    a.join();
    b.join();
    EXPECT_EQ(tornReads, 0);
    EXPECT_EQ(test::readFile(counter), std::to_string(2 * kSteps));
    EXPECT_FALSE(otherProcessGotIn) << "a lock held by a thread other than the first shuts out processes too";
}

// Whole replacements of one file from two threads: each finds its own side file where it left
// it, so none fails, and the file is one of them whole.
TEST(Fs, TwoThreadsReplacingOneFileBothSucceed)
{
    const test::TempTree tree;
    const std::string path = tree.write("filelist.txt", "");
    constexpr int kWrites = 200;
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (const char fill : {'a', 'b'}) {
        writers.emplace_back([&, fill] {
            for (int i = 0; i < kWrites; ++i) {
                try {
                    writeFileAtomic(path, std::string(4096, fill), "err");
                } catch (const Error&) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    EXPECT_EQ(failed, 0);
    const std::string content = test::readFile(path);
    EXPECT_TRUE(content == std::string(4096, 'a') || content == std::string(4096, 'b'));
    EXPECT_EQ(test::folderEntries(tree.root()), std::vector<std::string>{"filelist.txt"});
}

struct FileIdentity
{
    uid_t uid;
    gid_t gid;
    mode_t mode;
    ino_t ino;
    nlink_t links;
};

FileIdentity identityOf(const std::string& path)
{
    struct stat st
    {};

    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return FileIdentity{st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino, st.st_nlink};
}

// Runs `body` in a child process and gives its exit code (-1 when it did not exit normally).
int inChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fault seen: a save by another user (a shared folder) gave the file to the saving user with
// fresh bits, and a save of a hard-linked file split it in two; the rename made a new inode.
TEST(Fs, WriteKeepsOwnerGroupBitsAndHardLinks)
{
    const test::TempTree tree;
    const bool root = ::geteuid() == 0;

    struct Case
    {
        const char* name;
        bool needsRoot;
        std::function<void(const std::string& path)> prepare;
        bool sameInode;  // written in place
    };

    const Case cases[] = {
        {"a file of this user with one link is replaced", false, [](const std::string&) {}, false},
        {"a hard-linked file is written in place",
         false,
         [&](const std::string& path) {
             ASSERT_EQ(::link(path.c_str(), (path + ".link").c_str()), 0);
         },
         true},
        {"another user's file is replaced in that user's name",
         true,
         [](const std::string& path) {
             ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            continue;
        }
        const std::string path = tree.write("f" + std::to_string(n++) + "_k.ini", "[ALT]\n");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        c.prepare(path);
        const FileIdentity before = identityOf(path);
        writeFileAtomic(path, "[NEU]\n", "err");
        const FileIdentity after = identityOf(path);
        EXPECT_EQ(test::readFile(path), "[NEU]\n");
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
        EXPECT_EQ(after.mode, 0640u);
        EXPECT_EQ(after.links, before.links);
        EXPECT_EQ(after.ino == before.ino, c.sameInode);
        if (before.links == 2) {
            EXPECT_EQ(test::readFile(path + ".link"), "[NEU]\n");
        }
    }
    EXPECT_EQ(entryCount(tree.root()), root ? 4u : 3u);  // no side file left
}

// The owner is locked out of their own library when another user's save hands the file over;
// a user who may write the file but not give it away has it written in place.
TEST(Fs, WriteByAnotherUserKeepsTheOwner)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as two users";
    }
    const test::TempTree tree;
    ASSERT_EQ(::chmod(tree.root().c_str(), 0777), 0);
    const std::string path = tree.write("geteilt_k.ini", "[ALT]\n");
    ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const int code = inChild([&] {
        if (::setgid(4500) != 0 || ::setuid(4500) != 0) {
            return 2;
        }
        try {
            writeFileAtomic(path, "[NEU]\n", "err");
        } catch (const Error&) {
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    const FileIdentity after = identityOf(path);
    EXPECT_EQ(after.uid, 4321u);
    EXPECT_EQ(after.gid, 4321u);
    EXPECT_EQ(after.mode, 0666u);
    EXPECT_EQ(test::readFile(path), "[NEU]\n");
    EXPECT_EQ(entryCount(tree.root()), 1u);
}

// A write cut off by a kill: the next start's repair leaves the old file, or for a replacement
// the new one, but never a torn file or a stray side file.
TEST(Fs, RepairAfterAKilledWriteLeavesAWholeFile)
{
    const test::WriteFaultGuard guard;
    const test::TempTree tree;

    struct Case
    {
        const char* name;
        bool inPlace;
        testing::WriteStage killedAt;
        const char* afterRepair;
    };

    const Case cases[] = {
        {"replacement killed before the flush", false, testing::WriteStage::Sync, "alt"},
        {"replacement killed before the rename", false, testing::WriteStage::Rename, "alt"},
        {"in-place write killed half-way", true, testing::WriteStage::Write, "alt"},
        {"in-place write killed before the flush", true, testing::WriteStage::Sync, "alt"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tree.write("k" + std::to_string(n++) + "_k.ini", "alt");
        const int code = inChild([&] {
            testing::setWriteFault([&](const std::string&, testing::WriteStage s) {
                if (s == testing::WriteStage::Chown) {
                    return c.inPlace;
                }
                if (s == c.killedAt) {
                    ::_exit(9);
                }
                return false;
            });
            writeFileAtomic(path, std::string(5000, 'n'), "err");
            return 0;
        });
        ASSERT_EQ(code, 9);
        // The killed write's own side file stays, and the marker that leads the repair to it.
        const std::string marker = sideFileName(fileNameOf(path));
        const std::vector<std::string> left = sideFilesOf(tree.root(), path);
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0], marker);
        EXPECT_EQ(left[1].substr(0, marker.size() + 1), marker + "-");
        EXPECT_TRUE(isSideFileName(left[1]));
        EXPECT_EQ(test::readFile(tree.path(left[0])), "");
        EXPECT_TRUE(recoverInterruptedWrite(path));
        EXPECT_EQ(test::readFile(path), c.afterRepair);
        EXPECT_FALSE(recoverInterruptedWrite(path));
        EXPECT_EQ(sideFilesOf(tree.root(), path), std::vector<std::string>{});
    }
    EXPECT_EQ(entryCount(tree.root()), 4u);
}

// What writes cut off in other processes leave beside c_k.ini, as the repair and the next write
// meet it: every side file of the file goes, whoever made it, and a complete backup comes back
// first, so that no later repair undoes the write.
TEST(Fs, RepairFindsEverySideFileOfTheFile)
{
    const std::string trailer = "\n.~dsl-backup-complete\n";
    const std::string marker = sideFileName("c_k.ini");
    const std::string other = sideFileName("d_k.ini");

    struct Case
    {
        const char* name;
        // Made in this order, each one second older than the next.
        std::vector<std::pair<std::string, std::string>> leftOver;
        const char* file;
        bool repairs;
        const char* afterRepair;
        std::vector<std::string> staying;
    };

    const Case cases[] = {
        {"a temporary file of another process",
         {{marker, ""}, {marker + "-4d2-0", "neu"}},
         "alt",
         true,
         "alt",
         {}},
        {"a complete backup of another process",
         {{marker, ""}, {marker + "-4d2-3", "alt" + trailer}},
         "ze",
         true,
         "alt",
         {}},
        {"a backup cut off before it was complete",
         {{marker, ""}, {marker + "-4d2-3", "al"}},
         "alt",
         true,
         "alt",
         {}},
        {"a temporary file and a backup of two processes",
         {{marker, ""}, {marker + "-1-0", "neu"}, {marker + "-ffffffff-1a", "alt" + trailer}},
         "zer",
         true,
         "alt",
         {}},
        {"of two complete backups the older",
         {{marker, ""}, {marker + "-9-0", "alt" + trailer}, {marker + "-1-0", "zer" + trailer}},
         "zerr",
         true,
         "alt",
         {}},
        {"a backup under the one name earlier versions gave every write",
         {{marker, "alt" + trailer}},
         "ze",
         true,
         "alt",
         {}},
        {"a marker alone", {{marker, ""}}, "alt", true, "alt", {}},
        {"the side files of another file stay",
         {{other, ""}, {other + "-1-0", "alt" + trailer}},
         "neu",
         false,
         "neu",
         {other, other + "-1-0"}},
    };
    for (const Case& c : cases) {
        for (const bool byWrite : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byWrite ? ", met by a write" : ", met by the repair"));
            const test::TempTree tree;
            const std::string path = tree.write("c_k.ini", c.file);
            time_t when = 1700000000;
            for (const auto& [name, content] : c.leftOver) {
                const std::string side = tree.write(name, content);
                const struct timespec times[2] = {{when, 0}, {when, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, side.c_str(), times, 0), 0);
                ++when;
            }
            if (byWrite) {
                writeFileAtomic(path, "[NEU]\r\n", "err");
                EXPECT_FALSE(recoverInterruptedWrite(path));
                EXPECT_EQ(test::readFile(path), "[NEU]\r\n");
            } else {
                EXPECT_EQ(recoverInterruptedWrite(path), c.repairs);
                EXPECT_EQ(test::readFile(path), c.afterRepair);
                EXPECT_FALSE(recoverInterruptedWrite(path));
            }
            std::vector<std::string> expected = c.staying;
            expected.push_back("c_k.ini");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(test::folderEntries(tree.root()), expected);
        }
    }
}

TEST(Fs, FailedInPlaceWriteLeavesTheOldFile)
{
    const test::WriteFaultGuard guard;
    const test::TempTree tree;
    const std::string path = tree.write("c_k.ini", "old");
    ASSERT_EQ(::link(path.c_str(), tree.path("zweiter_k.ini").c_str()), 0);
    for (const auto stage : {testing::WriteStage::Write, testing::WriteStage::Sync}) {
        SCOPED_TRACE(static_cast<int>(stage));
        testing::setWriteFault([stage](const std::string&, testing::WriteStage s) {
            return s == stage;
        });
        EXPECT_THROW(writeFileAtomic(path, std::string(70000, 'n'), "Meldung"), Error);
        EXPECT_EQ(test::readFile(path), "old");
        EXPECT_EQ(identityOf(path).links, 2u);
        EXPECT_EQ(entryCount(tree.root()), 2u);
    }
}

// Fault seen: an INI file whose path was 4 088 to 4 095 bytes long loaded but could never be
// saved; its temporary name, longer than the file's, passed the system's path limit.
TEST(Fs, FileWithAPathNearTheLimitCanBeWritten)
{
    const test::TempTree tree;
    std::string folder = tree.root();
    const std::string part(200, 'o');
    while (folder.size() + part.size() + 1 + 8 < PATH_MAX - 1) {
        folder += part + "/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder.size();
    }
    // The longest path the system takes: PATH_MAX counts the final NUL.
    const std::string name = std::string(PATH_MAX - 1 - folder.size() - 6, 'x') + "_k.ini";
    const std::string path = folder + name;
    ASSERT_EQ(path.size(), static_cast<std::size_t>(PATH_MAX - 1));
    writeFileAtomic(path, "[A]\n", "err");
    writeFileAtomic(path, "[B]\n", "err");
    EXPECT_EQ(tryReadWholeFile(path), "[B]\n");
    EXPECT_EQ(entryCount(folder), 1u);
}

TEST(Fs, SideFileNamesAreShortAndRecognised)
{
    EXPECT_EQ(sideFileName(std::string(255, 'x')).size(), 22u);
    // As a write names its side file: marker, process id and counter, at most 48 bytes.
    EXPECT_TRUE(isSideFileName(sideFileName("a_k.ini") + "-ffffffff-ffffffffffffffff"));
    EXPECT_EQ(sideFileName("a_k.ini").substr(0, 6), ".~dsl-");
    EXPECT_NE(sideFileName("a_k.ini"), sideFileName("b_k.ini"));
    EXPECT_TRUE(isSideFileName(sideFileName("a_k.ini")));
    EXPECT_FALSE(isSideFileName(".a_k.ini.XyZ123"));
    EXPECT_FALSE(isSideFileName("~dsl-a"));
}

// A sparse file: `head` and then NUL bytes up to `size`, without using the disk for them.
std::string
sparseFile(const test::TempTree& tree, const std::string& name, const std::string& head, off_t size)
{
    const std::string path = tree.write(name, head);
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

// Fault seen: a 2 GB file of NUL bytes as an INI file was read whole (2.1 GB, 13 s) although its
// text ends at its first byte, and running out of memory said "std::bad_alloc." in English.
TEST(Fs, ReadsStopAtTheTextsEndAndAtTheSizeLimit)
{
    const test::TempTree tree;
    const off_t twoGb = off_t{2} << 30;
    const std::string nuls = sparseFile(tree, "nul_k.ini", "", twoGb);
    const std::string headed = sparseFile(tree, "kopf_k.ini", "[A]\r\n", twoGb);

    EXPECT_EQ(tryReadText(nuls), "");
    EXPECT_EQ(tryReadText(headed), "[A]\r\n");
    EXPECT_EQ(tryReadText(tree.write("klein.txt", "a\0b"s)), "a");
    EXPECT_EQ(tryReadText(tree.path("fehlt.txt")), std::nullopt);
    EXPECT_EQ(openError(nuls), "Datei " + nuls + " kann nicht geöffnet werden: sie ist größer als 1024 MB");

    const test::ReadAllocationFaultGuard guard;
    const std::string small = tree.write("c_k.ini", "[A]\r\n");
    testing::setReadAllocationFault([&](const std::string& path) {
        return path == small;
    });
    using Read = std::optional<std::string> (*)(const std::string&);
    const Read text = [](const std::string& path) {
        return tryReadText(path);
    };
    for (const Read read : {text, &tryReadWholeFile}) {
        try {
            (void)read(small);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Zu wenig Arbeitsspeicher, um die Datei " + small + " zu lesen");
        }
    }
    EXPECT_EQ(tryReadText(tree.path("klein.txt")), "a");
}

}  // namespace
}  // namespace dsl
