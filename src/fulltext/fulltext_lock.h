#pragma once

// One indexer per index: an exclusive flock on fulltext.lock in the index's folder, held for as
// long as an update writes. The lock belongs to the open file description, so two indexers in
// one process (two threads, each with its own FulltextLock) exclude each other as two processes
// do, and the kernel drops it when its holder dies, whatever the way. Readers take no lock.

#include <atomic>
#include <string>

namespace dsl {

// The lock file of the index at `dbPath`: fulltext.lock beside its first shard.
std::string fulltextLockPath(const std::string& dbPath);

class FulltextLock
{
public:
    // Tries to take the lock of the index at `dbPath`, creating its folder (0700) and the lock
    // file as needed; held() tells whether it got it. Throws Error with a German message when
    // the lock file cannot be made or opened.
    explicit FulltextLock(const std::string& dbPath);
    ~FulltextLock();
    FulltextLock(const FulltextLock&) = delete;
    FulltextLock& operator=(const FulltextLock&) = delete;

    bool held() const { return m_held; }

    // Waits until the lock is free and takes it; gives up, returning false, as soon as `stop` is
    // set (looked at every 10 ms). True at once when it is held already.
    bool wait(const std::atomic<bool>* stop);

private:
    // True once locked, false while another holds it. Throws Error when the file system cannot
    // lock at all.
    bool tryTake();

    std::string m_path;
    int m_fd = -1;
    bool m_held = false;
};

// "Der Volltextindex wird schon von einem anderen Programm aufgebaut; …": what a second indexer
// that does not wait says.
std::string fulltextBusyMessage();

}  // namespace dsl
