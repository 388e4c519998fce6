#include "session/library_session.h"

#include "fulltext/extract_worker.h"
#include "fulltext/fulltext_db.h"
#include "fulltext/fulltext_update.h"
#include "index/config.h"
#include "index/filelist.h"
#include "index/walk.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "session/library_session_detail.h"
#include "session/serial_worker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace dsl {

namespace {

// More than this would only thrash.
constexpr std::int32_t kMaxFulltextJobs = 64;
// The full-text progress goes out at most this often: a run over thousands of unchanged files
// must not flood the window with events.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// The record of `shown` (a record of an older snapshot) in `index`: at the same row when it is
// still there, else the one of the same INI file and designation. nullptr when it has gone.
TdbEintrag* findEntry(LibraryIndex& index, const TdbEintrag& shown, std::size_t rowHint)
{
    const auto same = [&shown](const TdbEintrag& e) {
        return e.Inifile() == shown.Inifile() && e.Bauteil() == shown.Bauteil();
    };
    if (rowHint < index.Entries.size() && same(*index.Entries[rowHint])) {
        return index.Entries[rowHint].get();
    }
    for (const auto& e : index.Entries) {
        if (same(*e)) {
            return e.get();
        }
    }
    return nullptr;
}

}  // namespace

LibrarySnapshot::LibrarySnapshot(std::unique_ptr<LibraryIndex> index,
                                 std::unique_ptr<Searcher> searcher,
                                 std::uint64_t number)
    : m_index(std::move(index))
    , m_searcher(std::move(searcher))
    , m_number(number)
{}

LibrarySnapshot::~LibrarySnapshot() = default;

LibrarySession::LibrarySession(std::string appDir, SessionOptions options, Sink sink)
    : m_appDir(withTrailingSeparator(std::move(appDir)))
    , m_options(std::move(options))
    , m_sink(std::move(sink))
{
    auto index = std::make_unique<LibraryIndex>();
    index->AppDir = m_appDir;
    auto searcher = std::make_unique<Searcher>(*index);
    m_snapshot = std::make_shared<const LibrarySnapshot>(std::move(index), std::move(searcher), 0);
    if (m_options.fulltext) {
        const std::string cache = m_options.cacheHome.empty() ? defaultCacheHome() : m_options.cacheHome;
        if (!cache.empty()) {
            m_dbPath = fulltextDatabasePath(m_appDir, cache);
        }
        try {
            m_reader = std::make_unique<FulltextReader>(m_dbPath, [this](SessionEvent event) {
                tell(std::move(event));
            });
        } catch (const std::exception&) {
            // No thread to be had: the search field gets no full-text lines.
        }
    }
    m_worker = std::make_unique<SerialWorker>();
}

LibrarySession::~LibrarySession()
{
    close();
}

std::shared_ptr<const LibrarySnapshot> LibrarySession::snapshot() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

LibraryState LibrarySession::state() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_sharedState;
}

LibrarySettings LibrarySession::settings() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_sharedSettings;
}

void LibrarySession::release(std::shared_ptr<const LibrarySnapshot> snapshot)
{
    if (!snapshot || m_closing.load()) {
        return;  // the caller frees it
    }
    m_worker->post([old = std::move(snapshot)]() mutable {
        old.reset();
    });
}

void LibrarySession::tell(SessionEvent event)
{
    if (m_sink) {
        m_sink(std::move(event));
    }
}

void LibrarySession::setState(const LibraryState& state)
{
    m_state = state;
    std::lock_guard lock(m_snapshotMutex);
    m_sharedState = state;
    m_sharedSettings = m_settings;
}

LibrarySession::Draft LibrarySession::draft()
{
    const std::shared_ptr<const LibrarySnapshot> current = snapshot();
    Draft d;
    d.index = copyIndex(current->index());
    d.searcher = std::make_unique<Searcher>(current->searcher(), *d.index);
    d.index->Config = std::move(m_config);
    d.home = &m_config;
    return d;
}

void LibrarySession::publish(Draft& d)
{
    if (d.index->Config) {
        m_config = std::move(d.index->Config);
    }
    // A copied searcher has its original's ranking: only the load and the switch set one.
    if (d.searcher->ranking() != m_settings.ranking) {
        d.searcher->setRanking(m_settings.ranking);
    }
    d.searcher->prepare();
    auto next =
        std::make_shared<const LibrarySnapshot>(std::move(d.index), std::move(d.searcher), ++m_published);
    std::shared_ptr<const LibrarySnapshot> previous;
    {
        std::lock_guard lock(m_snapshotMutex);
        previous = std::exchange(m_snapshot, std::move(next));
        m_sharedState = m_state;
        m_sharedSettings = m_settings;
    }
    // `previous` goes here, on the worker, unless a search still holds it.
}

LibrarySettings readLibrarySettings(const IniProfile* config)
{
    LibrarySettings s;
    s.fulltextJobs = defaultFulltextJobs();
    s.online = OnlineServices{};
    if (config == nullptr) {
        return s;
    }
    const IniProfile& cfg = *config;
    s.configured = true;
    s.ranking = readRanking(cfg);
    s.follow = cfg.readInteger(config::kRefresh, config::kAuto, 1) != 0;
    const std::int32_t interval =
        cfg.readInteger(config::kRefresh, config::kInterval, config::kDefaultInterval);
    // A week at most, so that a timer's milliseconds stay in range.
    constexpr std::int32_t kLongest = 7 * 24 * 3600;
    s.interval = interval < 1 ? config::kDefaultInterval : std::min(interval, kLongest);
    s.fulltext = cfg.readInteger(config::kFullText, config::kEnabled, 1) != 0;
    const std::int32_t jobs = cfg.readInteger(config::kFullText, config::kJobs, 0);
    if (jobs > 0) {
        s.fulltextJobs = static_cast<unsigned>(std::min(jobs, kMaxFulltextJobs));
    }
    s.online = onlineServices(cfg);
    s.width = cfg.readInteger(config::kForm, config::kWidth, config::kDefaultWidth);
    s.height = cfg.readInteger(config::kForm, config::kHeight, config::kDefaultHeight);
    s.top = cfg.readInteger(config::kForm, config::kTop, config::kDefaultTop);
    s.left = cfg.readInteger(config::kForm, config::kLeft, config::kDefaultLeft);
    s.splitterpos = cfg.readInteger(config::kForm, config::kSplitterpos, config::kDefaultSplitterpos);
    return s;
}

void LibrarySession::load()
{
    m_worker->post([this] {
        runLoad();
    });
}

void LibrarySession::runLoad()
{
    if (m_state.loaded) {
        return;
    }
    SessionEvent event;
    event.kind = SessionEventKind::Loaded;
    auto index = std::make_unique<LibraryIndex>();
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    try {
        event.counts =
            loadIndexAtStartup(*index, m_appDir, m_options.now, &m_progress.load, m_options.readOnly);
    } catch (const std::exception& e) {
        event.error = userMessage(e);
        failed = true;
    }
    event.loadMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    m_config = std::move(index->Config);
    LibraryState state;
    state.loaded = true;
    if (failed) {
        state.folderMissing = !isDirectory(m_appDir);
    } else {
        state.readOnlyMessage =
            event.counts.readOnly ? readOnlyMessage(event.counts, index->AppDir) : std::string();
        state.rewalked = event.counts.fileListRewalked;
    }
    m_settings = readLibrarySettings(m_config.get());
    m_state = state;
    Draft d;
    d.index = std::move(index);
    d.searcher = std::make_unique<Searcher>(*d.index);
    d.home = &m_config;
    publish(d);
    event.published = true;
    if (!failed && !m_closing.load() && m_options.follow && m_settings.follow) {
        startWatch();
        // What changed while the program was closed; a first start or a moved library walked
        // just now.
        if (!event.counts.walked && m_watch) {
            event.walkFollows = true;
            m_worker->post([this] {
                runQuietWalk(true);
            });
        }
    }
    tell(std::move(event));
}

void LibrarySession::refresh()
{
    m_worker->post([this] {
        runRefresh();
    });
}

void LibrarySession::runRefresh()
{
    SessionEvent event;
    event.kind = SessionEventKind::RefreshFinished;
    if (!m_state.loaded || m_state.folderMissing || m_closing.load()) {
        tell(std::move(event));
        return;
    }
    const std::shared_ptr<const LibrarySnapshot> current = snapshot();
    m_progress.refresh.files.store(0);
    m_progress.refreshEstimate.store(current->index().FileList.size());
    m_progress.refreshing.store(true);
    try {
        if (m_options.beforeRefreshWalk) {
            m_options.beforeRefreshWalk();
        }
        PathList fresh;
        event.lineBreakNames = scanDirWithReaders(current->index().AppDir,
                                                  "*",
                                                  fresh,
                                                  defaultWalkReaders(),
                                                  &m_progress.refresh,
                                                  &event.outsideLinks);
        // Stopped by the close: the walk is incomplete and filelist.txt keeps what it holds.
        if (m_progress.refresh.stop.load()) {
            m_progress.refreshing.store(false);
            return;
        }
        saveRefreshedList(current->index(), fresh);
        Draft d = draft();
        adoptRefreshedList(*d.index, fresh, m_options.now);
        // `fresh` holds the list the index had until now.
        d.searcher->listReplaced(fresh);
        m_state.rewalked = false;
        publish(d);
        event.published = true;
    } catch (const std::exception& e) {
        event.error = userMessage(e);
    }
    m_progress.refreshing.store(false);
    const bool walked = event.error.empty();
    tell(std::move(event));
    if (walked) {
        scheduleFulltext(0);
    }
}

std::uint64_t LibrarySession::saveEntry(EntrySave request)
{
    const std::uint64_t ticket = ++m_saveTicket;
    // The row of the shown record: where the current index most likely has it too.
    std::size_t row = 0;
    if (request.entry != nullptr) {
        const std::shared_ptr<const LibrarySnapshot> current = snapshot();
        const auto& entries = current->index().Entries;
        const auto at = std::find_if(entries.begin(), entries.end(), [&request](const auto& e) {
            return e.get() == request.entry;
        });
        row = static_cast<std::size_t>(at - entries.begin());
    }
    // The record is copied: the snapshot it belongs to may be gone when the job runs.
    auto shown = request.entry != nullptr ? std::make_shared<TdbEintrag>(*request.entry) : nullptr;
    m_worker->post([this, ticket, row, shown, request = std::move(request)]() mutable {
        request.entry = shown.get();
        runSaveEntry(ticket, request, row);
    });
    return ticket;
}

void LibrarySession::runSaveEntry(std::uint64_t ticket, const EntrySave& request, std::size_t row)
{
    SessionEvent event;
    event.kind = SessionEventKind::EntrySaved;
    event.ticket = ticket;
    try {
        if (!m_state.loaded) {
            throw Error("Die Bibliothek ist noch nicht geladen");
        }
        if (m_state.folderMissing) {
            throw Error(folderMissingMessage(snapshot()->index().AppDir));
        }
        Draft d = draft();
        TdbEintrag* entry = nullptr;
        if (request.entry != nullptr) {
            entry = findEntry(*d.index, *request.entry, row);
            if (entry == nullptr) {
                throw Error(
                    "Den Eintrag \"" + request.entry->Bauteil() + "\" in " + request.entry->Inifile()
                    + " gibt es nicht mehr (die Datei wurde inzwischen geändert oder entfernt); er wurde "
                      "nicht gespeichert");
            }
        }
        const std::size_t entriesBefore = d.index->Entries.size();
        try {
            // Only what the user changed is written: another user may have changed other keys
            // of the entry meanwhile.
            saveForLine(*d.index, entry, request.values, &request.shown);
        } catch (const std::exception& e) {
            // A new entry whose INI file was written, but not filelist.txt, is saved: it is in
            // the index and on disk.
            if (entry != nullptr || d.index->Entries.size() == entriesBefore) {
                throw;
            }
            event.savedAnyway = true;
            event.error = userMessage(e);
        }
        d.searcher->entrySaved(entry);
        publish(d);
        event.published = true;
    } catch (const std::exception& e) {
        event.error = userMessage(e);
    }
    tell(std::move(event));
}

void LibrarySession::setRanking(Ranking ranking)
{
    m_worker->post([this, ranking] {
        runSetRanking(ranking);
    });
}

void LibrarySession::runSetRanking(Ranking ranking)
{
    SessionEvent event;
    event.kind = SessionEventKind::ConfigWritten;
    try {
        if (ranking != m_settings.ranking) {
            m_settings.ranking = ranking;
            Draft d = draft();
            publish(d);
            event.published = true;
        }
        // The choice is kept for the next start; a library that is not written keeps none.
        if (m_config && m_state.mayWrite()) {
            writeRanking(*m_config, ranking);
        }
    } catch (const std::exception& e) {
        event.error = userMessage(e);
    }
    tell(std::move(event));
}

void LibrarySession::writeForm(int splitterpos, int width, int height, int top, int left)
{
    // The five keys in this order, in one replacement of the file.
    std::vector<std::pair<std::string, std::string>> pairs{
        {config::kSplitterpos, std::to_string(splitterpos)},
        {config::kWidth, std::to_string(width)},
        {config::kHeight, std::to_string(height)},
        {config::kTop, std::to_string(top)},
        {config::kLeft, std::to_string(left)}};
    m_worker->post([this, pairs = std::move(pairs)] {
        runWriteForm(pairs);
    });
}

void LibrarySession::runWriteForm(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // A folder that is missing or read-only keeps no geometry; its state was said at the start.
    if (!m_config || !m_state.mayWrite()) {
        return;
    }
    SessionEvent event;
    event.kind = SessionEventKind::ConfigWritten;
    try {
        m_config->writeStrings(config::kForm, pairs);
        m_settings = readLibrarySettings(m_config.get());
        setState(m_state);
    } catch (const std::exception& e) {
        event.error = userMessage(e);
    }
    tell(std::move(event));
}

void LibrarySession::updateFulltext()
{
    m_worker->post([this] {
        // From now on every change that touches the PDFs brings the index up to date.
        m_fulltextWanted = true;
        runFulltext();
    });
}

void LibrarySession::scheduleFulltext(int delayMs)
{
    if (!m_options.fulltext || !m_fulltextWanted || m_closing.load()) {
        return;
    }
    m_worker->postAt(
        SerialWorker::Clock::now() + std::chrono::milliseconds(delayMs),
        [this] {
            runFulltext();
        },
        "fulltext");
}

void LibrarySession::runFulltext()
{
    if (!m_state.loaded || m_state.folderMissing || !m_settings.fulltext || m_closing.load()) {
        return;
    }
    SessionEvent ended;
    ended.kind = SessionEventKind::FulltextEnded;
    if (m_dbPath.empty()) {
        ended.error = "Volltext: kein Cache-Ordner (weder XDG_CACHE_HOME noch HOME gesetzt)";
        tell(std::move(ended));
        return;
    }
    const std::shared_ptr<const LibrarySnapshot> current = snapshot();
    const LibraryIndex& index = current->index();
    const std::atomic<bool>& stop = m_worker->yieldFlag();
    m_fulltextRunning.store(true);
    bool yielded = false;
    try {
        std::vector<std::string> pdfs = index.ExcludeExpr.compileFailed()
                                            ? fulltextCandidates(index)
                                            : fulltextCandidates(index.FileList, index.ExcludeExpr, &stop);
        // Stopped while the list was gone through, `pdfs` may be cut short; an update with it
        // would take the rest for removed files.
        if (!stop.load()) {
            keepInsideLibrary(pdfs, index.AppDir, &stop);
        }
        if (stop.load()) {
            yielded = true;
        } else {
            auto last = std::chrono::steady_clock::time_point{};
            FulltextOptions options;
            options.jobs = m_settings.fulltextJobs;
            options.extract.workerPath =
                m_options.workerPath.empty() ? defaultExtractWorkerPath() : m_options.workerPath;
            options.extract.niceIncrement = m_options.workerNice;
            options.stop = &stop;
            options.waitIfBusy = true;
            options.progress = [this, &last](std::size_t done, std::size_t total) {
                const auto now = std::chrono::steady_clock::now();
                if (done != total && now - last < kProgressEvery) {
                    return;
                }
                last = now;
                SessionEvent progress;
                progress.kind = SessionEventKind::FulltextProgress;
                progress.text = fulltextProgressText(done, total);
                tell(std::move(progress));
            };
            options.notice = [this](const std::string& message) {
                SessionEvent notice;
                notice.kind = SessionEventKind::FulltextProgress;
                notice.text = "Volltext: " + message;
                tell(std::move(notice));
            };
            const FulltextCounts counts = updateFulltextIndex(m_dbPath, pdfs, options);
            yielded = counts.stopped;
            if (!counts.stopped && counts.nextRetry) {
                // Files that wait for another try: the same run once the first is due.
                const auto wait = *counts.nextRetry - std::chrono::system_clock::now();
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
                scheduleFulltext(static_cast<int>(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000)));
            }
        }
    } catch (const std::exception& e) {
        ended.error = std::string("Volltext: ") + e.what();
    }
    m_fulltextRunning.store(false);
    if (yielded) {
        // Another job came; the update goes on after it (what it committed stays).
        scheduleFulltext(0);
        return;
    }
    tell(std::move(ended));
}

std::uint64_t LibrarySession::queryFulltext(const std::string& text)
{
    const std::uint64_t ticket = ++m_queryTicket;
    if (m_reader) {
        m_reader->ask(text, ticket);
    }
    return ticket;
}

void LibrarySession::walkForChanges()
{
    // In turn with the jobs asked for before and after it; the periodic one waiting goes.
    m_worker->cancel("walk");
    m_worker->post([this] {
        runQuietWalk(false);
    });
}

void LibrarySession::waitIdle()
{
    m_worker->waitIdle();
}

void LibrarySession::waitForJobs()
{
    m_worker->flush();
}

void LibrarySession::stopWalks()
{
    m_closing.store(true);
    m_progress.refresh.stop.store(true);
    m_walkControl.stop.store(true);
}

void LibrarySession::close()
{
    if (m_closed.exchange(true)) {
        return;
    }
    // A Refresh or a walk running stops; the full-text update yields to the close's job.
    stopWalks();
    m_worker->post([this] {
        runClose();
    });
    m_worker->waitIdle();
    m_worker->stop();
    m_reader.reset();
}

void LibrarySession::runClose()
{
    // What the watch saw last is saved before the library goes.
    stopWatch();
}

}  // namespace dsl
