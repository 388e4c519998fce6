#pragma once

// One library open in the program: its index, the search tables, the full-text index and the
// configuration's writes, for the window, the command line and the tests alike.
//
// Every change of the library runs as a job on one serial worker (serial_worker.h), in the
// order it was asked for: the start-up load, Refresh, the watch's changes, the walk that finds
// what changed while the program was closed, saved and added entries, the saves of
// filelist.txt, the ranking switch, the window's geometry and the full-text update. A job makes
// a copy of the current snapshot, changes the copy and publishes it in one step; searches run
// on a snapshot and never wait for a job, and a job never reads what a search writes.
// What the jobs have to say comes back as events, on the worker's thread: the window moves
// them to its own.
//
// The full-text update is the one long job: it yields to every other job that comes due (what
// it committed stays) and is run again after it. The full-text queries run on a thread of
// their own, on the index the update commits to.

#include "edit/edit_entry.h"
#include "fulltext/fulltext_query.h"
#include "index/library_index.h"
#include "index/online_page.h"
#include "index/startup_load.h"
#include "index/walk_control.h"
#include "platform/datetime.h"
#include "search/ranking.h"
#include "search/search.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dsl {

class LibraryWatch;
class SerialWorker;
struct LibraryChanges;

// The configuration's values that the window uses, as the last job read them.
struct LibrarySettings
{
    bool configured = false;  // read from a configuration; else all defaults
    Ranking ranking = Ranking::Classic;
    bool follow = true;         // [Refresh] Auto: the library is watched, and walked after the start
    int interval = 300;         // [Refresh] Interval, seconds between the periodic walks
    bool fulltext = true;       // [FullText] Enabled
    unsigned fulltextJobs = 1;  // [FullText] Jobs, or half the processors
    OnlineServices online;
    // [Form]: the window's outer rectangle and the list's width.
    int width = 0;
    int height = 0;
    int top = 0;
    int left = 0;
    int splitterpos = 0;
};

// The settings as `config` holds them; the defaults without one (the library is not loaded).
LibrarySettings readLibrarySettings(const IniProfile* config);

// What the start-up found about the library, for the window's state line.
struct LibraryState
{
    bool loaded = false;          // the start-up load has run (it may have failed)
    bool folderMissing = false;   // the folder is not there (or went while open): nothing is written
    std::string readOnlyMessage;  // why nothing is written; empty when the library may be written
    bool rewalked = false;        // filelist.txt named another folder's files: walked anew

    bool mayWrite() const { return loaded && !folderMissing && readOnlyMessage.empty(); }
};

// The library as one job left it. Never changed once published, but for its searcher, which
// belongs to the one thread that searches (the window's or the command line's).
class LibrarySnapshot
{
public:
    LibrarySnapshot(std::unique_ptr<LibraryIndex> index,
                    std::unique_ptr<Searcher> searcher,
                    std::uint64_t number);
    ~LibrarySnapshot();
    LibrarySnapshot(const LibrarySnapshot&) = delete;
    LibrarySnapshot& operator=(const LibrarySnapshot&) = delete;

    // Config is null: the configuration is written by the jobs alone.
    const LibraryIndex& index() const { return *m_index; }

    // The three classic sources over this index, its tables built. Result lines point into
    // index().Entries, so whoever shows them keeps the snapshot.
    Searcher& searcher() const { return *m_searcher; }

    // 1, 2, ... in the order of publication; 0 for the empty library before the start-up.
    std::uint64_t number() const { return m_number; }

private:
    std::unique_ptr<LibraryIndex> m_index;
    std::unique_ptr<Searcher> m_searcher;
    std::uint64_t m_number;
};

enum class SessionEventKind {
    Loaded,            // the start-up load has ended: counts, error
    RefreshFinished,   // a Refresh has ended: its walk's findings, error
    ChangesApplied,    // the watch's or a walk's changes are in the snapshot; error of an INI file
    CatchUpFinished,   // the walk after the start-up has ended: what it found (added, removed)
    EntrySaved,        // ticket, error, savedAnyway
    ConfigWritten,     // the ranking or the geometry was written, or error
    ListSaved,         // a save of filelist.txt for the watch failed: error
    WatchMessage,      // the watch had to give up inotify: text
    LibraryGone,       // the library folder was renamed, moved or removed: text is the new place
    FulltextProgress,  // text: a progress line or a notice of the update
    FulltextEnded,     // the update has ended (or waits for its retry): error when it failed
    FulltextNotice,    // the index's state changed: text (empty: sound), previous
    FulltextHits,      // ticket: the query's number; hits
};

struct SessionEvent
{
    SessionEventKind kind = SessionEventKind::Loaded;
    // The German message of what failed; empty when nothing did.
    std::string error;
    std::string text;
    std::string previous;
    std::uint64_t ticket = 0;
    // A new snapshot was published with this event: what is shown should be searched again.
    bool published = false;
    StartupCounts counts;                   // Loaded
    long long loadMs = -1;                  // Loaded: milliseconds of the load itself
    bool walkFollows = false;               // Loaded: a CatchUpFinished event will follow
    std::size_t lineBreakNames = 0;         // RefreshFinished: names left out for a line break
    std::vector<std::string> outsideLinks;  // RefreshFinished: links left out, they lead outside
    std::size_t added = 0;                  // CatchUpFinished: files that came meanwhile
    std::size_t removed = 0;                // CatchUpFinished: files that went
    std::size_t changedIni = 0;             // CatchUpFinished: component INI files read again
    // EntrySaved: a new entry whose INI file was written but not filelist.txt is saved (it is in
    // the snapshot and on disk); `error` says what failed.
    bool savedAnyway = false;
    std::vector<FulltextHit> hits;  // FulltextHits
};

struct SessionOptions
{
    NowText now = currentDateTimeText;
    // A folder of the system or of the installation: loaded without writing anything.
    bool readOnly = false;
    // The window follows the library ([Refresh] Auto permitting) and indexes its text
    // ([FullText] Enabled permitting); the command line does neither.
    bool follow = false;
    bool fulltext = false;
    // The full-text index's folder; defaultCacheHome() when empty.
    std::string cacheHome;
    // The extraction worker; the one next to the running program when empty.
    std::string workerPath;
    // The workers' nice increment.
    int workerNice = 10;
    // Test seam: runs on the worker before a Refresh walks.
    std::function<void()> beforeRefreshWalk;
};

// How far the running load or Refresh has come, for a view that shows it (any thread reads).
struct SessionProgress
{
    StartupProgress load;
    WalkControl refresh;
    std::atomic<std::size_t> refreshEstimate{0};  // lines before the Refresh: its measure
    std::atomic<bool> refreshing{false};
};

// A request to save the entry dialog's values for a result line.
struct EntrySave
{
    // The line's record as shown (nullptr for a file line: a new entry for `path`), found again
    // in the current index by its INI file and designation; the snapshot it belongs to must be
    // alive until the request was posted.
    const TdbEintrag* entry = nullptr;
    std::string path;
    EntryDialogValues values;
    EntryDialogValues shown;  // what the dialog was filled with
};

class LibrarySession
{
public:
    using Sink = std::function<void(SessionEvent event)>;

    // The library in `appDir` (trailing separator optional); nothing is read before load().
    // `sink` gets the events on the session's threads. Throws std::system_error when no thread
    // can be had.
    LibrarySession(std::string appDir, SessionOptions options, Sink sink);
    // close(), then the threads end.
    ~LibrarySession();
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    // The current snapshot: the empty library (number 0) until the start-up has published one.
    std::shared_ptr<const LibrarySnapshot> snapshot() const;

    // What the start-up found, and whether the folder is still there.
    LibraryState state() const;

    // The configuration's values as the last job left them.
    LibrarySettings settings() const;

    // Hands a snapshot no longer shown back to the worker, so that it is freed there and not on
    // the caller's thread (a large library's tables take a while to free).
    void release(std::shared_ptr<const LibrarySnapshot> snapshot);

    const SessionProgress& progress() const { return m_progress; }

    // Jobs. Each returns at once; its event tells the end.
    void load();
    void refresh();
    // The periodic walk now (as its time would): compares the tree with the list.
    void walkForChanges();
    // Returns the ticket its EntrySaved event carries.
    std::uint64_t saveEntry(EntrySave request);
    void setRanking(Ranking ranking);
    // [Form]'s five keys in one write.
    void writeForm(int splitterpos, int width, int height, int top, int left);
    void updateFulltext();

    // Asks for the full-text hits of `text`; an older query still running is cancelled. Returns
    // the ticket of the FulltextHits event that answers it (only the newest is answered).
    std::uint64_t queryFulltext(const std::string& text);

    // The ticket of the newest full-text query.
    std::uint64_t fulltextTicket() const { return m_queryTicket.load(); }

    // True while the library is watched, and whether by inotify (else by the periodic walk).
    bool watching() const { return m_watching.load(); }

    bool watchesWithInotify() const { return m_inotify.load(); }

    // True while the full-text update works or waits for another program.
    bool fulltextRunning() const { return m_fulltextRunning.load(); }

    // Waits until no job runs and none is due now.
    void waitIdle();

    // Waits until the jobs asked for so far have run (not for those they ask for in turn).
    void waitForJobs();

    // Stops a Refresh or a periodic walk that runs: the Refresh saves nothing and reports no end.
    // For the close, which does not wait for a walk.
    void stopWalks();

    // The end: the watch's last changes applied and the list saved, the full-text update stopped
    // (its workers killed; what they finished stays), no job after that. Waits for it.
    void close();

private:
    struct WatchState;
    class FulltextReader;

    void tell(SessionEvent event);
    // The snapshot's copy a job changes, and its publication.
    struct Draft;
    Draft draft();
    void publish(Draft& draft);
    void setState(const LibraryState& state);
    // Applies watched or walked changes to a copy and publishes it; false when nothing changed.
    bool applyChanges(const LibraryChanges& changes, SessionEvent& event);

    void runLoad();
    void runRefresh();
    void runSaveEntry(std::uint64_t ticket, const EntrySave& request, std::size_t row);
    void runSetRanking(Ranking ranking);
    void runWriteForm(const std::vector<std::pair<std::string, std::string>>& pairs);
    void runFulltext();
    void runClose();
    // The watch (library_session_watch.cpp).
    void startWatch();
    // `applyLast`: the changes seen last are applied and the list saved first.
    void stopWatch(bool applyLast = true);
    void readWatchEvents();
    void applyPendingChanges();
    void runQuietWalk(bool catchUp);
    void scheduleListSave();
    void saveListNow();
    void scheduleFulltext(int delayMs);

    std::string m_appDir;
    SessionOptions m_options;
    Sink m_sink;
    SessionProgress m_progress;

    mutable std::mutex m_snapshotMutex;
    std::shared_ptr<const LibrarySnapshot> m_snapshot;  // under m_snapshotMutex
    LibraryState m_sharedState;                         // under m_snapshotMutex
    LibrarySettings m_sharedSettings;                   // under m_snapshotMutex

    // The worker's own: what no other thread touches.
    std::unique_ptr<IniProfile> m_config;
    LibraryState m_state;
    LibrarySettings m_settings;
    std::uint64_t m_published = 0;
    std::unique_ptr<WatchState> m_watch;
    std::string m_dbPath;  // the full-text index; empty without a cache folder

    WalkControl m_walkControl;  // the periodic walk's, so that the close can stop it
    std::atomic<bool> m_watching{false};
    std::atomic<bool> m_inotify{false};
    std::atomic<bool> m_fulltextRunning{false};
    bool m_fulltextWanted = false;       // the worker's: updateFulltext() was asked for once
    std::atomic<bool> m_closing{false};  // no new walk, no new full-text run
    std::atomic<bool> m_closed{false};   // close() was called
    std::atomic<std::uint64_t> m_saveTicket{0};
    std::atomic<std::uint64_t> m_queryTicket{0};

    std::unique_ptr<FulltextReader> m_reader;
    // Last: it ends first, before what its jobs use.
    std::unique_ptr<SerialWorker> m_worker;
};

}  // namespace dsl
