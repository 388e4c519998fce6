#include "platform/fs.h"

#include "platform/error.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace dsl
