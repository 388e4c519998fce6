#include "index/walk.h"

#include "index/component_ini.h"
#include "index/config.h"
#include "index/filelist.h"
#include "index/library_index.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "platform/real_path.h"
#include "platform/text.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

// The walk in two phases.
//
// Reading: every folder of the tree is opened once and its names are read, each name told
// apart as file or folder (a link counts as what it points to; a dangling link as a file).
// Several readers work at once, because on a cold cache the time goes into waiting for the disk
// and one reader waits for one folder at a time. Folders are told apart by (device, inode), so
// a folder reached a second time (through a link, or a link back up the tree) is read no more
// and the reading ends even when links form a loop.
//
// Assembling: one thread goes through what was read depth first, the names of each folder in
// byte order, and appends "folder/name" for every file; a subfolder's files come right where
// its name comes. A folder whose (device, inode) was walked already, earlier in that order or
// as one of the folders above, adds nothing, so the result is exactly that of a one-threaded
// recursive walk that keeps a set of the folders it entered, whatever order the readers ran in.
// The assembly keeps its own stack, so deep trees cannot overflow the call stack.
//
// Example: a/x, a/up -> "..", b/y gives "a/x", "b/y": "a/up" leads to the root, which is walked
// already. With a/ and link/ -> a/, "a/x" is listed and "link" adds nothing; with the names the
// other way round ("0link" before "a") the files would be listed once, under "0link/".

namespace dsl {

namespace {

// More readers than cores still pays on a cold cache, where each mostly waits for the disk;
// beyond about sixteen the device's queue is full and they only contend for the work list.
constexpr unsigned kMaxReaders = 16;

constexpr std::int32_t kNoNode = -1;

struct FolderNode
{
    std::string readPath;  // a path that names the folder (with trailing separator)
    std::string names;     // the names read, one after the other, sorted by bytes
    std::vector<std::uint32_t> nameEnds;
    // For each name: the node of the folder it names, or kNoNode for a file.
    std::vector<std::int32_t> child;
    // The node that holds this folder's names when the same folder was read under another
    // path; kNoNode when this node was read itself (or could not be opened).
    std::int32_t sameAs = kNoNode;
};

struct FolderId
{
    dev_t dev;
    ino_t ino;

    bool operator<(const FolderId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

class TreeReader
{
public:
    TreeReader(const std::string& mask, unsigned readers, WalkControl* control, std::string realRoot)
        : m_mask(mask)
        , m_matchAll(mask == "*")
        , m_readers(std::max(1u, readers))
        , m_control(control)
        , m_realRoot(std::move(realRoot))
    {}

    bool stopped() const { return m_control != nullptr && m_control->stop.load(std::memory_order_relaxed); }

    // Reads the tree below `root` (a folder path with trailing separator); node 0 is the root.
    void read(const std::string& root)
    {
        m_nodes.emplace_back().readPath = root;
        m_pending.push_back(0);
        m_outstanding = 1;
        std::vector<std::thread> helpers;
        helpers.reserve(m_readers - 1);
        for (unsigned i = 1; i < m_readers; ++i) {
            try {
                helpers.push_back(detail::startThread([this] {
                    work();
                }));
            } catch (const std::system_error&) {
                break;  // the system starts no more: the readers that started do the work
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        work();
        for (std::thread& t : helpers) {
            t.join();
        }
    }

    // Appends the files depth first, names in byte order, each folder walked once.
    void assemble(const std::string& root, PathList& list) const
    {
        struct Frame
        {
            const FolderNode* node;
            std::size_t next;        // index of the next name to take
            std::size_t pathLength;  // length of `path` for this folder
        };

        std::vector<bool> walked(m_nodes.size(), false);
        std::string path = root;
        std::vector<Frame> stack;
        const std::int32_t rootNode = holder(0);
        walked[static_cast<std::size_t>(rootNode)] = true;
        stack.push_back(Frame{&m_nodes[static_cast<std::size_t>(rootNode)], 0, path.size()});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const FolderNode& node = *top.node;
            if (top.next == node.nameEnds.size()) {
                stack.pop_back();
                continue;
            }
            const std::size_t i = top.next++;
            const std::size_t begin = i == 0 ? 0 : node.nameEnds[i - 1];
            const std::string_view name =
                std::string_view(node.names).substr(begin, node.nameEnds[i] - begin);
            path.resize(top.pathLength);
            path.append(name);
            if (node.child[i] == kNoNode) {
                list.push_back(path);
                continue;
            }
            const std::int32_t sub = holder(node.child[i]);
            if (walked[static_cast<std::size_t>(sub)]) {
                continue;
            }
            walked[static_cast<std::size_t>(sub)] = true;
            path.push_back(kPathSeparator);
            // `top` may dangle after the push; nothing below uses it.
            stack.push_back(Frame{&m_nodes[static_cast<std::size_t>(sub)], 0, path.size()});
        }
    }

    // Names left out for a line break; valid once read() has returned.
    std::size_t lineBreakNames() const { return m_lineBreakNames; }

    // The links left out because they lead out of the tree, sorted; valid once read() has
    // returned.
    std::vector<std::string> outsideLinks() const
    {
        std::vector<std::string> links = m_outsideLinks;
        std::sort(links.begin(), links.end());
        return links;
    }

private:
    std::int32_t holder(std::int32_t node) const
    {
        const std::int32_t same = m_nodes[static_cast<std::size_t>(node)].sameAs;
        return same == kNoNode ? node : same;
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] {
                return !m_pending.empty() || m_outstanding == 0;
            });
            if (m_pending.empty()) {
                return;
            }
            // Last in, first out: the walk goes deep first and the list of pending folders stays
            // short.
            const std::int32_t node = m_pending.back();
            m_pending.pop_back();
            FolderNode& target = m_nodes[static_cast<std::size_t>(node)];
            lock.unlock();

            std::vector<std::string> subfolders;
            // A stopped walk drains its queue without opening anything more.
            const bool fresh = !stopped() && readFolder(node, target, subfolders);

            lock.lock();
            if (fresh && !subfolders.empty()) {
                std::size_t k = 0;
                for (std::int32_t& child : target.child) {
                    if (child != kNoNode) {
                        child = static_cast<std::int32_t>(m_nodes.size());
                        m_pending.push_back(child);
                        m_nodes.emplace_back().readPath = std::move(subfolders[k++]);
                    }
                }
                m_outstanding += subfolders.size();
            }
            if (--m_outstanding == 0) {
                m_wake.notify_all();
            } else {
                // This reader takes one of the new folders itself; others wake for the rest.
                for (std::size_t k = 1; k < subfolders.size(); ++k) {
                    m_wake.notify_one();
                }
            }
        }
    }

    // Reads the names of one folder into `node`. Returns false when the folder could not be
    // opened or was read before under another path (then node.sameAs is set). `subfolders`
    // receives the paths of the subfolders in the order of their names.
    bool readFolder(std::int32_t index, FolderNode& node, std::vector<std::string>& subfolders)
    {
        const int fd = ::open(node.readPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }

        struct stat st
        {};

        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        {
            std::lock_guard guard(m_mutex);
            const auto [it, inserted] = m_seen.try_emplace(FolderId{st.st_dev, st.st_ino}, index);
            if (!inserted) {
                node.sameAs = it->second;
                ::close(fd);
                return false;
            }
        }
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return false;
        }

        struct Name
        {
            std::string text;
            bool folder;
        };

        std::vector<Name> names;
        std::size_t lineBreakNames = 0;
        std::vector<std::string> outsideLinks;
        while (const dirent* e = ::readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) {
                continue;
            }
            if (!m_matchAll && ::fnmatch(m_mask.c_str(), n, 0) != 0) {
                continue;
            }
            // The side files of writes (temporary files, backups) are no part of the library.
            if (isSideFileName(n)) {
                continue;
            }
            // filelist.txt holds one path per line: a name with a line break would come back as
            // two lines, the tail a relative path. Such a name (a folder with all it holds) is
            // left out and counted for the user.
            if (std::strpbrk(n, "\r\n") != nullptr) {
                ++lineBreakNames;
                continue;
            }
            bool folder = e->d_type == DT_DIR;
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                // A link that leads out of the tree is neither listed nor walked: a link to "/"
                // in a shared library would list the whole machine.
                if (detail::linkLeadsOutside(node.readPath + n, m_realRoot)) {
                    outsideLinks.push_back(node.readPath + n);
                    continue;
                }

                // A link is what it points to; one that points nowhere is listed as a file.
                struct stat target
                {};

                folder = ::fstatat(::dirfd(dir), n, &target, 0) == 0 && S_ISDIR(target.st_mode);
            }
            names.push_back(Name{n, folder});
        }
        ::closedir(dir);
        if (lineBreakNames != 0 || !outsideLinks.empty()) {
            std::lock_guard guard(m_mutex);
            m_lineBreakNames += lineBreakNames;
            m_outsideLinks.insert(m_outsideLinks.end(), outsideLinks.begin(), outsideLinks.end());
        }

        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
            return a.text < b.text;
        });
        std::size_t bytes = 0;
        for (const Name& n : names) {
            bytes += n.text.size();
        }
        node.names.reserve(bytes);
        node.nameEnds.reserve(names.size());
        node.child.reserve(names.size());
        for (const Name& n : names) {
            node.names += n.text;
            node.nameEnds.push_back(static_cast<std::uint32_t>(node.names.size()));
            // Real node numbers are given under the lock once the folder is read.
            node.child.push_back(n.folder ? 0 : kNoNode);
            if (n.folder) {
                subfolders.push_back(node.readPath + n.text + kPathSeparator);
            }
        }
        if (m_control != nullptr) {
            m_control->files.fetch_add(names.size() - subfolders.size(), std::memory_order_relaxed);
        }
        return true;
    }

    const std::string m_mask;
    const bool m_matchAll;
    const unsigned m_readers;
    WalkControl* const m_control;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<FolderNode> m_nodes;  // a deque: nodes never move while readers fill them
    std::vector<std::int32_t> m_pending;
    std::size_t m_outstanding = 0;  // folders queued or being read
    std::map<FolderId, std::int32_t> m_seen;
    std::size_t m_lineBreakNames = 0;         // names left out for a line break, under m_mutex
    const std::string m_realRoot;             // the root with its links resolved, no trailing separator
    std::vector<std::string> m_outsideLinks;  // under m_mutex
};

}  // namespace

namespace {

// The seam of setThreadStartFault, under its own lock: pools and walks may start threads at once.
struct ThreadStartFault
{
    std::mutex mutex;
    std::function<bool()> fault;
};

ThreadStartFault& threadStartFault()
{
    static ThreadStartFault seam;
    return seam;
}

}  // namespace

namespace detail {

std::thread startThread(std::function<void()> body)
{
    ThreadStartFault& seam = threadStartFault();
    bool fail = false;
    {
        const std::lock_guard lock(seam.mutex);
        fail = seam.fault && seam.fault();
    }
    if (fail) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread start (test fault)");
    }
    return std::thread(std::move(body));
}

}  // namespace detail

namespace testing {

void setThreadStartFault(std::function<bool()> fault)
{
    ThreadStartFault& seam = threadStartFault();
    const std::lock_guard lock(seam.mutex);
    seam.fault = std::move(fault);
}

}  // namespace testing

namespace {

// Appends to `fresh` the lines of filelist.txt on disk that name an existing component INI file
// in the library which the walk did not list. A list that cannot be read adds nothing: the walk
// is what Refresh saves.
void keepIniFilesAddedMeanwhile(const LibraryIndex& index, PathList& fresh)
{
    PathList onDisk;
    try {
        if (!isFile(index.FilelistPath)) {
            return;
        }
        loadFileList(index.FilelistPath, onDisk);
    } catch (const Error&) {
        return;
    }
    std::set<std::string> walked;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (isComponentIniPath(fresh.lower(i))) {
            walked.insert(fresh.path(i));
        }
    }
    std::vector<std::string> added;
    for (std::size_t i = 0; i < onDisk.size(); ++i) {
        if (!isComponentIniPath(onDisk.lower(i))) {
            continue;
        }
        std::string path = onDisk.path(i);
        if (path.compare(0, index.AppDir.size(), index.AppDir) == 0 && walked.count(path) == 0
            && isFile(path)) {
            walked.insert(path);
            added.push_back(std::move(path));
        }
    }
    for (const std::string& path : added) {
        fresh.push_back(path);
    }
}

}  // namespace

unsigned defaultWalkReaders()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores == 0 ? 1u : cores, 1u, kMaxReaders);
}

std::size_t scanDirWithReaders(const std::string& folder,
                               const std::string& mask,
                               PathList& list,
                               unsigned readers,
                               WalkControl* control,
                               std::vector<std::string>* outsideLinks)
{
    if (!isDirectory(folder)) {
        return 0;
    }
    std::string root = folder;
    if (root.back() != kPathSeparator) {
        root += kPathSeparator;
    }
    TreeReader reader(mask, readers, control, resolvedPath(root));
    reader.read(root);
    if (reader.stopped()) {
        return 0;
    }
    reader.assemble(root, list);
    if (outsideLinks != nullptr) {
        *outsideLinks = reader.outsideLinks();
    }
    return reader.lineBreakNames();
}

std::string outsideLinksMessage(const std::vector<std::string>& links)
{
    if (links.empty()) {
        return {};
    }
    // Enough to find them; a tree of hundreds must not give a box taller than the screen.
    constexpr std::size_t kShownLinks = 5;
    std::string message = links.size() == 1 ? std::string(
                              "Eine symbolische Verknüpfung führt aus der Bibliothek hinaus; sie wird nicht "
                              "durchsucht:")
                                            : std::to_string(links.size())
                                                  + " symbolische Verknüpfungen führen aus der Bibliothek "
                                                    "hinaus; sie werden nicht durchsucht:";
    for (std::size_t i = 0; i < links.size() && i < kShownLinks; ++i) {
        message += "\n" + links[i];
    }
    if (links.size() > kShownLinks) {
        message += "\nund " + std::to_string(links.size() - kShownLinks) + " weitere.";
    }
    return message;
}

namespace detail {

bool linkLeadsOutside(const std::string& path, const std::string& realRoot)
{
    struct stat self
    {};

    if (::lstat(path.c_str(), &self) != 0 || !S_ISLNK(self.st_mode)) {
        return false;
    }
    // A link to the root itself (one back up the tree) stays inside; one that points nowhere
    // resolves to where it stands, and is listed as a file as ever.
    const std::string real = resolvedPath(path);
    return real != realRoot && !liesInsideFolder(real, realRoot);
}

}  // namespace detail

void ScanDir(const std::string& folder, const std::string& mask, PathList& list)
{
    scanDirWithReaders(folder, mask, list, defaultWalkReaders());
}

std::string lineBreakNamesMessage(std::size_t count)
{
    if (count == 0) {
        return {};
    }
    return count == 1
               ? std::string("Ein Datei- oder Ordnername enthält einen Zeilenumbruch und fehlt in der "
                             "Dateiliste; bitte umbenennen.")
               : std::to_string(count)
                     + " Datei- und Ordnernamen enthalten einen Zeilenumbruch und fehlen in der Dateiliste; "
                       "bitte umbenennen.";
}

std::size_t refreshFileList(LibraryIndex& index, const NowText& now, std::vector<std::string>* outsideLinks)
{
    PathList fresh;
    const std::size_t lineBreakNames =
        scanDirWithReaders(index.AppDir, "*", fresh, defaultWalkReaders(), nullptr, outsideLinks);
    // Throws before anything of the index is replaced.
    saveRefreshedList(index, fresh);
    adoptRefreshedList(index, fresh, now);
    return lineBreakNames;
}

void saveRefreshedList(const LibraryIndex& index, PathList& fresh)
{
    // Another process may have added a new component INI file to the list since the walk
    // passed its folder; its line is kept.
    const FolderLock lock(index.FilelistPath);
    recoverInterruptedWrite(index.FilelistPath);
    keepIniFilesAddedMeanwhile(index, fresh);
    saveFileList(index.FilelistPath, fresh);
}

void adoptRefreshedList(LibraryIndex& index, PathList& fresh, const NowText& now)
{
    index.FileList.swap(fresh);
    index.FileNames.rebuildFromList();
    index.touch();
    if (!index.Config) {
        index.Config = std::make_unique<IniProfile>(index.AppDir + config::kFileName, index.collator);
    }
    index.Config->writeString(config::kStatistic, config::kLastRefresh, now());
}

}  // namespace dsl
