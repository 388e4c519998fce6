#include "platform/fs.h"

#include "platform/error.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsl {

namespace {

std::function<bool(const std::string&, testing::WriteStage)>& writeFault()
{
    static std::function<bool(const std::string&, testing::WriteStage)> fault;
    return fault;
}

bool faultAt(const std::string& path, testing::WriteStage stage)
{
    return writeFault() && writeFault()(path, stage);
}

// Gives the message of a failed write for the system's error number.
using WriteError = std::function<std::string(int err)>;

std::function<bool(const std::string&)>& allocationFault()
{
    static std::function<bool(const std::string&)> fault;
    return fault;
}

class Fd
{
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {}

    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }

    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::string folderOf(const std::string& path)
{
    const std::string_view folder = folderPart(path);
    return folder.empty() ? std::string(".") : std::string(folder);
}

// Writes all of `bytes`; false, with errno set, when a write fails.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

namespace testing {

void setWriteFault(std::function<bool(const std::string& path, WriteStage stage)> fault)
{
    writeFault() = std::move(fault);
}

void setReadAllocationFault(std::function<bool(const std::string& path)> fault)
{
    allocationFault() = std::move(fault);
}

}  // namespace testing

FileKind fileKind(const std::string& path)
{
    struct stat st
    {};

    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return FileKind::Missing;
    }
    return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::File;
}

namespace {

// A file list of 90 MB read into fresh memory takes 23 000 page faults of 4 KB, a good part of
// the start-up on a virtual machine. Where the system offers transparent huge pages on request,
// ask for them before the buffer is first touched; elsewhere this changes nothing.
void adviseLargePages(char* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 2 * kHugePage) {
        return;
    }
    // The whole huge pages inside the block: from the first boundary at or after its start.
    const std::size_t lead = (kHugePage - reinterpret_cast<std::uintptr_t>(data) % kHugePage) % kHugePage;
    const std::size_t length = (bytes - lead) & ~(kHugePage - 1);
    if (length > 0) {
        ::madvise(data + lead, length, MADV_HUGEPAGE);  // a hint only
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace

namespace {

enum class ReadUntil { End, Nul };

// Reads the open regular file `fd` of `expected` bytes into a string. The buffer is reserved
// once and filled in steps of at most kReadStep, so a file whose text ends early (at a NUL, with
// ReadUntil::Nul) costs memory only for what was read, not for its size.
std::string readOpenFile(int fd, std::size_t expected, ReadUntil until, const std::string& path)
{
    // Large enough that a file of a few megabytes takes a handful of reads, small enough that a
    // file of NUL bytes is given up after touching this much memory.
    constexpr std::size_t kReadStep = std::size_t{8} << 20;
    if (allocationFault() && allocationFault()(path)) {
        throw std::bad_alloc();
    }
    // Text files up to this size get their whole size at once (no regrowing while reading a large
    // file list); a larger one, likely junk whose text may end early, grows as it is read.
    constexpr std::size_t kEagerBytes = std::size_t{256} << 20;
    std::string content;
    // One byte more than the file's size, so that a single read normally both fills it and
    // shows the end; a file that grows meanwhile is read on.
    content.reserve(until == ReadUntil::End || expected <= kEagerBytes ? std::min(expected, kMaxFileBytes) + 1
                                                                       : kReadStep + 1);
    adviseLargePages(content.data(), content.capacity());
    std::size_t len = 0;
    for (;;) {
        if (len > kMaxFileBytes) {
            throw Error(msgFileTooLarge(path, kMaxFileBytes));
        }
        const std::size_t want = std::max<std::size_t>(
            1, std::min(kReadStep, (expected > len ? expected - len : std::size_t{0}) + 1));
        content.resize(len + want);
        const ssize_t n = ::read(fd, content.data() + len, want);
        if (n < 0) {
            if (errno == EINTR) {
                content.resize(len);
                continue;
            }
            throw Error(msgCannotOpen(path));
        }
        if (n == 0) {
            break;
        }
        const auto got = static_cast<std::size_t>(n);
        if (until == ReadUntil::Nul) {
            if (const void* nul = std::memchr(content.data() + len, '\0', got)) {
                len = static_cast<std::size_t>(static_cast<const char*>(nul) - content.data());
                break;
            }
        }
        len += got;
    }
    content.resize(len);
    return content;
}

std::optional<std::string> readFile(const std::string& path, ReadUntil until)
{
    if (path.empty()) {
        return std::nullopt;
    }
    // Open first and ask the descriptor: one system call fewer than a stat before the open, which
    // counts when the start-up reads thousands of small INI files. O_NONBLOCK so that a pipe
    // without a writer cannot hang the open; it is refused below.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // Only "nothing there" reads as missing; a link loop or a folder that may not be searched
        // hides a file that may well exist.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw Error(msgCannotOpen(path));
    }

    struct stat st
    {};

    if (::fstat(fd.get(), &st) != 0) {
        throw Error(msgCannotOpen(path));
    }
    if (S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    // Only a regular file has a whole content: a pipe may never end and a device may never stop.
    if (!S_ISREG(st.st_mode)) {
        throw Error(msgCannotOpen(path));
    }
    const auto expected = static_cast<std::size_t>(st.st_size);
    // Its whole content could never be held; its text may end early, so only a whole read is
    // refused before reading.
    if (until == ReadUntil::End && expected > kMaxFileBytes) {
        throw Error(msgFileTooLarge(path, kMaxFileBytes));
    }
    try {
        return readOpenFile(fd.get(), expected, until, path);
    } catch (const std::bad_alloc&) {
        throw Error(msgOutOfMemoryReading(path));
    } catch (const std::length_error&) {
        throw Error(msgOutOfMemoryReading(path));
    }
}

}  // namespace

std::optional<std::string> tryReadWholeFile(const std::string& path)
{
    return readFile(path, ReadUntil::End);
}

std::optional<std::string> tryReadText(const std::string& path)
{
    return readFile(path, ReadUntil::Nul);
}

namespace {

constexpr std::string_view kSideFilePrefix = ".~dsl-";

// Marks a side file as a complete backup of an in-place write: its last bytes. A temporary file
// of a replacement that happens to end with it holds the content meant for the file, so copying
// it back is no harm either.
constexpr std::string_view kBackupTrailer = "\n.~dsl-backup-complete\n";

std::uint64_t nameHash(std::string_view name)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

bool readAllAt(int dirFd, const std::string& name, std::string& out)
{
    const Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        return false;
    }
    out.clear();
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Overwrites the open file `fd` with `content` from its start and cuts it there; false, errno
// set, when a step fails.
bool overwrite(int fd, std::string_view content)
{
    if (::lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, content)
        || ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
        return false;
    }
    return ::fsync(fd) == 0;
}

void syncFolder(int dirFd)
{
    // The folder's entries reach the disk with it; the content is in place already, so a folder
    // that cannot be synced is no failure of the write.
    ::fsync(dirFd);
}

// The file cannot be replaced without losing its owner, group, bits or other links: it is
// written where it is. First its old content goes to the side file (written whole, then marked
// complete), so a crash in the middle of the overwrite is undone at the next start; after the
// overwrite has reached the disk the side file goes.
void writeInPlaceWithBackup(int dirFd,
                            const std::string& base,
                            const struct stat& old,
                            std::string_view content,
                            const WriteError& message,
                            const std::string& path)
{
    using testing::WriteStage;
    const std::string side = sideFileName(base);
    std::string previous;
    if (!readAllAt(dirFd, base, previous)) {
        throw Error(message(errno));
    }
    {
        ::unlinkat(dirFd, side.c_str(), 0);  // stale: the caller holds the folder's lock
        // Readable by those who may read the file, so its owner can finish the repair too.
        Fd backup(::openat(dirFd,
                           side.c_str(),
                           O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                           old.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH)));
        if (backup.get() < 0 || !writeAll(backup.get(), previous) || !writeAll(backup.get(), kBackupTrailer)
            || ::fsync(backup.get()) != 0 || ::close(backup.release()) != 0) {
            const int err = errno;
            ::unlinkat(dirFd, side.c_str(), 0);
            throw Error(message(err));
        }
        syncFolder(dirFd);
    }
    Fd fd(::openat(dirFd, base.c_str(), O_WRONLY | O_CLOEXEC));
    bool written = fd.get() >= 0;
    if (written && faultAt(path, WriteStage::Write)) {
        // The seam fails after half the content, as a full disk would.
        (void)writeAll(fd.get(), content.substr(0, content.size() / 2));
        errno = ENOSPC;
        written = false;
    }
    written = written && writeAll(fd.get(), content)
              && ::ftruncate(fd.get(), static_cast<off_t>(content.size())) == 0;
    if (written && faultAt(path, WriteStage::Sync)) {
        errno = EIO;
        written = false;
    }
    written = written && ::fsync(fd.get()) == 0;
    if (!written) {
        const int err = errno;
        // Undo at once; should that fail too, the side file stays for the next start.
        if (fd.get() >= 0 && overwrite(fd.get(), previous)) {
            ::unlinkat(dirFd, side.c_str(), 0);
        }
        throw Error(message(err));
    }
    ::unlinkat(dirFd, side.c_str(), 0);
    syncFolder(dirFd);
}

}  // namespace

std::string sideFileName(std::string_view fileName)
{
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::uint64_t h = nameHash(fileName);
    std::string name(kSideFilePrefix);
    for (int i = 0; i < 16; ++i) {
        name += kHex[h & 15u];
        h >>= 4;
    }
    return name;
}

bool isSideFileName(std::string_view name)
{
    return name.substr(0, kSideFilePrefix.size()) == kSideFilePrefix;
}

bool recoverInterruptedWrite(const std::string& path)
{
    const std::string folder = folderOf(path);
    const std::string base(fileNamePart(path));
    const std::string side = sideFileName(base);
    // The usual case, nothing left over, costs one system call.
    if (::access((folder + (folder == "." ? "/" : "") + side).c_str(), F_OK) != 0 && errno != ENAMETOOLONG) {
        return false;
    }
    const FolderLock lock(path);
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string saved;
    if (dir.get() < 0 || !readAllAt(dir.get(), side, saved)) {
        return false;
    }
    const bool backup =
        saved.size() >= kBackupTrailer.size()
        && std::string_view(saved).substr(saved.size() - kBackupTrailer.size()) == kBackupTrailer;
    if (backup) {
        saved.resize(saved.size() - kBackupTrailer.size());
        const Fd fd(::openat(dir.get(), base.c_str(), O_WRONLY | O_CLOEXEC));
        if (fd.get() < 0 || !overwrite(fd.get(), saved)) {
            return false;  // the backup stays for a start that may write the file
        }
    }
    // A temporary file of a replacement, or a backup not yet complete (the file itself was not
    // touched yet): the file is as it was.
    const bool removed = ::unlinkat(dir.get(), side.c_str(), 0) == 0;
    syncFolder(dir.get());
    return removed;
}

namespace {

void writeReplacing(const std::string& path, std::string_view content, const WriteError& message)
{
    using testing::WriteStage;
    if (faultAt(path, WriteStage::Open)) {
        throw Error(message(EACCES));
    }
    // Renaming over a symbolic link would replace the link by a file and leave its target
    // stale, so a link is followed and its target replaced.
    std::string target = path;

    struct stat lst
    {};

    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const std::string folder = folderOf(target);
    const std::string base(fileNamePart(target));
    if (base.empty()) {
        throw Error(message(EISDIR));
    }
    // Everything below goes through the folder's descriptor with short names, so a file whose
    // path is close to the system's limit can be written as well as read.
    const FolderLock lock(target);
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        throw Error(message(errno));
    }

    // Write protection is the file's own: root passes access(), so the mode bits decide too.
    struct stat old
    {};

    const bool exists = ::fstatat(dir.get(), base.c_str(), &old, 0) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        throw Error(message(EISDIR));
    }
    if (exists && S_ISREG(old.st_mode)
        && ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
            || ::faccessat(dir.get(), base.c_str(), W_OK, AT_EACCESS) != 0)) {
        throw Error(message(EACCES));
    }
    // A file with other links, or one the new file could not take the owner, group and bits of,
    // is written in place: a rename would split the links or hand the file to this user.
    bool replace = !exists || !S_ISREG(old.st_mode) || old.st_nlink == 1;
    const std::string tmp = sideFileName(base);
    // A side file of the same name is stale: the folder's lock is ours.
    ::unlinkat(dir.get(), tmp.c_str(), 0);
    // A new file gets the usual 0666 & ~umask from the kernel. A replaced file keeps its
    // permissions: the temporary starts as the owner's alone, so its content is never open to
    // more users than the old file's was, and then takes the old file's owner, group and bits.
    if (replace && faultAt(path, WriteStage::Create)) {
        throw Error(message(EMFILE));
    }
    Fd fd(replace ? ::openat(dir.get(),
                             tmp.c_str(),
                             O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                             exists ? S_IRUSR | S_IWUSR : 0666)
                  : -1);
    if (replace && fd.get() < 0) {
        throw Error(message(errno));
    }
    auto fail = [&](int err) {
        ::unlinkat(dir.get(), tmp.c_str(), 0);
        throw Error(message(err));
    };
    if (replace && exists) {
        struct stat made
        {};

        bool keeps = ::fstat(fd.get(), &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid;
        if (!keeps) {
            keeps = ::fchown(fd.get(), old.st_uid, old.st_gid) == 0;
        }
        if (!keeps || faultAt(path, WriteStage::Chown) || ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            ::close(fd.release());
            ::unlinkat(dir.get(), tmp.c_str(), 0);
            replace = false;
        }
    }
    if (!replace) {
        writeInPlaceWithBackup(dir.get(), base, old, content, message, path);
        return;
    }
    if (faultAt(path, WriteStage::Write)) {
        // The seam fails after half the content, as a full disk would.
        (void)writeAll(fd.get(), content.substr(0, content.size() / 2));
        fail(ENOSPC);
    }
    if (!writeAll(fd.get(), content)) {
        fail(errno);
    }
    if (faultAt(path, WriteStage::Sync)) {
        fail(EIO);
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        fail(errno);
    }
    if (faultAt(path, WriteStage::Rename)) {
        fail(EACCES);
    }
    if (::renameat(dir.get(), tmp.c_str(), dir.get(), base.c_str()) != 0) {
        fail(errno);
    }
    syncFolder(dir.get());
}

}  // namespace

void writeFileAtomic(const std::string& path, std::string_view content, const std::string& errorMessage)
{
    writeReplacing(path, content, [&errorMessage](int) {
        return errorMessage;
    });
}

void writeFileReplacing(const std::string& path, std::string_view content)
{
    writeReplacing(path, content, [](int err) {
        return fileErrorMessage(err);
    });
}

void writeFileInPlace(const std::string& path, std::string_view content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw Error(fileErrorMessage(errno));
    }
    if (!writeAll(fd, content)) {
        const int err = errno;
        ::close(fd);
        throw Error(fileErrorMessage(err));
    }
    // After EINTR the descriptor is closed all the same on Linux; only a real error is one.
    if (::close(fd) != 0 && errno != EINTR) {
        throw Error(fileErrorMessage(errno));
    }
}

namespace {

// The folders this process holds locked, by device and inode: flock() on a second descriptor of
// the same folder would wait for the first for ever, so a lock taken inside another (a write
// under an INI file's read-modify-write) shares the outer one.
struct HeldLock
{
    dev_t dev;
    ino_t ino;
    int fd;
    int depth;
};

std::mutex& heldLocksMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<HeldLock>& heldLocks()
{
    static std::vector<HeldLock> held;
    return held;
}

}  // namespace

FolderLock::FolderLock(const std::string& filePath)
{
    const int fd = ::open(folderOf(filePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }

    struct stat st
    {};

    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    {
        const std::lock_guard guard(heldLocksMutex());
        for (HeldLock& h : heldLocks()) {
            if (h.dev == st.st_dev && h.ino == st.st_ino) {
                ++h.depth;
                ::close(fd);
                m_dev = st.st_dev;
                m_ino = st.st_ino;
                m_fd = -2;  // shares the outer lock
                return;
            }
        }
    }
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const std::lock_guard guard(heldLocksMutex());
    heldLocks().push_back(HeldLock{st.st_dev, st.st_ino, fd, 1});
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
}

FolderLock::~FolderLock()
{
    if (m_fd == -1) {
        return;
    }
    const std::lock_guard guard(heldLocksMutex());
    std::vector<HeldLock>& held = heldLocks();
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].dev == m_dev && held[i].ino == m_ino) {
            if (--held[i].depth == 0) {
                ::flock(held[i].fd, LOCK_UN);
                ::close(held[i].fd);
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return;
        }
    }
}

}  // namespace dsl
