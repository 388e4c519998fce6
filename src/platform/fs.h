#pragma once

// The core's file layer: existence tests, whole-file reads, atomic replacement and the
// cross-process lock for read-modify-write. All paths are byte strings.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace dsl {

enum class FileKind { Missing, File, Directory };

// Follows symbolic links; anything that is not a folder (a device, a pipe) counts as File.
FileKind fileKind(const std::string& path);

inline bool isFile(const std::string& path)
{
    return fileKind(path) == FileKind::File;
}

inline bool isDirectory(const std::string& path)
{
    return fileKind(path) == FileKind::Directory;
}

// The most a file read here may hold: ten times the file list of a library of a million files
// (about 100 MB), far beyond any component INI or configuration file.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

// The whole content of the file at `path`; std::nullopt when there is none (missing, or a
// folder). Throws Error("Datei %s kann nicht geöffnet werden") when it exists but cannot be read,
// and for anything that is not a regular file (a pipe or a device has no whole content); with
// ": sie ist größer als 1024 MB" behind it for a file over kMaxFileBytes; and
// Error("Zu wenig Arbeitsspeicher, um die Datei %s zu lesen") when memory runs out.
std::optional<std::string> tryReadWholeFile(const std::string& path);

// As tryReadWholeFile, but the text ends at the file's first NUL byte, as every text file of the
// library is read, and the rest is not read at all: a file of NUL bytes costs one read. Only
// more than `limitBytes` before a NUL is too large (the message names that limit in MB); a file
// up to the limit is read into one block reserved at its size.
std::optional<std::string> tryReadText(const std::string& path, std::size_t limitBytes = kMaxFileBytes);

// Half of this machine's memory, at least kMaxFileBytes: the most a file that the program
// writes itself and must read whole again (the file list of a large library) may hold.
std::size_t machineReadLimit();

// Replaces the file at `path` by `content`, under the folder's lock (FolderLock), keeping the old
// file's owner, group, permission bits and hard links:
//  - where a new file can take all of them (one link; this user owns it or may hand the new file
//    to its owner and group), the content goes to a temporary file in the same folder, is flushed
//    to disk and renamed over `path`, so no reader ever sees a partial file;
//  - otherwise the file is overwritten where it is, after its old content went to a backup side
//    file that recoverInterruptedWrite copies back should the write be cut off.
// A symbolic link is followed and its target written. A file without any write permission bit
// (the read-only attribute of other systems), or one this user may not write, is not written,
// although a rename would succeed in a writable folder. Each write has side files of its own,
// with short names (sideFileName), so a path close to the system's limit can be written and no
// write takes another's side file away; what an earlier write of the file left is repaired first
// (as recoverInterruptedWrite does). On any failure the write's side file is removed, the old
// file is left as it was, and Error(errorMessage) is thrown.
void writeFileAtomic(const std::string& path, std::string_view content, const std::string& errorMessage);

// writeFileAtomic for a file whose failures are reported as the framework's file errors: throws
// Error(fileErrorMessage(errno)) ("Dateizugriff verweigert", "Zu wenig Speicherplatz", ...).
void writeFileReplacing(const std::string& path, std::string_view content);

// The marker of the side files (temporary files and backups) of writes of the file named
// `fileName` in its folder: ".~dsl-" and 16 hexadecimal digits, whatever the name's length. A
// write names its side file by it, "-", the process id and a counter of the process (at most 48
// bytes in all), and keeps an empty file of the marker's own name while it has one, so that a
// side file a write left behind is never there without the marker.
std::string sideFileName(std::string_view fileName);

// True for a name beginning with ".~dsl-": the writes' side files, which the walk never lists.
bool isSideFileName(std::string_view name);

// Repairs what a write of `path` cut off by a crash or a kill left behind: a complete backup of
// an in-place write is copied back (the interrupted write is undone), a temporary file or an
// incomplete backup removed, whichever write left them; of several complete backups the oldest
// comes back. Under the folder's lock. Costs one system call (access() of the marker) when there
// is nothing to repair, else one reading of the folder and of the end of each side file. Returns
// true when a side file or the marker was removed. Reports no error: a repair that fails (a side
// file that cannot be read, a file that cannot be written) leaves every side file for the next
// try.
bool recoverInterruptedWrite(const std::string& path);

// Creates or overwrites the file at `path` with `content` in place, not atomically: for a file
// made afresh each time that holds nothing a half-written one could lose. A new file gets
// 0666 & ~umask. Throws Error(fileErrorMessage(errno)) when it cannot be opened, written or
// closed; the file may then be incomplete.
void writeFileInPlace(const std::string& path, std::string_view content);

// Exclusive lock on the folder that holds `filePath`, held for the object's lifetime: first
// against the other threads of this process (by the folder's device and inode), then an advisory
// flock() against other processes. Serialises read-modify-write cycles on the files of one
// folder, so two writers of the same INI file, two processes or two threads, lose neither's keys.
// A folder that cannot be opened gives no lock (the write that follows then fails and reports it).
// A lock taken while the same thread holds the folder's lock already shares it (no second wait);
// the folder is released with the outermost. The object belongs to the thread that made it.
class FolderLock
{
public:
    explicit FolderLock(const std::string& filePath);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;  // the locked descriptor; -2 when sharing this thread's outer lock, -1 for none
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

namespace testing {

// Open: before anything; Create: making the temporary file; Chown: giving it the old file's
// owner, group and bits; Write, Sync, Rename: as named.
enum class WriteStage { Open, Create, Chown, Write, Sync, Rename };

// A test seam: when set, writeFileAtomic asks it before each stage and fails that stage when it
// returns true, as a full disk or a crash half-way would. A failed Chown (the new file cannot
// take the old one's owner, group or bits, as with another user's file) is no error: the write
// goes in place behind a backup, whose Write and Sync stages the seam fails the same way. Pass
// nullptr to remove it.
void setWriteFault(std::function<bool(const std::string& path, WriteStage stage)> fault);

// A test seam: when set, tryReadWholeFile and tryReadText ask it before they allocate the buffer
// for `path` and run out of memory (std::bad_alloc) when it returns true. Pass nullptr to remove.
void setReadAllocationFault(std::function<bool(const std::string& path)> fault);

}  // namespace testing

}  // namespace dsl
