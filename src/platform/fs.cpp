#include "platform/fs.h"

#include "platform/error.h"
#include "platform/text.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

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

// Creates the file `prefix` + six random letters or digits for writing; O_EXCL makes the name
// this call's alone, another name is drawn while one exists. The kernel applies the umask to
// `mode`, so the process-wide umask is never touched (another thread may be creating files).
// Returns the descriptor, or -1 with errno set; `name` holds the name made.
int createTemporary(const std::string& prefix, mode_t mode, std::string& name)
{
    static constexpr std::string_view kChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Unpredictable enough to make clashes rare; O_EXCL, not the generator, keeps names apart.
    thread_local std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
        ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(&name));
    // As many tries as mkstemp makes before it gives up.
    constexpr int kAttempts = 62 * 62 * 62;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) {
            name += kChars[random() % kChars.size()];
        }
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

namespace testing {

void setWriteFault(std::function<bool(const std::string& path, WriteStage stage)> fault)
{
    writeFault() = std::move(fault);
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

std::optional<std::string> tryReadWholeFile(const std::string& path)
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
    // Read straight into the result, one byte more than the file's size so that a single read
    // normally both fills it and shows the end; a file that grows meanwhile is read on.
    const auto expected = static_cast<std::size_t>(st.st_size);
    std::string content;
    content.reserve(expected + 1);
    adviseLargePages(content.data(), content.capacity());
    content.resize(expected + 1);
    std::size_t len = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), content.data() + len, content.size() - len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Error(msgCannotOpen(path));
        }
        if (n == 0) {
            break;
        }
        len += static_cast<std::size_t>(n);
        if (len == content.size()) {
            content.resize(content.size() * 2);
        } else if (len >= expected) {
            break;
        }
    }
    content.resize(len);
    return content;
}

void writeFileAtomic(const std::string& path, std::string_view content, const std::string& errorMessage)
{
    using testing::WriteStage;
    if (faultAt(path, WriteStage::Open)) {
        throw Error(errorMessage);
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

    // Write protection is the file's own: root passes access(), so the mode bits decide too.
    struct stat old
    {};

    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        throw Error(errorMessage);
    }
    if (exists && S_ISREG(old.st_mode)
        && ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)) {
        throw Error(errorMessage);
    }
    const std::string folder = folderOf(target);
    // The temporary name must stay within the 255 bytes a file name may have.
    constexpr std::size_t kMaxTempBase = 200;
    const std::string_view base = fileNamePart(target).substr(0, kMaxTempBase);
    std::string tmp;
    // A new file gets the usual 0666 & ~umask from the kernel. A replaced file keeps its
    // permissions: the temporary starts as the owner's alone, so its content is never open to
    // more users than the old file's was, and then takes the old file's bits.
    Fd fd(createTemporary(folder + (folder == "." ? "/" : "") + "." + std::string(base) + ".",
                          exists ? S_IRUSR | S_IWUSR : 0666,
                          tmp));
    if (fd.get() < 0) {
        throw Error(errorMessage);
    }
    auto fail = [&]() {
        ::unlink(tmp.c_str());
        throw Error(errorMessage);
    };

    if (exists && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
        fail();
    }
    if (faultAt(path, WriteStage::Write)) {
        // The seam fails after half the content, as a full disk would.
        (void)writeAll(fd.get(), content.substr(0, content.size() / 2));
        fail();
    }
    if (!writeAll(fd.get(), content)) {
        fail();
    }
    if (faultAt(path, WriteStage::Sync) || ::fsync(fd.get()) != 0) {
        fail();
    }
    if (::close(fd.release()) != 0) {
        fail();
    }
    if (faultAt(path, WriteStage::Rename) || ::rename(tmp.c_str(), target.c_str()) != 0) {
        fail();
    }
    // The rename itself reaches the disk with the folder; the new content is in place already,
    // so a folder that cannot be synced is no failure of the write.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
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

FolderLock::FolderLock(const std::string& filePath)
{
    m_fd = ::open(folderOf(filePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd >= 0) {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

}  // namespace dsl
