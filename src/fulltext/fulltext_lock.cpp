#include "fulltext/fulltext_lock.h"

#include "fulltext/fulltext_db.h"
#include "platform/error.h"
#include "platform/text.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dsl {

namespace {

constexpr const char* kLockName = "fulltext.lock";
// How often a waiting indexer tries again and looks at its stop: a stop ends the wait this soon,
// and a try is one system call.
constexpr auto kWaitStep = std::chrono::milliseconds(10);

}  // namespace

std::string fulltextLockPath(const std::string& dbPath)
{
    return std::string(folderPart(dbPath)) + kLockName;
}

FulltextLock::FulltextLock(const std::string& dbPath)
    : m_path(fulltextLockPath(dbPath))
{
    createFulltextFolder(dbPath);
    // Close-on-exec: a worker started while the lock is held must not keep it past our end.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        throw Error("Die Sperrdatei " + m_path
                    + " des Volltextindex lässt sich nicht öffnen: " + fileErrorMessage(errno));
    }
    m_held = tryTake();
}

FulltextLock::~FulltextLock()
{
    // Closing the only descriptor of the open file description releases the lock. The file
    // stays: removing it could let a third indexer lock a new file while the second holds the old.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FulltextLock::tryTake()
{
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EWOULDBLOCK) {
            return false;
        }
        if (errno != EINTR) {
            // A file system without locks (ENOLCK): an index there could not be kept sound.
            const int err = errno;
            ::close(m_fd);
            m_fd = -1;
            throw Error("Die Sperrdatei " + m_path
                        + " des Volltextindex lässt sich nicht sperren: " + systemErrorText(err));
        }
    }
}

bool FulltextLock::wait(const std::atomic<bool>* stop)
{
    while (!m_held) {
        if (stop != nullptr && stop->load()) {
            return false;
        }
        std::this_thread::sleep_for(kWaitStep);
        m_held = tryTake();
    }
    return true;
}

std::string fulltextBusyMessage()
{
    return "Der Volltextindex wird schon von einem anderen Programm aufgebaut; dieser Lauf endet, ohne "
           "etwas zu ändern";
}

}  // namespace dsl
