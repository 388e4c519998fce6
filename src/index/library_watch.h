#pragma once

// Keeping the index current while the window is open: inotify on local file systems, a quiet
// periodic walk where inotify sees nothing (network and FUSE mounts) or its watch limit is
// reached.

#include "index/db_eintrag.h"
#include "index/path_list.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace dsl {

struct LibraryIndex;

// What changed in the library since the changes were last taken. Paths are full paths as the
// walk writes them; folders end with the separator.
struct LibraryChanges
{
    std::vector<std::string> added;           // files created, or moved or linked in
    std::vector<std::string> removed;         // files removed or moved away
    std::vector<std::string> removedFolders;  // folders removed or moved away, all below them
    std::vector<std::string> changedIni;      // component INI files written (loaded again)
    // The kernel's queue overflowed: only a walk knows what changed.
    bool walkNeeded = false;

    bool empty() const
    {
        return added.empty() && removed.empty() && removedFolders.empty() && changedIni.empty()
               && !walkNeeded;
    }
};

// True for the file system types (statfs f_type) whose changes inotify does not see when another
// machine makes them: NFS, SMB/CIFS, FUSE and the like.
bool isRemoteFileSystemType(long type);

// True when `folder` lies on such a file system (false when statfs fails).
bool isOnRemoteFileSystem(const std::string& folder);

// "Die Grenze der Ordnerüberwachungen ... ist erreicht ..." for the watch limit.
std::string watchLimitMessage(int intervalSeconds);

// "Die Bibliothek hat mehr Ordner, als die Hälfte der Ordnerüberwachungen ... erlaubt ...": the
// watch takes at most half of the user's inotify watches (`limit`), and then walks instead.
std::string watchShareMessage(std::size_t limit, int intervalSeconds);

class LibraryWatch
{
public:
    enum class Kind {
        Inotify,   // fd() gets readable on changes: call readEvents()
        Periodic,  // nothing to read: walk the tree now and then
    };

    // Watches every folder below `root` (trailing separator optional), but for links that lead
    // out of it (the walk leaves them out too). Falls back to Periodic on a remote file system,
    // when inotify cannot be had, when the watch limit is reached, or when the library would
    // take more than half of the user's watches (fs.inotify.max_user_watches) (message() says so
    // then). `intervalSeconds` only goes into that message.
    explicit LibraryWatch(std::string root, int intervalSeconds = 300);
    ~LibraryWatch();
    LibraryWatch(const LibraryWatch&) = delete;
    LibraryWatch& operator=(const LibraryWatch&) = delete;

    Kind kind() const { return m_fd >= 0 ? Kind::Inotify : Kind::Periodic; }

    // A German message for the user when the watch had to give up inotify; empty otherwise.
    const std::string& message() const { return m_message; }

    // The inotify descriptor (non-blocking), or -1 for Periodic.
    int fd() const { return m_fd; }

    // Reads every event waiting (returns at once when none is) into the pending changes. A
    // folder that appears is watched and walked, its files added. Should the watch limit be
    // reached now, the watch turns Periodic with message() set and walkNeeded.
    void readEvents();

    // The changes gathered so far; the watch starts afresh.
    LibraryChanges takeChanges();

    // True once the library folder itself was renamed, moved or removed (seen by inotify).
    bool libraryGone() const { return m_libraryGone; }

    // Where it went (with trailing separator), when it was renamed within the folder that holds
    // it; empty when that cannot be told (removed, or moved elsewhere).
    const std::string& newPlace() const { return m_newPlace; }

    const std::string& root() const { return m_root; }

private:
    void watchTree(const std::string& folder, bool listFiles);
    bool addWatch(const std::string& folder);
    void giveUp(std::string message);
    void forgetFolder(const std::string& folder);
    std::string placeOfRoot() const;

    std::string m_root;
    std::string m_realRoot;   // m_root with its links resolved
    std::size_t m_limit = 0;  // the user's inotify watches; this watch takes at most half
    int m_interval;
    int m_fd = -1;
    std::string m_message;
    std::map<int, std::string> m_folders;  // watch descriptor -> folder with separator
    std::set<std::pair<dev_t, ino_t>> m_watched;
    LibraryChanges m_changes;
    dev_t m_rootDev{};  // the library folder, to find it after a rename
    ino_t m_rootIno{};
    bool m_libraryGone = false;
    std::string m_newPlace;
};

// The changes that turn `old` into `fresh` (a new walk): lines of `fresh` missing in `old` are
// added, lines of `old` missing in `fresh` removed (a component INI file that editing appended
// and that exists stays).
LibraryChanges diffFileLists(const PathList& old, const PathList& fresh);

// Modification times and sizes of component INI files, to find those written since.
class IniStamps
{
public:
    // Takes the stamps of every component INI file in `list`; returns those whose stamp differs
    // from the one taken before (a file new to the stamps counts as changed when `reportNew`).
    std::vector<std::string> update(const PathList& list, bool reportNew);

private:
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> m_stamps;
};

// The rows of the index that applyLibraryChanges changed, for tables kept beside the index
// (Searcher::libraryChanged), so that they follow without being made afresh.
struct IndexRowChanges
{
    // The changes were applied in full and the fields below describe them (also when an INI
    // file's error is thrown afterwards); false when something failed midway.
    bool complete = false;
    std::uint64_t changeCountBefore = 0;  // index.changeCount before the changes
    PathChanges list;                     // FileList, old rows against new ones
    // Rows of Entries before the changes whose records left, ascending. The records that came
    // follow the kept ones, in the kept ones' order, at the end.
    std::vector<std::size_t> entriesGone;
};

// Applies `changes` to the index in one step: FileList loses the removed lines and gains the
// added ones at their place in walk order (none twice); the entries of removed component INI
// files go, those of added and changed ones are loaded again (only when they read differently)
// and appended. Entries that leave are moved into `retired`, so that result lines pointing at
// them stay valid until the search has run again. FileNames is rebuilt and touch() called when
// anything changed; `rows`, when given, is told which rows changed. Returns true when FileList
// changed (it must be saved). An INI file that cannot be read keeps its entries; its error is
// thrown after everything else was applied.
bool applyLibraryChanges(LibraryIndex& index,
                         const LibraryChanges& changes,
                         std::vector<std::unique_ptr<TdbEintrag>>& retired,
                         IndexRowChanges* rows = nullptr);

namespace testing {

// Seam: when set, asked before each inotify_add_watch; a non-zero errno it returns fails that
// call as the kernel would (ENOSPC: the watch limit). nullptr removes it.
void setWatchAddFault(std::function<int(const std::string& folder)> fault);

// Seam: the user's limit of inotify watches instead of /proc's; 0 removes it.
void setUserWatchLimit(std::size_t limit);

// Seam: when set, gives the statfs f_type of a folder instead of statfs. nullptr removes it.
void setFileSystemTypeOverride(std::function<long(const std::string& folder)> type);

}  // namespace testing

}  // namespace dsl
