/*
 * Runs two background threads for one object: a query thread that lives as long as the object and
 * answers search texts, and an index thread that startIndexing creates and stopIndexing joins.
 * Both work on the database at m_dbPath, and both hand results back as queued calls, so the
 * signals they cause are emitted on the object's own thread. A generation number ties each answer
 * to its text: a new text raises it, which cancels the running search and makes its hits stale.
 * Indexing is ended by the atomic flag m_stopIndexing, which the update, the candidate walk and
 * the retry wait all receive or poll.
 */
#include "ui/filedir/fulltext_source.h"

#include "fulltext/extract_worker.h"
#include "fulltext/fulltext_db.h"
#include "fulltext/fulltext_update.h"
#include "ui/common/qt_text.h"

#include <QMetaObject>

#include <chrono>
#include <exception>
#include <thread>

namespace dsl::ui {

namespace {

// The workers yield to the window and to everything the user runs.
constexpr int kWorkerNice = 10;
// How often a wait for a retry looks at the stop flag: the window's close waits at most this long.
constexpr auto kRetryWaitStep = std::chrono::milliseconds(100);

}  // namespace

FulltextSource::FulltextSource(const std::string& appDir, QObject* parent)
    : QObject(parent)
    , m_workerPath(defaultExtractWorkerPath())
{
    // Queued connections copy signal arguments and look their types up by name, so both types of
    // hitsReady are registered before the query thread can cause a signal.
    qRegisterMetaType<std::uint64_t>("std::uint64_t");
    qRegisterMetaType<std::vector<dsl::FulltextHit>>("std::vector<dsl::FulltextHit>");
    const std::string cache = defaultCacheHome();
    if (!cache.empty()) {
        m_dbPath = fulltextDatabasePath(appDir, cache);
    }
    // Started last, because queryLoop reads m_dbPath without a lock as soon as it runs.
    m_queryThread = std::thread([this] {
        queryLoop();
    });
}

FulltextSource::~FulltextSource()
{
    stopIndexing();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    // Raised after m_quit is set: no new text can be taken by then, so this reaches whichever
    // search is still running. The loop then goes back to its wait, sees m_quit and returns, which
    // lets the join end.
    ++m_generation;  // cancels a query that is running
    m_wake.notify_all();
    m_queryThread.join();
}

void FulltextSource::startIndexing(Candidates candidates, unsigned jobs)
{
    // Joining the previous run first means m_stopIndexing can be reset below without reviving an
    // old thread, and m_indexThread is no longer joinable when it is assigned.
    stopIndexing();
    if (m_dbPath.empty()) {
        emit indexingEnded(
            QStringLiteral("Volltext: kein Cache-Ordner (weder XDG_CACHE_HOME noch HOME gesetzt)"));
        return;
    }
    m_stopIndexing = false;
    m_indexDone = false;
    m_indexThread = std::thread([this, candidates = std::move(candidates), jobs] {
        QString failure;
        try {
            const std::vector<std::string> pdfs = candidates(m_stopIndexing);
            // Stopped while the list was gone through, `pdfs` may be cut short; an update with
            // it would take the rest for removed files.
            if (m_stopIndexing.load()) {
                m_indexDone = true;
                return;
            }
            // Called on the index thread; the text is copied into the queued call. Qt drops calls
            // still queued for an object that is destroyed.
            const auto report = [this](const QString& text) {
                QMetaObject::invokeMethod(
                    this,
                    [this, text] {
                        emit progress(text);
                    },
                    Qt::QueuedConnection);
            };
            FulltextOptions options;
            options.jobs = jobs;
            options.extract.workerPath = m_workerPath;
            options.extract.niceIncrement = kWorkerNice;
            options.stop = &m_stopIndexing;
            options.waitIfBusy = true;
            options.progress = [report](std::size_t done, std::size_t total) {
                report(toQt(fulltextProgressText(done, total)));
            };
            options.notice = [report](const std::string& message) {
                report(toQt("Volltext: " + message));
            };
            for (;;) {
                const FulltextCounts counts = updateFulltextIndex(m_dbPath, pdfs, options);
                // Without a retry time the work is finished. Otherwise the loop waits until that
                // time and updates again with the same `pdfs`, not a new walk.
                if (counts.stopped || !counts.nextRetry) {
                    break;
                }
                // Between a run and its retry the window is idle: the run's end is shown as such.
                m_indexDone = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        emit indexingEnded(QString());
                    },
                    Qt::QueuedConnection);
                while (!m_stopIndexing.load() && std::chrono::system_clock::now() < *counts.nextRetry) {
                    std::this_thread::sleep_for(kRetryWaitStep);
                }
                if (m_stopIndexing.load()) {
                    return;
                }
                m_indexDone = false;
            }
        } catch (const std::exception& e) {
            failure = toQt(std::string("Volltext: ") + e.what());
        }
        m_indexDone = true;
        // A run that was told to stop ends silently, even if it failed.
        if (!m_stopIndexing.load()) {
            QMetaObject::invokeMethod(
                this,
                [this, failure] {
                    emit indexingEnded(failure);
                },
                Qt::QueuedConnection);
        }
    });
}

void FulltextSource::stopIndexing()
{
    if (m_indexThread.joinable()) {
        m_stopIndexing = true;
        m_indexThread.join();
    }
}

// Only the newest text is kept. If number 7 is being searched and two texts arrive, the number
// becomes 9, search 7 is cancelled, and the loop takes the second text as 9; the first is never
// searched.
void FulltextSource::query(const std::string& text)
{
    {
        std::lock_guard lock(m_mutex);
        m_pendingText = text;
        m_pending = true;
        ++m_generation;
    }
    m_wake.notify_all();
}

void FulltextSource::queryLoop()
{
    std::unique_ptr<FulltextQuery> query;
    if (!m_dbPath.empty()) {
        query = std::make_unique<FulltextQuery>(m_dbPath);
    }
    QString notice;  // the index's state as last reported
    for (;;) {
        std::string text;
        std::uint64_t mine = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_pending || m_quit;
            });
            if (m_quit) {
                return;
            }
            text = std::move(m_pendingText);
            m_pending = false;
            // Read under the same lock that query() holds while storing the text, so number and
            // text belong together.
            mine = m_generation.load();
        }
        std::vector<FulltextHit> hits;
        if (query) {
            try {
                std::optional<std::vector<FulltextHit>> found =
                    query->search(text, kFulltextLines, [this, mine] {
                        return m_generation.load() != mine;
                    });
                if (!found) {
                    continue;  // a newer text is waiting
                }
                hits = std::move(*found);
            } catch (const std::exception&) {
                // An index that cannot be read gives no lines; the indexer reports its errors.
                hits.clear();
            }
        }
        if (query) {
            const std::string message = fulltextStateMessage(query->state());
            const QString now = message.empty() ? QString() : toQt("Volltext: " + message);
            if (now != notice) {
                QMetaObject::invokeMethod(
                    this,
                    [this, now, previous = notice] {
                        emit indexNotice(now, previous);
                    },
                    Qt::QueuedConnection);
                notice = now;
            }
        }
        // The text may have changed after the search returned; its hits are dropped here, but a
        // changed notice has already been sent. Without a database path the answer is an empty
        // list.
        if (m_generation.load() != mine) {
            continue;
        }
        QMetaObject::invokeMethod(
            this,
            [this, mine, hits = std::move(hits)] {
                emit hitsReady(mine, hits);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace dsl::ui
