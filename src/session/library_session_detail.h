#pragma once

// The session's parts that only its own files see: the watch's state and the full-text reader.

#include "index/library_watch.h"
#include "session/library_session.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dsl {

// The copy a job changes. It holds the configuration while the job runs (the index's writes of
// the statistics go there) and gives it back when it goes, published or not.
struct LibrarySession::Draft
{
    std::unique_ptr<LibraryIndex> index;
    std::unique_ptr<Searcher> searcher;
    std::unique_ptr<IniProfile>* home = nullptr;

    Draft() = default;
    Draft(Draft&& other) noexcept = default;
    Draft& operator=(Draft&&) = delete;
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    ~Draft()
    {
        if (index && index->Config && home != nullptr) {
            *home = std::move(index->Config);
        }
    }
};

// The watch of the library and what it gathered, the worker's own but for the doorbell.
struct LibrarySession::WatchState
{
    std::unique_ptr<LibraryWatch> watch;
    // Changes taken from the watch or a walk and not yet applied.
    LibraryChanges pending;
    IniStamps stamps;
    bool listSavePending = false;
    std::chrono::steady_clock::time_point lastListSave{};
    bool messageShown = false;

    // The doorbell: a thread that waits for the inotify descriptor to get readable and then asks
    // the worker to read it, waiting for that before it looks again (the reading is the
    // worker's, as the watch is).
    std::thread doorbell;
    int wakeFd = -1;  // an eventfd: written to end the doorbell
    std::mutex mutex;
    std::condition_variable readDone;
    bool readPosted = false;  // under mutex
    bool quit = false;        // under mutex

    ~WatchState();
};

// The fourth source's queries, on a thread of their own so that the classic lines appear at
// once and a newer text cancels an older query.
class LibrarySession::FulltextReader
{
public:
    using Sink = std::function<void(SessionEvent event)>;

    // Queries the index at `dbPath` (none when empty: every query answers no hits).
    FulltextReader(std::string dbPath, Sink sink);
    ~FulltextReader();
    FulltextReader(const FulltextReader&) = delete;
    FulltextReader& operator=(const FulltextReader&) = delete;

    void ask(const std::string& text, std::uint64_t ticket);

private:
    void loop();

    std::string m_dbPath;
    Sink m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_text;      // under m_mutex
    bool m_pending = false;  // under m_mutex
    bool m_quit = false;     // under m_mutex
    std::atomic<std::uint64_t> m_ticket{0};
    std::thread m_thread;
};

}  // namespace dsl
