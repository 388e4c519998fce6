#pragma once

// The core's file layer: existence tests, whole-file reads, atomic replacement and the
// cross-process lock for read-modify-write. All paths are byte strings.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The whole content of the file at `path`; std::nullopt when there is none (missing, or a
// folder). Throws Error("Datei %s kann nicht geöffnet werden") when it exists but cannot be read,
// and for anything that is not a regular file (a pipe or a device has no whole content).
std::optional<std::string> tryReadWholeFile(const std::string& path);

// Replaces the file at `path` by `content` so that no reader ever sees a partial file: the
// content goes to a temporary file in the same folder, is flushed to disk and renamed over
// `path`. Keeps the old file's permission bits; a symbolic link is followed and its target
// replaced. A file without any write permission bit (the read-only attribute of other systems),
// or one this user may not write, is not replaced, although the rename would succeed in a
// writable folder. On any failure the temporary file is removed, the old file is left as it
// was, and Error(errorMessage) is thrown.
void writeFileAtomic(const std::string& path, std::string_view content, const std::string& errorMessage);

// Creates or overwrites the file at `path` with `content` in place, not atomically: for a file
// made afresh each time that holds nothing a half-written one could lose. A new file gets
// 0666 & ~umask. Throws Error(fileErrorMessage(errno)) when it cannot be opened, written or
// closed; the file may then be incomplete.
void writeFileInPlace(const std::string& path, std::string_view content);

// Exclusive advisory lock on the folder that holds `filePath`, held for the object's lifetime.
// Serialises read-modify-write cycles of several processes on the files of one folder, so two
// writers of the same INI file lose neither's keys. A folder that cannot be opened gives no lock
// (the write that follows then fails and reports it). Locks do not nest.
class FolderLock
{
public:
    explicit FolderLock(const std::string& filePath);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

namespace testing {

enum class WriteStage { Open, Write, Sync, Rename };

// A test seam: when set, writeFileAtomic asks it before each stage and fails that stage when it
// returns true, as a full disk or a crash half-way would. Pass nullptr to remove it.
void setWriteFault(std::function<bool(const std::string& path, WriteStage stage)> fault);

}  // namespace testing

}  // namespace dsl
