#include "platform/fs.h"

#include "platform/error.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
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
std::string
readOpenFile(int fd, std::size_t expected, ReadUntil until, const std::string& path, std::size_t limit)
{
    // Large enough that a file of a few megabytes takes a handful of reads, small enough that a
    // file of NUL bytes is given up after touching this much memory.
    constexpr std::size_t kReadStep = std::size_t{8} << 20;
    if (allocationFault() && allocationFault()(path)) {
        throw std::bad_alloc();
    }
    // A file within the limit gets its whole size at once: no regrowing while reading a large
    // file list (a block that grew past 256 MB cost a start-up at three million paths half as
    // much again in page faults). The reservation touches no page, so a file whose text ends
    // early (at a NUL) costs memory only for what was read. A larger one, too large unless its
    // text ends early, grows as it is read.
    std::string content;
    // One byte more than the file's size, so that a single read normally both fills it and
    // shows the end; a file that grows meanwhile is read on.
    content.reserve(expected <= limit ? expected + 1 : kReadStep + 1);
    adviseLargePages(content.data(), content.capacity());
    std::size_t len = 0;
    for (;;) {
        if (len > limit) {
            throw Error(msgFileTooLarge(path, limit));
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

std::optional<std::string> readFile(const std::string& path, ReadUntil until, std::size_t limit)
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
    if (until == ReadUntil::End && expected > limit) {
        throw Error(msgFileTooLarge(path, limit));
    }
    try {
        return readOpenFile(fd.get(), expected, until, path, limit);
    } catch (const std::bad_alloc&) {
        throw Error(msgOutOfMemoryReading(path));
    } catch (const std::length_error&) {
        throw Error(msgOutOfMemoryReading(path));
    }
}

}  // namespace

std::optional<std::string> tryReadWholeFile(const std::string& path)
{
    return readFile(path, ReadUntil::End, kMaxFileBytes);
}

std::optional<std::string> tryReadText(const std::string& path, std::size_t limitBytes)
{
    return readFile(path, ReadUntil::Nul, limitBytes);
}

std::size_t machineReadLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return kMaxFileBytes;
    }
    const auto half = static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(pageSize);
    return std::max(half, kMaxFileBytes);
}

// Side files.
//
// Every write of a file F makes side files of its own: its temporary file or its backup is named
// sideFileName(F) (".~dsl-" and a hash of F's name), "-", this process's id and a process-wide
// counter, both in hexadecimal, e.g. ".~dsl-0123456789abcdef-4d2-1f". It is created with O_EXCL
// (a leftover of a process that had the same id is passed over), and a write only ever removes
// the side files it made itself, so two writes never take each other's files away.
//
// For the repair to find them without reading the folder every time, a write first creates an
// empty file under sideFileName(F) itself, the marker, and removes it again only after its own
// side file has gone. A marker that is there already (a write before was cut off) is repaired
// first; one the repair cannot clear stays for the next try. So a side file of F never exists
// without F's marker, and the repair costs:
//  - nothing left over (every start, for every INI file): one access() of the marker;
//  - something left over: one readdir of the folder, and per side file of F an open and a read
//    of its last bytes, plus a read of the one backup to copy back.
// A write pays one openat, close and unlinkat for the marker on top of its own work. A file
// under the marker's name that is not empty was left by a version that gave every write of F
// that one name; it is repaired as any other side file.
namespace {

constexpr std::string_view kSideFilePrefix = ".~dsl-";

// Marks a side file as a complete backup of an in-place write: its last bytes. A temporary file
// of a replacement that happens to end with it holds the content meant for the file, so copying
// it back is no harm either.
constexpr std::string_view kBackupTrailer = "\n.~dsl-backup-complete\n";

// Creating a side file passes over names already taken (leftovers of an earlier process with
// this one's id); this many in a row means something else is wrong, and the write fails.
constexpr int kSideFileNameTries = 1000;

std::uint64_t nameHash(std::string_view name)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

void appendHex(std::string& out, std::uint64_t v)
{
    std::array<char, 16> digits{};
    const std::to_chars_result end = std::to_chars(digits.data(), digits.data() + digits.size(), v, 16);
    out.append(digits.data(), end.ptr);
}

// True for the name of a side file of a write of the file whose marker is `marker`; the marker
// itself is none.
bool isSideFileOf(std::string_view name, std::string_view marker)
{
    return name.size() > marker.size() + 1 && name.substr(0, marker.size()) == marker
           && name[marker.size()] == '-';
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

// What the repair found of one side file.
struct LeftOver
{
    std::string name;
    bool completeBackup = false;

    struct timespec modified
    {};
};

// Looks at the side file `name`: whether it ends with kBackupTrailer, read from its end alone.
// False when it cannot be opened or read; then nobody can tell what it holds.
bool inspectSideFile(int dirFd, LeftOver& side)
{
    const Fd fd(::openat(dirFd, side.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));

    struct stat st
    {};

    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    side.modified = st.st_mtim;
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size < kBackupTrailer.size()) {
        return true;
    }
    std::array<char, kBackupTrailer.size()> tail{};
    const auto at = static_cast<off_t>(size - kBackupTrailer.size());
    ssize_t n = 0;
    while ((n = ::pread(fd.get(), tail.data(), tail.size(), at)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(tail.size())) {
        return false;
    }
    side.completeBackup = std::string_view(tail.data(), tail.size()) == kBackupTrailer;
    return true;
}

// The repair of recoverInterruptedWrite for the file `base` in the open folder `dirFd`, whose
// lock the caller holds. Every side file of base goes; when complete backups are among them, the
// oldest is copied back first: it holds the file as it was before the first write that was cut
// off. Nothing is removed when a side file cannot be read or the backup cannot be copied back,
// and the marker stays while any side file does. True when a file was removed.
bool repairLocked(int dirFd, const std::string& base)
{
    const std::string marker = sideFileName(base);
    std::vector<LeftOver> sides;
    bool markerThere = false;
    {
        // A descriptor of its own: readdir moves the position, and closedir closes it.
        Fd scan(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR* dir = scan.get() >= 0 ? ::fdopendir(scan.get()) : nullptr;
        if (dir == nullptr) {
            return false;
        }
        (void)scan.release();
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == marker) {
                markerThere = true;
            } else if (isSideFileOf(name, marker)) {
                sides.push_back(LeftOver{std::string(name)});
            }
        }
        const bool complete = errno == 0;
        ::closedir(dir);
        if (!complete) {
            return false;  // a side file not seen would lose its marker
        }
    }

    struct stat st
    {};

    if (markerThere && ::fstatat(dirFd, marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_size > 0) {
        sides.push_back(LeftOver{marker});  // a side file of the earlier naming
    }
    const LeftOver* restore = nullptr;
    for (LeftOver& side : sides) {
        if (!inspectSideFile(dirFd, side)) {
            return false;
        }
        if (side.completeBackup
            && (restore == nullptr || side.modified.tv_sec < restore->modified.tv_sec
                || (side.modified.tv_sec == restore->modified.tv_sec
                    && side.modified.tv_nsec < restore->modified.tv_nsec))) {
            restore = &side;
        }
    }
    if (restore != nullptr) {
        std::string saved;
        if (!readAllAt(dirFd, restore->name, saved) || saved.size() < kBackupTrailer.size()) {
            return false;
        }
        saved.resize(saved.size() - kBackupTrailer.size());
        const Fd fd(::openat(dirFd, base.c_str(), O_WRONLY | O_CLOEXEC));
        if (fd.get() < 0 || !overwrite(fd.get(), saved)) {
            return false;  // the backup stays for a start that may write the file
        }
    }
    // Temporary files of replacements, and backups not yet complete (the file itself was not
    // touched yet) or copied back: the file is as it was.
    bool removed = false;
    bool allGone = true;
    for (const LeftOver& side : sides) {
        if (side.name == marker) {
            continue;
        }
        if (::unlinkat(dirFd, side.name.c_str(), 0) == 0) {
            removed = true;
        } else if (errno != ENOENT) {
            allGone = false;
        }
    }
    if (markerThere && allGone && ::unlinkat(dirFd, marker.c_str(), 0) == 0) {
        removed = true;
    }
    syncFolder(dirFd);
    return removed;
}

// The side files of one write of the file `base` in the open folder `dirFd`, under its lock: the
// marker it claims and the names it hands out.
class WriteSideFiles
{
public:
    // Repairs what an earlier write of base left, then claims the marker. A marker that cannot
    // be made (a folder this user may not write) is no error here: the side file cannot be
    // made either, and that failure is the write's.
    WriteSideFiles(int dirFd, const std::string& base)
        : m_dir(dirFd)
        , m_marker(sideFileName(base))
    {
        for (int attempt = 0; attempt < 2 && !m_claimed; ++attempt) {
            const int fd = ::openat(m_dir,
                                    m_marker.c_str(),
                                    O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                                    S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
            if (fd >= 0) {
                ::close(fd);
                m_claimed = true;
            } else if (errno != EEXIST || attempt > 0 || !repairLocked(m_dir, base)) {
                break;  // a marker the repair left marks what it left, and stays
            }
        }
    }

    ~WriteSideFiles() { finish(); }

    WriteSideFiles(const WriteSideFiles&) = delete;
    WriteSideFiles& operator=(const WriteSideFiles&) = delete;

    // Creates a side file of a name no other write uses and opens it for writing; its name goes
    // to `name`. Gives the descriptor, or -1 with errno set.
    int create(std::string& name, mode_t mode)
    {
        static std::atomic<std::uint64_t> counter{0};
        for (int i = 0; i < kSideFileNameTries; ++i) {
            name = m_marker;
            name += '-';
            appendHex(name, static_cast<std::uint64_t>(::getpid()));
            name += '-';
            appendHex(name, counter.fetch_add(1, std::memory_order_relaxed));
            const int fd =
                ::openat(m_dir, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd >= 0 || errno != EEXIST) {
                return fd;
            }
        }
        errno = EEXIST;
        return -1;
    }

    // Removes this write's side file `name`; one that cannot be removed keeps the marker.
    void remove(const std::string& name)
    {
        if (::unlinkat(m_dir, name.c_str(), 0) != 0 && errno != ENOENT) {
            m_keep = true;
        }
    }

    // A side file stays for the repair (an undo that failed): so does the marker.
    void keep() { m_keep = true; }

    // The write is over and its side files are gone: the marker goes, before the folder is
    // synced. The destructor does it for a write that fails.
    void finish()
    {
        if (m_claimed && !m_keep) {
            ::unlinkat(m_dir, m_marker.c_str(), 0);
        }
        m_claimed = false;
    }

private:
    int m_dir;
    std::string m_marker;
    bool m_claimed = false;
    bool m_keep = false;
};

// The file cannot be replaced without losing its owner, group, bits or other links: it is
// written where it is. First its old content goes to a backup side file (written whole, then
// marked complete), so a crash in the middle of the overwrite is undone at the next start; after
// the overwrite has reached the disk the backup goes.
void writeInPlaceWithBackup(int dirFd,
                            WriteSideFiles& sides,
                            const std::string& base,
                            const struct stat& old,
                            std::string_view content,
                            const WriteError& message,
                            const std::string& path)
{
    using testing::WriteStage;
    std::string previous;
    if (!readAllAt(dirFd, base, previous)) {
        throw Error(message(errno));
    }
    std::string side;
    {
        // Readable by those who may read the file, so its owner can finish the repair too.
        Fd backup(sides.create(side, old.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH)));
        if (backup.get() < 0) {
            throw Error(message(errno));
        }
        if (!writeAll(backup.get(), previous) || !writeAll(backup.get(), kBackupTrailer)
            || ::fsync(backup.get()) != 0 || ::close(backup.release()) != 0) {
            const int err = errno;
            sides.remove(side);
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
        // Undo at once; should that fail too, the backup stays for the next start.
        if (fd.get() >= 0 && overwrite(fd.get(), previous)) {
            sides.remove(side);
        } else {
            sides.keep();
        }
        throw Error(message(err));
    }
    sides.remove(side);
    sides.finish();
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
    // The usual case, nothing left over, costs one system call: no marker, no side file.
    if (::access((folder + (folder == "." ? "/" : "") + sideFileName(base)).c_str(), F_OK) != 0
        && errno != ENAMETOOLONG) {
        return false;
    }
    const FolderLock lock(path);
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0 && repairLocked(dir.get(), base);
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
    WriteSideFiles sides(dir.get(), base);
    // A new file gets the usual 0666 & ~umask from the kernel. A replaced file keeps its
    // permissions: the temporary starts as the owner's alone, so its content is never open to
    // more users than the old file's was, and then takes the old file's owner, group and bits.
    if (replace && faultAt(path, WriteStage::Create)) {
        throw Error(message(EMFILE));
    }
    std::string tmp;
    Fd fd(replace ? sides.create(tmp, exists ? S_IRUSR | S_IWUSR : 0666) : -1);
    if (replace && fd.get() < 0) {
        throw Error(message(errno));
    }
    auto fail = [&](int err) {
        sides.remove(tmp);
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
            sides.remove(tmp);
            replace = false;
        }
    }
    if (!replace) {
        writeInPlaceWithBackup(dir.get(), sides, base, old, content, message, path);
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
    sides.finish();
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

// The folders locked by this process's threads, by device and inode. flock() shuts out other
// processes but is no help between threads: a second descriptor of the folder would wait for the
// first for ever if its thread already held the lock (a write under an INI file's
// read-modify-write), and sharing one process-wide lock would let two threads in at once. So a
// thread first claims the folder here, waiting while another thread holds it, and only the
// claiming thread then takes the flock. A lock taken inside one of the same thread shares it.
struct FolderClaim
{
    std::thread::id owner;  // the holding thread; valid while depth > 0
    int depth = 0;          // the owner's FolderLocks of this folder, nested
    int fd = -1;            // the owner's flock()ed descriptor, closed with the outermost lock
    int waiters = 0;        // threads waiting in FolderLock; the claim is dropped without any
    std::condition_variable released;
};

using FolderKey = std::pair<dev_t, ino_t>;

std::mutex& claimsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Only folders locked or waited for are here: an entry goes with its last lock and waiter.
std::map<FolderKey, FolderClaim>& claims()
{
    static std::map<FolderKey, FolderClaim> held;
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
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    {
        std::unique_lock guard(claimsMutex());
        FolderClaim& claim = claims()[FolderKey{st.st_dev, st.st_ino}];
        if (claim.depth > 0 && claim.owner == std::this_thread::get_id()) {
            ++claim.depth;
            ::close(fd);
            m_fd = -2;  // shares this thread's outer lock
            return;
        }
        ++claim.waiters;
        claim.released.wait(guard, [&claim] {
            return claim.depth == 0;
        });
        --claim.waiters;
        claim.owner = std::this_thread::get_id();
        claim.depth = 1;
        claim.fd = fd;
    }
    // Outside the registry's mutex: waiting here for another process must not hold up threads
    // that lock other folders.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    m_fd = fd;
}

FolderLock::~FolderLock()
{
    if (m_fd == -1) {
        return;
    }
    const std::lock_guard guard(claimsMutex());
    const auto it = claims().find(FolderKey{m_dev, m_ino});
    if (it == claims().end()) {
        return;
    }
    FolderClaim& claim = it->second;
    if (--claim.depth > 0) {
        return;
    }
    ::flock(claim.fd, LOCK_UN);
    ::close(claim.fd);
    claim.fd = -1;
    if (claim.waiters == 0) {
        claims().erase(it);
    } else {
        claim.released.notify_one();
    }
}

}  // namespace dsl
