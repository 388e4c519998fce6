#pragma once

// The window's full-text work off its own thread: the background indexing of the library's PDFs
// and the fourth source of the search field, queried on a thread of its own so that the three
// classic sources appear at once and a newer keystroke cancels an older query.

#include "fulltext/fulltext_query.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dsl::ui {

class FulltextSource : public QObject
{
    Q_OBJECT

public:
    // The index of the library in `appDir` under the user's cache folder.
    FulltextSource(const std::string& appDir, QObject* parent = nullptr);
    // Stops the indexing and the query thread and waits for both.
    ~FulltextSource() override;

    // The PDFs to index, worked out on the indexing thread; given the stop flag, which it may
    // heed to end early.
    using Candidates = std::function<std::vector<std::string>(const std::atomic<bool>& stop)>;

    // Indexes what `candidates` gives with `jobs` niced worker processes (the worker found next
    // to the running executable). A run still going is stopped first, so a Refresh starts over
    // with its list. While another program indexes the library the run waits for it; when files
    // wait for another try (fulltext_update.h), the same list is run again once the first is due.
    void startIndexing(Candidates candidates, unsigned jobs);
    // Ends the indexing: running workers are killed; what was committed stays for next time.
    void stopIndexing();

    // True while a run works or waits for another program; false between a run and its retry.
    bool indexing() const { return m_indexThread.joinable() && !m_indexDone.load(); }

    // Asks for the hits of `text`; an older query still running is cancelled. hitsReady comes
    // for the newest text only.
    void query(const std::string& text);

    // The number of the last query() call; hitsReady carries the one it answers.
    std::uint64_t generation() const { return m_generation.load(); }

signals:
    // Progress lines, and what the indexing has to say meanwhile (it waits, it rebuilds).
    void progress(const QString& text);
    // The index's state as the last query found it, when it changed: its German notice
    // ("Volltext: …"), empty for a sound index or none; `previous` is the notice it replaces.
    void indexNotice(const QString& text, const QString& previous);
    void indexingEnded(const QString& failure);
    void hitsReady(std::uint64_t generation, const std::vector<dsl::FulltextHit>& hits);

private:
    void queryLoop();

    std::string m_dbPath;
    std::string m_workerPath;

    std::thread m_indexThread;
    std::atomic<bool> m_stopIndexing{false};
    std::atomic<bool> m_indexDone{false};

    std::thread m_queryThread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_pendingText;  // under m_mutex
    bool m_pending = false;     // under m_mutex
    bool m_quit = false;        // under m_mutex
    std::atomic<std::uint64_t> m_generation{0};
};

}  // namespace dsl::ui
