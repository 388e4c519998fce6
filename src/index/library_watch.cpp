#include "index/library_watch.h"

#include "index/component_ini.h"
#include "index/library_index.h"
#include "index/walk.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/real_path.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace dsl {

namespace {

// A function-local static, so it exists whenever it is first asked for. While it is empty,
// addWatch() goes straight to the kernel; otherwise a nonzero errno from it stands for a failed
// watch.
std::function<int(const std::string&)>& watchAddFault()
{
    static std::function<int(const std::string&)> fault;
    return fault;
}

std::function<long(const std::string&)>& fileSystemTypeOverride()
{
    static std::function<long(const std::string&)> type;
    return type;
}

std::size_t& userWatchLimitOverride()
{
    static std::size_t limit = 0;
    return limit;
}

// The user's limit of inotify watches (fs.inotify.max_user_watches); the kernel's old default
// when it cannot be read.
std::size_t userWatchLimit()
{
    if (userWatchLimitOverride() != 0) {
        return userWatchLimitOverride();
    }
    constexpr std::size_t kOldDefault = 8192;
    // A file of /proc tells no size: it is read as far as it goes.
    std::FILE* f = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re");
    if (f == nullptr) {
        return kOldDefault;
    }
    unsigned long long value = 0;
    const bool read = std::fscanf(f, "%llu", &value) == 1;
    std::fclose(f);
    return read && value > 0 ? static_cast<std::size_t>(value) : kOldDefault;
}

// IN_CLOSE_WRITE rather than IN_MODIFY gives one event when a writer is done, not one per write.
// IN_ONLYDIR makes the kernel refuse a path that stopped being a folder after it was checked.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
                                     | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The names the walk leaves out, so that the watch does not bring them in either.
bool walkSkipsName(std::string_view name)
{
    // A name with a line break could not be kept as one line of the file list.
    return name.empty() || name.find_first_of("\r\n") != std::string_view::npos || isSideFileName(name);
}

// Follows links, so a link to a folder counts as a folder. `dev` and `ino` name the folder
// whatever path led to it, and are set only when the result is true.
bool isFolderPath(const std::string& path, dev_t& dev, ino_t& ino)
{
    struct stat st
    {};

    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

// The walk's order: depth first, the names of a folder in byte order, so the separator sorts
// before every other byte.
bool walkOrderLess(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            // With '/' as separator, "lib/x" comes before "lib-old/x": at the fourth byte the
            // separator ranks -1 and '-' ranks 45, while plain byte order would put '-' (45)
            // before '/' (47). The cast to unsigned keeps bytes from 0x80 up behind ASCII.
            const auto rank = [](char c) {
                return c == kPathSeparator ? -1 : static_cast<int>(static_cast<unsigned char>(c));
            };
            return rank(a[i]) < rank(b[i]);
        }
    }
    return a.size() < b.size();
}

// Compares position by position, so entries that merely changed places count as different. Inifile
// is left out because the caller picks `now` by that path.
bool sameEntries(const std::vector<const TdbEintrag*>& now, const LibraryIndex& loaded)
{
    if (now.size() != loaded.Entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
        const TdbEintrag& a = *now[i];
        const TdbEintrag& b = *loaded.Entries[i];
        if (a.Bauteil() != b.Bauteil() || a.Descr() != b.Descr() || a.URL() != b.URL()
            || a.Pinout() != b.Pinout() || a.PDF() != b.PDF()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// inotify does not report what other machines change on a share, so these types are left to the
// periodic walk. An unlisted type counts as local.
bool isRemoteFileSystemType(long type)
{
    // The mask drops a sign extension: a type that arrives as 0xFFFFFFFFFF534D42 still matches
    // 0xFF534D42.
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0x6969ul:      // NFS
    case 0x517Bul:      // SMB
    case 0xFF534D42ul:  // CIFS
    case 0xFE534D42ul:  // SMB2
    case 0x65735546ul:  // FUSE (sshfs, rclone, ...)
    case 0x01021997ul:  // 9p (shared folders of virtual machines)
    case 0x00C36400ul:  // Ceph
    case 0x5346414Ful:  // AFS
    case 0x73757245ul:  // Coda
    case 0x564C0000ul:  // VirtualBox shared folders
        return true;
    default:
        return false;
    }
}

bool isOnRemoteFileSystem(const std::string& folder)
{
    if (fileSystemTypeOverride()) {
        return isRemoteFileSystemType(fileSystemTypeOverride()(folder));
    }

    struct statfs st
    {};

    // A folder that cannot be asked counts as local, so a watch is at least tried.
    if (::statfs(folder.c_str(), &st) != 0) {
        return false;
    }
    return isRemoteFileSystemType(static_cast<long>(st.f_type));
}

namespace {

std::string everyText(int intervalSeconds)
{
    std::string every;
    if (intervalSeconds % 60 == 0) {
        const int minutes = intervalSeconds / 60;
        every = minutes == 1 ? "jede Minute" : "alle " + std::to_string(minutes) + " Minuten";
    } else {
        every =
            intervalSeconds == 1 ? "jede Sekunde" : "alle " + std::to_string(intervalSeconds) + " Sekunden";
    }
    return every;
}

}  // namespace

std::string watchLimitMessage(int intervalSeconds)
{
    return "Die Grenze der Ordnerüberwachungen dieses Benutzers ist erreicht "
           "(fs.inotify.max_user_watches); neue und gelöschte Dateien werden nur noch "
           + everyText(intervalSeconds) + " gefunden. Refresh findet sie sofort.";
}

std::string watchShareMessage(std::size_t limit, int intervalSeconds)
{
    return "Die Bibliothek hat mehr Ordner, als die Hälfte der Ordnerüberwachungen dieses Benutzers "
           "erlaubt (fs.inotify.max_user_watches = "
           + std::to_string(limit) + "); neue und gelöschte Dateien werden nur noch "
           + everyText(intervalSeconds) + " gefunden. Refresh findet sie sofort.";
}

LibraryWatch::LibraryWatch(std::string root, int intervalSeconds)
    : m_root(std::move(root))
    , m_interval(intervalSeconds)
{
    if (m_root.empty() || m_root.back() != kPathSeparator) {
        m_root += kPathSeparator;
    }
    m_realRoot = resolvedPath(m_root);
    m_limit = userWatchLimit();
    if (isOnRemoteFileSystem(m_root)) {
        return;
    }
    // To find the folder again, should it be renamed.
    isFolderPath(m_root, m_rootDev, m_rootIno);
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        // The per-user limit of inotify instances: the periodic walk does the work.
        m_message = watchLimitMessage(m_interval);
        return;
    }
    watchTree(m_root, false);
}

LibraryWatch::~LibraryWatch()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string LibraryWatch::placeOfRoot() const
{
    // inotify does not say where a folder went. A library renamed in its own folder (the common
    // case) is found there by its (device, inode); moved farther, it is not.
    std::string parent = m_root.substr(0, m_root.size() - 1);
    parent.resize(parent.rfind(kPathSeparator) + 1);
    DIR* dir = ::opendir(parent.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::string found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        dev_t dev{};
        ino_t ino{};
        const std::string path = parent + std::string(name);
        if (isFolderPath(path, dev, ino) && dev == m_rootDev && ino == m_rootIno) {
            found = path + kPathSeparator;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Closing the descriptor drops every watch in the kernel, and m_fd at -1 ends the loops in
// watchTree() and readEvents() that may be running above this call. Changes gathered so far are
// kept, and walkNeeded asks for a walk to find the rest.
void LibraryWatch::giveUp(std::string message)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_folders.clear();
    m_watched.clear();
    m_message = std::move(message);
    m_changes.walkNeeded = true;
}

bool LibraryWatch::addWatch(const std::string& folder)
{
    dev_t dev{};
    ino_t ino{};
    if (!isFolderPath(folder, dev, ino) || !m_watched.insert({dev, ino}).second) {
        return false;  // gone meanwhile, or watched already (a link to it, a link back up)
    }
    // Other programs of the user need watches too: this one takes at most half of them.
    if (m_folders.size() >= std::max<std::size_t>(m_limit / 2, 1)) {
        giveUp(watchShareMessage(m_limit, m_interval));
        return false;
    }
    int error = 0;
    if (watchAddFault()) {
        error = watchAddFault()(folder);
    }
    int wd = -1;
    if (error == 0) {
        wd = ::inotify_add_watch(m_fd, folder.c_str(), kWatchMask);
        error = wd < 0 ? errno : 0;
    }
    if (error == ENOSPC) {
        giveUp(watchLimitMessage(m_interval));
        return false;
    }
    if (error != 0) {
        return false;  // unreadable: the walk lists nothing below it either
    }
    m_folders[wd] = folder;
    return true;
}

// Watches `folder` and every folder below it; with `listFiles`, their files are added too (a
// folder that appeared: files may have come before its watch).
void LibraryWatch::watchTree(const std::string& folder, bool listFiles)
{
    std::vector<std::string> pending{folder};
    while (!pending.empty() && m_fd >= 0) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        if (!addWatch(current)) {
            continue;
        }
        DIR* dir = ::opendir(current.c_str());
        if (dir == nullptr) {
            continue;
        }
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name(e->d_name);
            if (name == "." || name == "..") {
                continue;
            }
            names.emplace_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            if (walkSkipsName(name)) {
                continue;
            }
            const std::string path = current + name;
            if (detail::linkLeadsOutside(path, m_realRoot)) {
                continue;
            }
            dev_t dev{};
            ino_t ino{};
            if (isFolderPath(path, dev, ino)) {
                pending.push_back(path + kPathSeparator);
            } else if (listFiles) {
                m_changes.added.push_back(path);
            }
        }
    }
}

// `folder` needs its trailing separator, as every watched path that starts with it is dropped. The
// kernel has to be told because a folder moved elsewhere keeps its watch and would go on reporting
// under its old path.
void LibraryWatch::forgetFolder(const std::string& folder)
{
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (it->second.compare(0, folder.size(), folder) == 0) {
            ::inotify_rm_watch(m_fd, it->first);
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
    // The (device, inode) pairs cannot be told from the path any more; a folder moved back is
    // watched again because stat gives it anew only when it is not in the set, so drop them all
    // and let the remaining watches be re-entered lazily.
    m_watched.clear();
    // The folders still watched are entered again right here, so that a link to one of them does
    // not get it watched twice.
    for (const auto& [wd, path] : m_folders) {
        dev_t dev{};
        ino_t ino{};
        if (isFolderPath(path, dev, ino)) {
            m_watched.insert({dev, ino});
        }
    }
}

void LibraryWatch::readEvents()
{
    alignas(inotify_event) std::array<char, 16384> buffer;
    while (m_fd >= 0) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got <= 0) {
            return;  // EAGAIN: nothing more waiting
        }
        for (ssize_t at = 0; at < got;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if ((ev->mask & IN_Q_OVERFLOW) != 0) {
                m_changes.walkNeeded = true;
                continue;
            }
            const auto folderIt = m_folders.find(ev->wd);
            if ((ev->mask & IN_IGNORED) != 0) {
                if (folderIt != m_folders.end()) {
                    m_folders.erase(folderIt);
                }
                continue;
            }
            if (folderIt != m_folders.end() && ev->len == 0 && folderIt->second == m_root
                && (ev->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) != 0) {
                // The library folder itself was renamed, moved or removed: nothing else
                // reports it.
                m_libraryGone = true;
                m_newPlace = placeOfRoot();
                continue;
            }
            if (folderIt == m_folders.end() || ev->len == 0) {
                continue;  // the folder's own removal or move: its parent reports it
            }
            const std::string_view name(ev->name);
            if (walkSkipsName(name)) {
                continue;
            }
            const std::string path = folderIt->second + std::string(name);
            if ((ev->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                if ((ev->mask & IN_ISDIR) != 0) {
                    const std::string folder = path + kPathSeparator;
                    m_changes.removedFolders.push_back(folder);
                    forgetFolder(folder);
                } else {
                    m_changes.removed.push_back(path);
                }
            } else if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                if (detail::linkLeadsOutside(path, m_realRoot)) {
                    continue;
                }
                dev_t dev{};
                ino_t ino{};
                if (isFolderPath(path, dev, ino)) {
                    watchTree(path + kPathSeparator, true);
                } else {
                    m_changes.added.push_back(path);
                    // Saved by renaming a new file over it, as editors and this program do.
                    if (isComponentIniPath(path)) {
                        m_changes.changedIni.push_back(path);
                    }
                }
            } else if ((ev->mask & IN_CLOSE_WRITE) != 0 && isComponentIniPath(path)) {
                m_changes.changedIni.push_back(path);
            }
        }
    }
}

LibraryChanges LibraryWatch::takeChanges()
{
    // Leaves an empty record behind, walkNeeded included, so a change is handed out once.
    return std::exchange(m_changes, LibraryChanges{});
}

// Reports additions in the order of `fresh` and removals in the order of `old`. Rewritten INI
// files do not show in a list of paths; IniStamps finds those.
LibraryChanges diffFileLists(const PathList& old, const PathList& fresh)
{
    LibraryChanges changes;
    std::unordered_set<std::string> inOld;
    inOld.reserve(old.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
        inOld.insert(old.path(i));
    }
    std::unordered_set<std::string> inFresh;
    inFresh.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        std::string path = fresh.path(i);
        if (inOld.count(path) == 0) {
            changes.added.push_back(path);
        }
        inFresh.insert(std::move(path));
    }
    for (std::size_t i = 0; i < old.size(); ++i) {
        std::string path = old.path(i);
        if (inFresh.count(path) != 0) {
            continue;
        }
        // An INI path that editing appended and that exists stays, as a Refresh keeps it.
        if (isComponentIniPath(old.lower(i)) && isFile(path)) {
            continue;
        }
        changes.removed.push_back(std::move(path));
    }
    return changes;
}

// Remembers the stamps of this list's INI files and returns those whose stamp differs from the
// last call. With `reportNew` false, files seen for the first time are only noted, which suits a
// first call that sets the baseline.
std::vector<std::string> IniStamps::update(const PathList& list, bool reportNew)
{
    std::vector<std::string> changed;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> next;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!isComponentIniPath(list.lower(i))) {
            continue;
        }
        std::string path = list.path(i);

        struct stat st
        {};

        if (::stat(path.c_str(), &st) != 0) {
            continue;
        }
        // Time in nanoseconds and size together: 2 s and 5 ns with 80 bytes give {2000000005, 80}.
        // An edit within the clock's resolution still shows when it alters the size.
        const std::pair<std::int64_t, std::int64_t> stamp{
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_size)};
        const auto it = m_stamps.find(path);
        // The conditional covers the whole test: an unknown file follows `reportNew`, a known one
        // is compared.
        if (it == m_stamps.end() ? reportNew : it->second != stamp) {
            changed.push_back(path);
        }
        next.emplace(std::move(path), stamp);
    }
    // Built afresh from the list, so files that left it or could not be read are forgotten.
    m_stamps = std::move(next);
    return changed;
}

bool applyLibraryChanges(LibraryIndex& index,
                         const LibraryChanges& changes,
                         std::vector<std::unique_ptr<TdbEintrag>>& retired,
                         IndexRowChanges* rows)
{
    IndexRowChanges done;
    done.changeCountBefore = index.changeCount;
    // Names outside the library never come in (a watch of another root).
    const auto inLibrary = [&index](const std::string& path) {
        return path.size() > index.AppDir.size() && path.compare(0, index.AppDir.size(), index.AppDir) == 0;
    };
    std::set<std::string, std::less<>> removed;
    for (const std::string& path : changes.removed) {
        if (!isFile(path)) {  // moved away and back before we looked: it stays
            removed.insert(path);
        }
    }
    std::vector<std::string> folders;
    for (const std::string& folder : changes.removedFolders) {
        if (!isDirectory(folder)) {
            folders.push_back(folder);
        }
    }
    const bool anyGoes = !removed.empty() || !folders.empty();
    const auto goes = [&](std::string_view path) {
        if (removed.find(path) != removed.end()) {
            return true;
        }
        return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
            return path.compare(0, f.size(), f) == 0;
        });
    };
    std::vector<std::string> added;
    for (const std::string& path : changes.added) {
        if (inLibrary(path) && isFile(path)) {
            added.push_back(path);
        }
    }
    std::sort(added.begin(), added.end(), walkOrderLess);
    added.erase(std::unique(added.begin(), added.end()), added.end());
    if (!added.empty()) {
        // Drop those listed already, wherever: editing appends INI paths at the end, out of
        // walk order. Only lines of a length among the new ones are compared.
        std::set<std::size_t> lengths;
        for (const std::string& path : added) {
            lengths.insert(path.size());
        }
        std::set<std::string, std::less<>> fresh(added.begin(), added.end());
        std::string line;
        for (std::size_t i = 0; i < index.FileList.size() && !fresh.empty(); ++i) {
            if (lengths.count(index.FileList.end(i) - index.FileList.begin(i)) == 0) {
                continue;
            }
            line.clear();
            index.FileList.appendPath(i, line);
            fresh.erase(line);
        }
        std::erase_if(added, [&fresh](const std::string& path) {
            return fresh.count(path) == 0;
        });
    }

    // The new list: the old lines in their order, the new ones merged in at their place. Built
    // as one block of bytes, as a loaded list is: a million lines take a few copies, not a
    // million appends.
    std::set<std::string> iniGone;
    std::set<std::string> iniLoad(changes.changedIni.begin(), changes.changedIni.end());
    bool listChanged = false;
    std::string bytes;
    bytes.reserve(index.FileList.textBytes() + 256 * added.size());
    std::vector<std::size_t> ends;
    ends.reserve(index.FileList.size() + added.size());
    std::size_t a = 0;
    const auto addNew = [&](const std::string& path) {
        done.list.added.push_back(ends.size());
        bytes += path;
        ends.push_back(bytes.size());
        if (isComponentIniPath(path)) {
            iniLoad.insert(path);
        }
        listChanged = true;
    };
    for (std::size_t i = 0; i < index.FileList.size(); ++i) {
        const std::size_t start = bytes.size();
        index.FileList.appendPath(i, bytes);
        const std::string line(a < added.size() || anyGoes ? bytes.substr(start) : std::string());
        if (a < added.size() && walkOrderLess(added[a], line)) {
            bytes.resize(start);
            while (a < added.size() && walkOrderLess(added[a], line)) {
                addNew(added[a]);
                ++a;
            }
            bytes += line;
        }
        if (anyGoes && goes(line)) {
            if (isComponentIniPath(index.FileList.lower(i))) {
                iniGone.insert(line);
            }
            bytes.resize(bytes.size() - line.size());
            done.list.removed.push_back(i);
            listChanged = true;
            continue;
        }
        ends.push_back(bytes.size());
    }
    for (; a < added.size(); ++a) {
        addNew(added[a]);
    }
    for (const std::string& path : iniGone) {
        iniLoad.erase(path);
    }

    // The entries: of INI files gone, and of INI files that read differently now.
    std::string failure;
    std::map<std::string, std::unique_ptr<LibraryIndex>> reloaded;
    for (const std::string& path : iniLoad) {
        if (!inLibrary(path)) {
            continue;
        }
        auto fresh = std::make_unique<LibraryIndex>();
        fresh->collator = index.collator;
        try {
            LoadIniFile(*fresh, path);
        } catch (const Error& e) {
            if (failure.empty()) {
                failure = e.what();
            }
            continue;
        }
        std::vector<const TdbEintrag*> now;
        for (const auto& entry : index.Entries) {
            if (entry->Inifile() == path) {
                now.push_back(entry.get());
            }
        }
        if (!sameEntries(now, *fresh)) {
            reloaded.emplace(path, std::move(fresh));
        }
    }
    bool entriesChanged = false;
    if (!iniGone.empty() || !reloaded.empty()) {
        std::vector<std::unique_ptr<TdbEintrag>> kept;
        kept.reserve(index.Entries.size());
        for (std::size_t i = 0; i < index.Entries.size(); ++i) {
            std::unique_ptr<TdbEintrag>& entry = index.Entries[i];
            const std::string& ini = entry->Inifile();
            if (iniGone.count(ini) != 0 || reloaded.count(ini) != 0) {
                if (!entry->Pinout().empty()) {
                    --index.PinoutCount;
                }
                if (!entry->PDF().empty()) {
                    --index.PdfCount;
                }
                retired.push_back(std::move(entry));
                done.entriesGone.push_back(i);
                entriesChanged = true;
            } else {
                kept.push_back(std::move(entry));
            }
        }
        index.Entries = std::move(kept);
        for (auto& [path, fresh] : reloaded) {
            index.PinoutCount += fresh->PinoutCount;
            index.PdfCount += fresh->PdfCount;
            for (auto& entry : fresh->Entries) {
                index.Entries.push_back(std::move(entry));
            }
            entriesChanged = true;
        }
    }
    if (listChanged) {
        index.FileList.assign(std::move(bytes), std::move(ends));
        index.FileNames.rebuildFromList();
    }
    if (listChanged || entriesChanged) {
        index.touch();
    }
    if (rows != nullptr) {
        done.complete = true;
        *rows = std::move(done);
    }
    if (!failure.empty()) {
        throw Error(failure);
    }
    return listChanged;
}

namespace testing {

// An empty function brings back the real watch call.
void setWatchAddFault(std::function<int(const std::string& folder)> fault)
{
    watchAddFault() = std::move(fault);
}

void setUserWatchLimit(std::size_t limit)
{
    userWatchLimitOverride() = limit;
}

// Tests use it to make a local folder pass for a share; an empty function brings back statfs.
void setFileSystemTypeOverride(std::function<long(const std::string& folder)> type)
{
    fileSystemTypeOverride() = std::move(type);
}

}  // namespace testing

}  // namespace dsl
