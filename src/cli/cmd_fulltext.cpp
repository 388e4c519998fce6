// datenblatt-cli fulltext: brings the library's full-text index up to date; and the V lines that
// search prints from it.

#include "cli/cli_startup.h"
#include "cli/commands.h"
#include "fulltext/extract_state.h"
#include "fulltext/fulltext_db.h"
#include "fulltext/fulltext_lock.h"
#include "fulltext/fulltext_query.h"
#include "fulltext/fulltext_update.h"
#include "index/library_index.h"
#include "platform/error.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

#include <unistd.h>

namespace dsl::cli {

namespace {

using Clock = std::chrono::steady_clock;

// A terminal's line is redrawn often; a log file gets a line now and then.
constexpr auto kTerminalInterval = std::chrono::milliseconds(100);
// The interval used when stderr is not a terminal.
constexpr auto kLogInterval = std::chrono::seconds(5);

// Jobs accepted by --jobs; more worker processes than this only thrash.
constexpr unsigned kMaxJobs = 256;

// Throttled progress on stderr. On a terminal the cursor stays at the end of the redrawn line, so
// other output has to go through note() or come after finish(), or it would land on that line.
class ProgressLine
{
public:
    ProgressLine()
        : m_terminal(::isatty(STDERR_FILENO) == 1)
    {}

    void show(std::size_t done, std::size_t total)
    {
        const Clock::time_point now = Clock::now();
        // The final call passes the throttle, so the end is reported. In a log, 40 of 100 one
        // second after the previous line is dropped, but 100 of 100 is printed.
        const bool last = done == total;
        if (!last && m_shown && now - m_last < (m_terminal ? kTerminalInterval : kLogInterval)) {
            return;
        }
        // Set only when something is drawn. Setting it on dropped calls too would let a quick
        // series of calls push the next line back again and again.
        m_last = now;
        m_shown = true;
        const std::string text = fulltextProgressText(done, total);
        if (m_terminal) {
            // The carriage return goes back to the start of the line and the escape sequence
            // clears to its end, so a shorter text leaves no tail of a longer one.
            std::fprintf(stderr, "\r%s\033[K", text.c_str());
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        std::fflush(stderr);
    }

    void finish()
    {
        // Only a terminal line is still open here; log lines already end with a line break.
        if (m_terminal && m_shown) {
            std::fputc('\n', stderr);
        }
        // A second finish() then adds no blank line, and the next show() draws at once, whatever
        // the interval.
        m_shown = false;
    }

    // A line of its own, between progress lines.
    void note(const std::string& text)
    {
        finish();
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }

private:
    bool m_terminal;
    bool m_shown = false;
    // Meaningful only while m_shown is true.
    Clock::time_point m_last;
};

}  // namespace

namespace {

// SIGTERM and SIGINT end a run as the window's close does: the workers are stopped and what they
// finished is committed, so the next run goes on from there. A signal handler may only set a flag.
std::atomic<bool> g_stopRequested{false};

extern "C" void requestStop(int)
{
    // Nothing clears the flag again, so one signal holds for the rest of the process.
    g_stopRequested.store(true);
}

}  // namespace

// Returns 0 when the index was updated or another run is busy with it, 1 on a start-up error, an
// exception or a stop by signal, and 2 on a usage error.
int runFulltext(const Context& ctx, const std::vector<std::string>& args)
{
    unsigned jobs = availableProcessors();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--jobs" && i + 1 < args.size()) {
            const std::string& n = args[++i];
            // At most three digits reach stoi, so it cannot overflow or throw. "007" gives 7,
            // "999" is parsed and then fails the range test, and "1000" or "4x" becomes 0 and
            // fails it too.
            const bool digits = !n.empty() && n.size() <= 3 && std::all_of(n.begin(), n.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            jobs = digits ? static_cast<unsigned>(std::stoi(n)) : 0;
            if (jobs < 1 || jobs > kMaxJobs) {
                return usageError("--jobs braucht eine Zahl von 1 bis 256");
            }
        } else if (args[i] == "--jobs") {
            // Reached only when --jobs is the last argument, as the branch above needs a value
            // after it.
            return usageError("--jobs braucht eine Zahl");
        } else {
            return usageError("fulltext erwartet nur --jobs N");
        }
    }
    CliLibrary library(ctx);
    if (!library.start()) {
        return 1;
    }
    const std::shared_ptr<const LibrarySnapshot> snapshot = library.snapshot();
    const LibraryIndex& index = snapshot->index();
    FulltextCounts counts;
    ProgressLine progress;
    try {
        std::vector<std::string> pdfs = fulltextCandidates(index);
        keepInsideLibrary(pdfs, index.AppDir);
        FulltextOptions options;
        options.jobs = jobs;
        options.extract.workerPath = defaultExtractWorkerPath();
        options.extract.niceIncrement = kFulltextWorkerNice;

        // Installed only now, so requestStop sees no signal that comes during start-up. The empty
        // braces leave sa_flags at zero: without SA_RESTART, a blocking system call can return
        // early with EINTR.
        struct sigaction action
        {};

        action.sa_handler = requestStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
        options.stop = &g_stopRequested;
        // Both callbacks capture progress by reference; it is declared outside the try block so
        // that the catch can close the line as well.
        options.progress = [&](std::size_t done, std::size_t total) {
            progress.show(done, total);
        };
        options.notice = [&](const std::string& message) {
            progress.note(message);
        };
        counts = updateFulltextIndex(fulltextDatabasePath(ctx.dir, defaultCacheHome()), pdfs, options);
    } catch (const std::exception& e) {
        progress.finish();
        return reportError(e.what());
    }
    progress.finish();
    // Both conditions count: a signal that came too late to stop the update leaves counts.stopped
    // false, and the run reports its numbers as usual.
    if (counts.stopped && g_stopRequested.load()) {
        std::fprintf(stderr,
                     "Der Aufbau des Volltextindex wurde abgebrochen; was fertig war, ist gespeichert, "
                     "der nächste Lauf macht dort weiter.\n");
        return 1;
    }
    if (counts.busy) {
        // Not a failure: the other run brings the index up to date, as this one would have.
        std::fprintf(stderr, "%s\n", fulltextBusyMessage().c_str());
        return 0;
    }
    // The numbers go to stdout and the progress to stderr, so a script can read the key=value
    // lines alone.
    std::cout << "pdfs=" << counts.total << '\n'
              << "indexed=" << counts.extracted[static_cast<std::size_t>(ExtractState::Indexed)] << '\n'
              << "unchanged=" << counts.unchanged << '\n'
              << "removed=" << counts.removed << '\n'
              << "missing=" << counts.missing << '\n'
              << "failed=" << counts.failed() << '\n';
    // States with a count of zero are printed as well, so the set of keys stays the same from run
    // to run. Indexed is left out because it has its own line above.
    for (int s = 0; s < kExtractStateCount; ++s) {
        const auto state = static_cast<ExtractState>(s);
        if (state != ExtractState::Indexed) {
            std::cout << "failed." << extractStateTag(state) << '='
                      << counts.extracted[static_cast<std::size_t>(s)] << '\n';
        }
    }
    std::cout << "retry=" << counts.retry << '\n';
    return 0;
}

void printFulltextLines(const Context& ctx, const std::string& text)
{
    const std::string cacheHome = defaultCacheHome();
    // Without a cache folder there is no place to look for the index, so search prints no V lines
    // and no warning.
    if (cacheHome.empty()) {
        return;
    }
    FulltextQuery query(fulltextDatabasePath(ctx.dir, cacheHome));
    const std::optional<std::vector<FulltextHit>> hits = query.search(text, kFulltextLines);
    // A notice does not end the function: hits that were returned are still printed below.
    if (const std::string notice = fulltextStateMessage(query.state()); !notice.empty()) {
        std::fprintf(stderr, "Warnung: %s\n", notice.c_str());
    }
    std::string out;
    // No result counts as no hits. The loop binds the temporary vector directly, which keeps it
    // alive until the loop ends.
    for (const FulltextHit& h : hits.value_or(std::vector<FulltextHit>{})) {
        out += "V\t" + h.path + '\t' + std::to_string(h.page) + '\t' + h.snippet + '\n';
    }
    // Written by length, so the bytes go out unchanged.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

}  // namespace dsl::cli
