#include "fulltext/fulltext_update.h"

#include "fulltext/fulltext_db.h"
#include "fulltext/fulltext_lock.h"
#include "fulltext/shard_totals.h"
#include "fulltext/sqlite_db.h"
#include "index/library_index.h"
#include "index/walk.h"
#include "platform/error.h"
#include "platform/real_path.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <sched.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace dsl {

namespace {

using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

// A batch is committed after this many files or this much time, whichever comes first: small
// enough that the window sees progress and a stop loses little, large enough that the commits
// cost nothing next to the extraction.
constexpr std::size_t kBatchFiles = 64;
constexpr auto kBatchTime = std::chrono::milliseconds(500);
// How often the hand-off looks at the stop while it waits for the workers: what a stop during the
// extraction costs before the workers are told, against a wake-up that costs nothing.
constexpr auto kStopPoll = std::chrono::milliseconds(10);
// The merge at the end of a run: this many pages of FTS5's in all, enough that an index in fewer
// segments answers faster, few enough that a small update stays quick; in steps of a few pages,
// each a millisecond or two, between which the stop is looked at.
constexpr int kMergePages = 500;
constexpr int kMergeStepPages = 16;

struct FileStamp
{
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// Gives nothing for a path that cannot be examined or is no regular file, such as a folder named
// "x.pdf". The time is folded into one number: 5 s and 20 ns become 5000000020.
std::optional<FileStamp> stampOf(const std::string& path)
{
    struct stat st
    {};

    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool endsWithPdf(std::string_view path)
{
    // The length test comes first: for a shorter path `size() - 4` would wrap around and substr
    // would throw.
    return path.size() >= 4 && equalIgnoringAsciiCase(path.substr(path.size() - 4), ".pdf");
}

// True when the run is to end now; `phase` is where it is. Looked at between steps.
class StopCheck
{
public:
    explicit StopCheck(const FulltextOptions& options)
        : m_options(options)
    {}

    bool operator()(FulltextPhase phase) const
    {
        if (m_options.stopCheck) {
            m_options.stopCheck(phase);
        }
        return m_options.stop != nullptr && m_options.stop->load(std::memory_order_relaxed);
    }

private:
    const FulltextOptions& m_options;
};

struct Recorded
{
    std::size_t shard = 0;
    std::int64_t id = 0;
    FileStamp stamp;
    int attempts = 0;        // tries that failed for no fault of the PDF; 0 for a final row
    std::int64_t tried = 0;  // seconds since the epoch of the last of them
};

struct Job
{
    std::string path;
    FileStamp stamp;
    std::size_t shard = 0;
    std::optional<std::int64_t> oldId;
    int attempts = 0;  // those of the row this try continues (0 for a new or changed file)
};

struct Done
{
    std::size_t job = 0;
    PdfText text;
    FileStamp stamp;  // at the start of the extraction: what the text is of
    bool unsettled = false;
    int attempts = 0;  // to be recorded: 0 for a final result
};

std::int64_t secondsOf(WallClock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::int64_t nanosecondsOf(WallClock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// When a row with `attempts` failed tries, the last at `tried`, is due again.
WallClock::time_point retryDue(int attempts, std::int64_t tried)
{
    auto pause = std::chrono::seconds(kFulltextFirstRetryPause);
    for (int i = 1; i < attempts; ++i) {
        pause *= kFulltextRetryPauseFactor;
    }
    return WallClock::time_point(std::chrono::seconds(tried)) + pause;
}

bool waitsForRetry(int attempts)
{
    return attempts > 0 && attempts < kFulltextMaxAttempts;
}

void noteRetry(FulltextCounts& counts, WallClock::time_point due)
{
    ++counts.retry;
    if (!counts.nextRetry || due < *counts.nextRetry) {
        counts.nextRetry = due;
    }
}

// The writes of one update to one shard, its totals among them, in the caller's transaction.
class Writer
{
public:
    explicit Writer(detail::SqliteDb& db)
        : m_db(db)
        , m_tokens(db)
        , m_totals(db)
        , m_pagesOf(db, "SELECT id, text FROM pages WHERE file_id = ?1")
        , m_ftsDelete(db, "INSERT INTO pages_fts(pages_fts, rowid, body) VALUES('delete', ?1, ?2)")
        , m_pagesDelete(db, "DELETE FROM pages WHERE file_id = ?1")
        , m_fileDelete(db, "DELETE FROM files WHERE id = ?1")
        , m_fileInsert(db,
                       "INSERT INTO files(path, size, mtime, pages, state, attempts, tried) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        , m_pageInsert(db, "INSERT INTO pages(file_id, page, text) VALUES(?1, ?2, ?3)")
        , m_ftsInsert(db, "INSERT INTO pages_fts(rowid, body) VALUES(?1, ?2)")
    {}

    void removeFile(std::int64_t id)
    {
        detail::ShardTotals gone;
        m_pagesOf.bindInt(1, id);
        while (m_pagesOf.step()) {
            // A contentless table forgets a row only when given the very text it indexed.
            const std::string body = toLowerAscii(m_pagesOf.columnView(1));
            m_ftsDelete.bindInt(1, m_pagesOf.columnInt(0)).bindText(2, body);
            m_ftsDelete.step();
            m_ftsDelete.reset();
            --gone.pages;
            gone.tokens -= m_tokens.count(body);
        }
        m_pagesOf.reset();
        m_totals.add(gone);
        m_pagesDelete.bindInt(1, id);
        m_pagesDelete.step();
        m_pagesDelete.reset();
        m_fileDelete.bindInt(1, id);
        m_fileDelete.step();
        m_fileDelete.reset();
    }

    void addFile(const Job& job, const Done& done, std::int64_t tried)
    {
        const PdfText& text = done.text;
        m_fileInsert.bindBlob(1, job.path)
            .bindInt(2, done.stamp.size)
            .bindInt(3, done.stamp.mtimeNs)
            .bindInt(4, static_cast<std::int64_t>(text.pages.size()))
            .bindText(5, extractStateTag(text.state))
            .bindInt(6, done.attempts)
            .bindInt(7, tried);
        m_fileInsert.step();
        m_fileInsert.reset();
        if (text.state != ExtractState::Indexed) {
            return;
        }
        const std::int64_t fileId = lastInsertId();
        detail::ShardTotals added;
        for (std::size_t i = 0; i < text.pages.size(); ++i) {
            const std::string& page = text.pages[i];
            if (trimView(page).empty()) {
                continue;
            }
            m_pageInsert.bindInt(1, fileId).bindInt(2, static_cast<std::int64_t>(i + 1)).bindBlob(3, page);
            m_pageInsert.step();
            m_pageInsert.reset();
            const std::string body = toLowerAscii(page);
            m_ftsInsert.bindInt(1, lastInsertId()).bindText(2, body);
            m_ftsInsert.step();
            m_ftsInsert.reset();
            ++added.pages;
            added.tokens += m_tokens.count(body);
        }
        m_totals.add(added);
    }

private:
    std::int64_t lastInsertId();

    detail::SqliteDb& m_db;
    detail::TokenCounter m_tokens;
    detail::ShardTotalsAdder m_totals;
    detail::Statement m_pagesOf;
    detail::Statement m_ftsDelete;
    detail::Statement m_pagesDelete;
    detail::Statement m_fileDelete;
    detail::Statement m_fileInsert;
    detail::Statement m_pageInsert;
    detail::Statement m_ftsInsert;
};

std::int64_t Writer::lastInsertId()
{
    return sqlite3_last_insert_rowid(m_db.handle());
}

// The rows of every shard by path; std::nullopt when the stop came first.
std::optional<std::unordered_map<std::string, Recorded>> recordedFiles(const FulltextShards& shards,
                                                                       const StopCheck& stopNow)
{
    std::unordered_map<std::string, Recorded> files;
    for (std::size_t shard = 0; shard < shards.size(); ++shard) {
        detail::Statement all(*shards[shard], "SELECT id, path, size, mtime, attempts, tried FROM files");
        for (;;) {
            if (stopNow(FulltextPhase::Compare)) {
                return std::nullopt;
            }
            if (!all.step()) {
                break;
            }
            files.emplace(all.columnBytes(1),
                          Recorded{shard,
                                   all.columnInt(0),
                                   FileStamp{all.columnInt(2), all.columnInt(3)},
                                   static_cast<int>(
                                       std::clamp<std::int64_t>(all.columnInt(4), 0, kFulltextMaxAttempts)),
                                   all.columnInt(5)});
        }
    }
    return files;
}

// One shard's writes, on a thread of their own, so that the shards' FTS5 indexes are built side
// by side. Files are committed in batches, FTS5 merging its segments as they come (the writers
// have time to spare while the workers extract); at the end a bounded merge, in small steps.
class ShardWriter
{
public:
    ShardWriter(detail::SqliteDb& db,
                const std::vector<Job>& jobs,
                std::int64_t tried,
                std::atomic<bool>& failed,
                const StopCheck& stopNow)
        : m_db(db)
        , m_writer(db)
        , m_jobs(jobs)
        , m_tried(tried)
        , m_failed(failed)
        , m_stopNow(stopNow)
    {}

    ~ShardWriter()
    {
        if (m_thread.joinable()) {
            close();
            join();
        }
    }

    ShardWriter(const ShardWriter&) = delete;
    ShardWriter& operator=(const ShardWriter&) = delete;

    Writer& writer() { return m_writer; }

    void start()
    {
        m_thread = std::thread([this] {
            run();
        });
    }

    void push(Done done)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(done));
        }
        m_ready.notify_one();
    }

    // Has the thread write what is queued, merge a step and end; close() them all before the
    // first join(), so that the shards merge side by side.
    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_ready.notify_one();
    }

    // Waits for the thread; the error that stopped the writes, if any.
    std::exception_ptr join()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_error;
    }

    // After join(): the stop ended the merge before it had done its pages or run out of work.
    bool mergeStopped() const { return m_mergeStopped; }

private:
    void run()
    {
        try {
            write();
            merge();
        } catch (...) {
            m_error = std::current_exception();
            m_failed = true;
        }
    }

    // Steps of FTS5's incremental merge in one transaction, committed when the stop comes too:
    // each step leaves whole segments and the state of the merge in FTS5's own structure, from
    // which the next merge goes on.
    void merge()
    {
        std::optional<detail::Transaction> tx;
        std::optional<detail::Statement> step;
        for (int pages = 0; pages < kMergePages; pages += kMergeStepPages) {
            if (m_stopNow(FulltextPhase::Merge)) {
                m_mergeStopped = true;
                break;
            }
            if (!tx) {
                tx.emplace(m_db);
                step.emplace(m_db, "INSERT INTO pages_fts(pages_fts, rank) VALUES('merge', ?1)");
            }
            const sqlite3_int64 before = sqlite3_total_changes64(m_db.handle());
            step->bindInt(1, kMergeStepPages);
            step->step();
            step->reset();
            // FTS5 writes at least its structure and a segment when it merged anything.
            if (sqlite3_total_changes64(m_db.handle()) - before < 2) {
                break;
            }
        }
        step.reset();
        if (tx) {
            tx->commit();
        }
    }

    void write()
    {
        std::optional<detail::Transaction> tx;
        std::size_t inBatch = 0;
        Clock::time_point batchStart;
        for (;;) {
            std::deque<Done> batch;
            bool closing = false;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait_for(lock, std::chrono::milliseconds(100), [&] {
                    return !m_queue.empty() || m_closing;
                });
                batch.swap(m_queue);
                closing = m_closing && batch.empty();
            }
            for (Done& d : batch) {
                if (!tx) {
                    tx.emplace(m_db);
                    batchStart = Clock::now();
                    inBatch = 0;
                }
                const Job& job = m_jobs[d.job];
                if (job.oldId) {
                    m_writer.removeFile(*job.oldId);
                }
                m_writer.addFile(job, d, m_tried);
                ++inBatch;
            }
            if (tx && (closing || inBatch >= kBatchFiles || Clock::now() - batchStart >= kBatchTime)) {
                tx->commit();
                tx.reset();
            }
            if (closing) {
                return;
            }
        }
    }

    detail::SqliteDb& m_db;
    Writer m_writer;
    const std::vector<Job>& m_jobs;
    std::int64_t m_tried;  // the time of this run's tries, seconds since the epoch
    std::atomic<bool>& m_failed;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Done> m_queue;
    bool m_closing = false;
    std::exception_ptr m_error;
    std::thread m_thread;
    const StopCheck& m_stopNow;
    bool m_mergeStopped = false;  // written by the thread, read after join()
};

}  // namespace

std::size_t FulltextCounts::failed() const
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < extracted.size(); ++i) {
        // The position in the array is the state's numeric value, just as the update counts it;
        // every state other than Indexed is summed.
        if (static_cast<ExtractState>(i) != ExtractState::Indexed) {
            n += extracted[i];
        }
    }
    return n;
}

std::vector<std::string>
fulltextCandidates(const PathList& list, const Regex& exclude, const std::atomic<bool>* stop)
{
    // Every step a line: a stop is seen within a few milliseconds even at a million paths.
    constexpr std::size_t kStopCheckLines = 4096;
    std::vector<std::string> pdfs;
    std::string path;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (stop != nullptr && i % kStopCheckLines == 0 && stop->load()) {
            break;
        }
        // The lowered name tells a PDF without building the path.
        if (!endsWithPdf(list.fileNameLower(i))) {
            continue;
        }
        path.clear();
        list.appendPath(i, path);
        if (!exclude.matches(path)) {
            pdfs.push_back(path);
        }
    }
    return pdfs;
}

std::vector<std::string> fulltextCandidates(const LibraryIndex& index)
{
    return fulltextCandidates(index.FileList, index.ExcludeExpr);
}

void keepInsideLibrary(std::vector<std::string>& pdfs,
                       const std::string& appDir,
                       const std::atomic<bool>* stop)
{
    const std::string realRoot = resolvedPath(appDir);
    std::unordered_map<std::string, bool> folderInside;
    const auto inside = [&](const std::string& path) {
        const std::string folder(folderPart(path));
        auto it = folderInside.find(folder);
        if (it == folderInside.end()) {
            // The library folder itself is no folder inside it, but its files are in the library.
            const bool kept = liesInsideFolder(folder, appDir) || resolvedPath(folder) == realRoot;
            it = folderInside.emplace(folder, kept).first;
        }
        // A link to a file leads where its target is.
        return it->second && !detail::linkLeadsOutside(path, realRoot);
    };
    // The files checked so far stay in order at the front; a stop cuts off the rest.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            break;
        }
        if (inside(pdfs[i])) {
            if (kept != i) {
                pdfs[kept] = std::move(pdfs[i]);
            }
            ++kept;
        }
    }
    pdfs.resize(kept);
}

unsigned availableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned cpus = 0;
    // The affinity mask respects limits such as taskset. The call can fail, for instance when the
    // kernel's mask is larger than cpu_set_t; then the hardware count is used, which may itself be
    // 0, hence the final maximum.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cpus = static_cast<unsigned>(CPU_COUNT(&set));
    }
    if (cpus == 0) {
        cpus = std::thread::hardware_concurrency();
    }
    return std::max(cpus, 1u);
}

unsigned defaultFulltextJobs()
{
    const unsigned cpus = availableProcessors();
    // 8 processors give 4 jobs, 3 give 1, and 1 still gives 1.
    return cpus >= 2 ? cpus / 2 : 1;
}

namespace {

std::string grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A blank goes in where the digits left are a multiple of three: in "1234" before the 2,
        // giving "1 234". The test for i > 0 keeps "669" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ' ';
        }
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string fulltextProgressText(std::size_t done, std::size_t total)
{
    return "Volltext: " + grouped(done) + " von " + grouped(total)
           + (total == 1 ? " Datenblatt" : " Datenblättern");
}

namespace {

// One update of an index whose lock this thread holds. `rebuilding`: damaged shards were set
// aside for it, which the index says until a run has dealt with every file.
FulltextCounts updateLocked(const std::string& dbPath,
                            const std::vector<std::string>& pdfs,
                            const FulltextOptions& options,
                            detail::DamageLog& damage,
                            bool rebuilding)
{
    FulltextCounts counts;
    counts.total = pdfs.size();
    const WallClock::time_point runStart = options.now ? options.now() : WallClock::now();
    const std::int64_t tried = secondsOf(runStart);
    const std::int64_t settledBefore = nanosecondsOf(runStart - kFulltextSettleTime);
    const StopCheck stopNow(options);
    FulltextShards shards = openFulltextForWriting(dbPath, options.shards, &damage);
    if (rebuilding) {
        markFulltextRebuild(*shards.front(), true);
    }
    // A stopped run ends without waiting for its log to be copied into the shards: the next
    // writer does that.
    const auto stoppedRun = [&counts, &shards] {
        counts.stopped = true;
        for (const auto& shard : shards) {
            shard->leaveLogOnClose();
        }
        return counts;
    };

    // Phase 0: the totals an index of an older program lacks, counted from its pages; a stop
    // leaves the shard without them, to be counted again by the next run.
    for (const auto& shard : shards) {
        if (!detail::hasShardTotals(*shard) && !detail::fillShardTotals(*shard, [&stopNow] {
                return stopNow(FulltextPhase::Migrate);
            })) {
            return stoppedRun();
        }
    }

    // Phase 1: sort the candidates into unchanged and to-do; what is left of `recorded` is gone.
    // Stopped before its end, it has changed nothing: the rows of candidates not yet looked at
    // would be taken for files that are gone.
    std::optional<std::unordered_map<std::string, Recorded>> recordedRows = recordedFiles(shards, stopNow);
    if (!recordedRows) {
        return stoppedRun();
    }
    std::unordered_map<std::string, Recorded>& recorded = *recordedRows;
    std::atomic<bool> writeFailed{false};
    std::vector<std::unique_ptr<ShardWriter>> writers;
    std::vector<Job> jobs;
    for (const auto& shard : shards) {
        writers.push_back(std::make_unique<ShardWriter>(*shard, jobs, tried, writeFailed, stopNow));
    }
    std::size_t done = 0;
    for (const std::string& path : pdfs) {
        if (stopNow(FulltextPhase::Compare)) {
            return stoppedRun();
        }
        const std::optional<FileStamp> stamp = stampOf(path);
        const auto old = recorded.find(path);
        if (!stamp) {
            ++counts.missing;
            ++done;
            continue;  // its row, if any, goes with the removed ones
        }
        if (old != recorded.end()) {
            const Recorded& rec = old->second;
            if (waitsForRetry(rec.attempts)) {
                // Changed or not: a file still being written changes all the time.
                const WallClock::time_point due = retryDue(rec.attempts, rec.tried);
                if (runStart < due) {
                    noteRetry(counts, due);
                    ++done;
                    recorded.erase(old);
                    continue;
                }
                jobs.push_back(Job{path, *stamp, rec.shard, rec.id, rec.attempts});
            } else if (rec.stamp == *stamp) {
                ++counts.unchanged;
                ++done;
                recorded.erase(old);
                continue;
            } else {
                jobs.push_back(Job{path, *stamp, rec.shard, rec.id, 0});
            }
            recorded.erase(old);
        } else {
            jobs.push_back(Job{path, *stamp, fulltextShardOf(path, shards.size()), std::nullopt});
        }
    }
    if (!recorded.empty()) {
        // File by file; stopped half-way, the files removed so far are committed, the others are
        // found gone again by the next run.
        std::vector<std::optional<detail::Transaction>> txs(shards.size());
        for (const auto& [path, rec] : recorded) {
            if (stopNow(FulltextPhase::Remove)) {
                counts.stopped = true;
                break;
            }
            if (!txs[rec.shard]) {
                txs[rec.shard].emplace(*shards[rec.shard]);
            }
            writers[rec.shard]->writer().removeFile(rec.id);
            ++counts.removed;
        }
        for (std::optional<detail::Transaction>& tx : txs) {
            if (tx) {
                tx->commit();
            }
        }
        if (counts.stopped) {
            return stoppedRun();
        }
    }
    if (options.progress) {
        options.progress(done, counts.total);
    }
    for (const auto& w : writers) {
        w->start();
    }

    // Phase 2: workers extract, this thread hands each result to its shard's writer. A worker
    // failing to start stops them all, and so does a failed write. Phase 3, the merge, is the
    // writers' last step.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Done> results;
    std::size_t next = 0;
    std::size_t finishedThreads = 0;
    std::atomic<bool> abort{false};
    std::exception_ptr workerError;
    const unsigned threadCount =
        std::max(1u, std::min<unsigned>(options.jobs, static_cast<unsigned>(jobs.size())));
    auto stopRequested = [&] {
        return abort.load() || writeFailed.load() || (options.stop != nullptr && options.stop->load());
    };
    std::atomic<bool> killWorkers{false};
    auto work = [&] {
        ExtractWorker worker(options.extract);
        for (;;) {
            std::size_t mine = 0;
            {
                std::lock_guard lock(mutex);
                if (next >= jobs.size() || stopRequested()) {
                    break;
                }
                mine = next++;
            }
            try {
                bool stopped = false;
                const Job& job = jobs[mine];
                const std::optional<FileStamp> before = stampOf(job.path);
                PdfText text = worker.extract(job.path, &killWorkers, &stopped);
                if (stopped) {
                    break;
                }
                const std::optional<FileStamp> after = stampOf(job.path);
                // A file that moves under the extraction, or has only just been written, may be
                // read half-written; what it gave is kept, but it is read again.
                const bool unsettled = !before || !after || *before != *after || *before != job.stamp
                                       || before->mtimeNs > settledBefore;
                std::lock_guard lock(mutex);
                results.push_back(Done{mine, std::move(text), before.value_or(job.stamp), unsettled, 0});
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!workerError) {
                    workerError = std::current_exception();
                }
                abort = true;
                break;
            }
            ready.notify_one();
        }
        std::lock_guard lock(mutex);
        ++finishedThreads;
        ready.notify_one();
    };
    std::vector<std::thread> threads;
    // Whatever fails on this thread (starting a thread, handing on a result, the progress
    // callback) stops the workers; the threads are joined before it is thrown on.
    std::exception_ptr handOffError;
    try {
        if (!jobs.empty()) {
            for (unsigned t = 0; t < threadCount; ++t) {
                threads.emplace_back(work);
            }
        }
        for (;;) {
            std::deque<Done> batch;
            bool allFinished = false;
            {
                std::unique_lock lock(mutex);
                ready.wait_for(lock, kStopPoll, [&] {
                    return !results.empty() || finishedThreads == threads.size();
                });
                batch.swap(results);
                allFinished = finishedThreads == threads.size() && results.empty();
            }
            if (stopNow(FulltextPhase::Extract) || writeFailed.load()) {
                killWorkers = true;
            }
            for (Done& d : batch) {
                ++counts.extracted[static_cast<std::size_t>(d.text.state)];
                ++done;
                const bool notThePdfs = d.unsettled || d.text.state == ExtractState::Crashed
                                        || d.text.state == ExtractState::TimedOut;
                d.attempts = notThePdfs ? std::min(jobs[d.job].attempts + 1, kFulltextMaxAttempts) : 0;
                if (waitsForRetry(d.attempts)) {
                    noteRetry(counts, retryDue(d.attempts, tried));
                }
                const std::size_t shard = jobs[d.job].shard;
                writers[shard]->push(std::move(d));
                if (options.progress) {
                    options.progress(done, counts.total);
                }
            }
            if (allFinished && batch.empty()) {
                break;
            }
        }
    } catch (...) {
        handOffError = std::current_exception();
        abort = true;
        killWorkers = true;
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const auto& w : writers) {
        w->close();
    }
    std::exception_ptr writeError;
    for (const auto& w : writers) {
        std::exception_ptr e = w->join();
        if (e && !writeError) {
            writeError = e;
        }
    }
    if (handOffError) {
        std::rethrow_exception(handOffError);
    }
    if (writeError) {
        std::rethrow_exception(writeError);
    }
    if (workerError) {
        std::rethrow_exception(workerError);
    }
    const bool allFiles = done == counts.total;
    counts.stopped = options.stop != nullptr && options.stop->load() && !allFiles;
    for (const auto& w : writers) {
        counts.stopped = counts.stopped || w->mergeStopped();
    }
    // A merge cut short leaves the index whole: every file has its rows.
    if (allFiles) {
        markFulltextRebuild(*shards.front(), false);
    }
    return counts.stopped ? stoppedRun() : counts;
}

std::string rebuildMessage(const std::vector<std::string>& setAside)
{
    std::string names;
    for (const std::string& name : setAside) {
        names += (names.empty() ? "" : ", ") + name;
    }
    return std::string("Der Volltextindex war beschädigt und wird neu aufgebaut; ")
           + (setAside.size() == 1 ? "die beschädigte Datei ist aufgehoben als "
                                   : "die beschädigten Dateien sind aufgehoben als ")
           + names;
}

}  // namespace

std::string fulltextWaitingMessage()
{
    return "Der Volltextindex wird gerade von einem anderen Programm aufgebaut; es wird gewartet, bis es "
           "fertig ist";
}

FulltextCounts updateFulltextIndex(const std::string& dbPath,
                                   const std::vector<std::string>& pdfs,
                                   const FulltextOptions& options)
{
    FulltextLock lock(dbPath);
    if (!lock.held()) {
        FulltextCounts counts;
        counts.total = pdfs.size();
        if (!options.waitIfBusy) {
            counts.busy = true;
            return counts;
        }
        if (options.notice) {
            options.notice(fulltextWaitingMessage());
        }
        if (!lock.wait(options.stop)) {
            counts.stopped = true;
            return counts;
        }
    }
    detail::DamageLog damage;
    std::vector<std::string> setAside;
    for (;;) {
        try {
            FulltextCounts counts = updateLocked(dbPath, pdfs, options, damage, !setAside.empty());
            counts.rebuilt = !setAside.empty();
            return counts;
        } catch (const Error&) {
            // Each round sets aside at least one file not set aside before, so this ends; a
            // file damaged again as soon as it is made new is the disk's, and the Error goes on.
            std::vector<std::string> damaged = damage.take();
            std::erase_if(damaged, [&](const std::string& path) {
                return std::find(setAside.begin(), setAside.end(), path) != setAside.end();
            });
            if (damaged.empty()) {
                throw;
            }
            const std::vector<std::string> names = setFulltextShardsAside(damaged);
            setAside.insert(setAside.end(), damaged.begin(), damaged.end());
            if (options.notice) {
                options.notice(rebuildMessage(names));
            }
        }
    }
}

}  // namespace dsl
