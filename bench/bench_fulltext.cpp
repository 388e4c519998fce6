// The full-text index against the tools a user would pick instead, measured side by side in one
// run on the same generated datasheet PDFs: pdfgrep -r (no index) and Recoll (recollindex, then
// recollq), both from Debian's packages.
//
// Printed per corpus size: index build time and pages per second with one worker per processor
// and with one worker, the workers' CPU use, index bytes per page, and the time from a keystroke
// to the full-text lines (median and slowest over typed texts, each prefix of three characters
// or more a keystroke); then pdfgrep's and recollq's time per text, and recollindex's build.
//
// Not a Google Benchmark program: it drives other processes. `--benchmark_min_time=...` (the CI
// smoke pass) or `--smoke` runs a 40-file corpus without the other tools.

#include "corpus.h"
#include "fulltext/fulltext_db.h"
#include "fulltext/fulltext_query.h"
#include "fulltext/fulltext_update.h"
#include "pdf_corpus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using dsl::bench::median;

// What a user types: part numbers, features, packages, German words, two-word phrases.
const char* const kTyped[] = {"lm317",
                              "rail-to-rail",
                              "aec-q100",
                              "tssop-20",
                              "absolute maximum",
                              "gr\xC3\xB6\xC3\x9F"
                              "e",
                              "ordering information",
                              "stm32f1"};
// The whole texts given to pdfgrep and recollq (each is a full scan for pdfgrep).
const char* const kWholeTexts[] = {"lm317", "aec-q100", "rail-to-rail"};
// Each round gives 65 timed prefixes over the eight typed texts, so the median rests on 325
// samples.
constexpr int kRounds = 5;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
           + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The workers' processes and this one's threads (the shards' writers) together.
double buildCpuSeconds()
{
    return cpuSeconds(RUSAGE_CHILDREN) + cpuSeconds(RUSAGE_SELF);
}

// `command -v` is a shell builtin, hence std::system and not runTimed. The name goes into the
// shell line unquoted, so pass a plain word.
bool haveTool(const char* name)
{
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Runs argv with stdout to `outFile` (or /dev/null); the wall-clock seconds, -1 on failure.
double runTimed(std::vector<std::string> args, const std::string& outFile = "/dev/null")
{
    // The pointers lead into the strings of args, which is taken by value: they are writable, as
    // execvp's signature wants, and stay valid until the child has replaced itself.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        // The tools' messages are dropped so that they don't end up between the rows of the
        // printed tables.
        dup2(null, 2);
        execvp(argv[0], argv.data());
        // _exit, not exit: the child holds a copy of the parent's unflushed stdout buffer, and
        // exit would print those table rows a second time. 127 is above 1, so a tool that can't be
        // started comes back as -1.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Covers fork, exec and the tool's own start-up as well, which a user calling it from a shell
    // also waits for.
    const double s = secondsSince(start);
    // pdfgrep and recollq exit 1 when nothing matched.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? s : -1;
}

// A file that can't be opened counts as 0 lines; a last line without a line break still counts.
std::size_t lineCount(const std::string& file)
{
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
    }
    return n;
}

long long fileBytes(const std::string& path)
{
    struct stat st
    {};

    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// The size goes through a file next to the folder, so pass the folder without a trailing slash, or
// that file lands inside it. The path stands in single quotes and must not contain one. If du
// fails, the file is empty and the result is 0.
long long folderBytes(const std::string& folder)
{
    const std::string tmp = folder + ".du";
    const std::string cmd = "du -sb '" + folder + "' | cut -f1 > '" + tmp + "'";
    if (std::system(cmd.c_str()) != 0) {
        return 0;
    }
    std::ifstream in(tmp);
    long long n = 0;
    in >> n;
    return n;
}

// The share of all processors' time that was not idle, from the "cpu" line of /proc/stat, for
// each interval of `period` while it runs: how busy the build keeps the machine, workers,
// writers and the kernel's work for them included.
class BusySampler
{
public:
    explicit BusySampler(std::chrono::milliseconds period)
        : m_thread([this, period] {
            Times last = read();
            while (!m_stop.load()) {
                std::this_thread::sleep_for(period);
                const Times now = read();
                const double total = static_cast<double>(now.total - last.total);
                if (total > 0) {
                    m_shares.push_back(static_cast<double>(now.busy - last.busy) / total);
                    m_times.push_back(Clock::now());
                }
                last = now;
            }
        })
    {}

    ~BusySampler() { stop(); }

    BusySampler(const BusySampler&) = delete;
    BusySampler& operator=(const BusySampler&) = delete;

    const std::vector<double>& stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_shares;
    }

    // The mean busy share of the intervals that ended before `t`.
    double meanBefore(Clock::time_point t) const
    {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < m_shares.size() && m_times[i] <= t; ++i) {
            sum += m_shares[i];
            ++n;
        }
        return n > 0 ? sum / static_cast<double>(n) : 0;
    }

private:
    struct Times
    {
        unsigned long long busy = 0;
        unsigned long long total = 0;
    };

    static Times read()
    {
        std::ifstream in("/proc/stat");
        std::string cpu;
        in >> cpu;
        Times t;
        for (int field = 0; field < 8; ++field) {
            unsigned long long v = 0;
            in >> v;
            t.total += v;
            if (field != 3 && field != 4) {  // idle, iowait
                t.busy += v;
            }
        }
        return t;
    }

    std::atomic<bool> m_stop{false};
    std::vector<double> m_shares;
    std::vector<Clock::time_point> m_times;
    std::thread m_thread;
};

// The root must end in a slash, as the file name is simply appended.
std::vector<std::string> pdfsOf(const std::string& root)
{
    std::ifstream in(root + "filelist.txt", std::ios::binary);
    std::vector<std::string> pdfs;
    for (std::string line; std::getline(in, line);) {
        // getline leaves the '\r' of a CRLF line end, which would otherwise become part of the
        // path.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        pdfs.push_back(line);
    }
    return pdfs;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "größe" has 7 bytes and gives
// 5.
std::size_t codePoints(const std::string& s)
{
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    }));
}

void runSize(std::size_t count, bool smoke)
{
    dsl::bench::TempFolder lib("fulltext-bench-lib");
    dsl::bench::TempFolder work("fulltext-bench-work");
    const dsl::bench::PdfCorpusStats stats = dsl::bench::writePdfCorpus(lib.path(), count);
    const std::vector<std::string> pdfs = pdfsOf(lib.path());
    std::printf("## %zu PDFs, %zu pages, %.1f MB\n\n",
                stats.files,
                stats.pages,
                static_cast<double>(stats.bytes) / 1e6);

    const unsigned cpus = dsl::availableProcessors();
    // cpuShare: the CPU time of the whole build (workers and writers) against all the time of
    // the cores it may use.
    // busy: the machine's busy share per 50 ms; tail: seconds from the last file extracted to
    // the end (the writers' last batches and merges).
    std::vector<double> busy;
    double busyExtracting = 0;
    double tail = 0;
    auto build = [&](const std::string& db, unsigned jobs, double& cpuShare) {
        dsl::FulltextOptions options;
        options.jobs = jobs;
        options.extract.workerPath = DSL_EXTRACT_WORKER;
        options.extract.niceIncrement = dsl::kFulltextWorkerNice;  // as datenblatt-cli fulltext
        Clock::time_point lastFile;
        options.progress = [&lastFile](std::size_t, std::size_t) {
            lastFile = Clock::now();
        };
        const double cpu0 = buildCpuSeconds();
        const Clock::time_point start = Clock::now();
        BusySampler sampler(std::chrono::milliseconds(50));
        const dsl::FulltextCounts c = dsl::updateFulltextIndex(db, pdfs, options);
        busy = sampler.stop();
        busyExtracting = sampler.meanBefore(lastFile);
        const double s = secondsSince(start);
        tail = std::chrono::duration<double>(Clock::now() - lastFile).count();
        cpuShare = (buildCpuSeconds() - cpu0) / (s * jobs);
        if (c.extracted[0] != pdfs.size()) {
            std::fprintf(stderr, "only %zu of %zu PDFs indexed\n", c.extracted[0], pdfs.size());
        }
        return s;
    };
    double shareAll = 0;
    double shareOne = 0;
    const std::string db = work.path() + "all.sqlite";
    const double all = build(db, cpus, shareAll);
    const std::vector<double> busyAll = busy;
    const double tailAll = tail;
    const double busyExtractingAll = busyExtracting;
    const double one = build(work.path() + "one.sqlite", 1, shareOne);
    const Clock::time_point upToDate = Clock::now();
    {
        dsl::FulltextOptions options;
        options.jobs = cpus;
        options.extract.workerPath = DSL_EXTRACT_WORKER;
        dsl::updateFulltextIndex(db, pdfs, options);
    }
    const double unchanged = secondsSince(upToDate);

    // Keystrokes: a fresh query object as the window has, warmed by one search.
    dsl::FulltextQuery query(db);
    query.search("warm", dsl::kFulltextLines);
    std::vector<double> samples;
    double worst = 0;
    std::string worstText;
    for (int r = 0; r < kRounds; ++r) {
        for (const char* text : kTyped) {
            const std::string t = text;
            for (std::size_t end = 1; end <= t.size(); ++end) {
                const std::string prefix = t.substr(0, end);
                if ((end < t.size() && (static_cast<unsigned char>(t[end]) & 0xC0u) == 0x80u)
                    || codePoints(prefix) < 3) {
                    continue;
                }
                const Clock::time_point start = Clock::now();
                query.search(prefix, dsl::kFulltextLines);
                const double ms = secondsSince(start) * 1000;
                samples.push_back(ms);
                if (ms > worst) {
                    worst = ms;
                    worstText = prefix;
                }
            }
        }
    }

    const double pages = static_cast<double>(stats.pages);
    std::printf("| our index | |\n|---|---:|\n");
    std::printf("| build, %u workers, %zu shards | %.2f s (%.0f pages/s, CPU %.0f %% of %u cores) |\n",
                cpus,
                dsl::defaultFulltextShards(),
                all,
                pages / all,
                shareAll * 100,
                cpus);
    const auto busyOver = [&busyAll](double share) {
        return static_cast<double>(std::count_if(busyAll.begin(),
                                                 busyAll.end(),
                                                 [share](double b) {
                                                     return b >= share;
                                                 }))
               * 100 / static_cast<double>(std::max<std::size_t>(busyAll.size(), 1));
    };
    std::printf(
        "| machine busy while it builds (50 ms samples) | median %.0f %%, %.0f %% of samples at 90 %% "
        "or more; until the last file is extracted, %.0f %% on average |\n",
        median(busyAll) * 100,
        busyOver(0.9),
        busyExtractingAll * 100);
    std::printf("| from the last file extracted to the end (the writers' last batches) | %.2f s |\n",
                tailAll);
    std::printf("| build, 1 worker | %.2f s (%.0f pages/s) |\n", one, pages / one);
    std::printf("| update with nothing changed | %.3f s |\n", unchanged);
    long long indexBytes = 0;
    for (std::size_t shard = 0; shard < dsl::kMaxFulltextShards; ++shard) {
        indexBytes += fileBytes(dsl::fulltextShardPath(db, shard));
    }
    std::printf("| index bytes per page | %.0f |\n", static_cast<double>(indexBytes) / pages);
    std::printf("| keystroke to full-text lines, median | %.2f ms |\n", median(samples));
    std::printf("| slowest keystroke | %.2f ms (\"%s\") |\n\n", worst, worstText.c_str());

    if (smoke) {
        return;
    }
    std::printf("| whole text | ours (lines) | pdfgrep -r -i -F (lines) | recollq (documents) "
                "|\n|---|---:|---:|---:|\n");
    const bool pdfgrep = haveTool("pdfgrep");
    const bool recoll = haveTool("recollindex") && haveTool("recollq");
    double recollBuild = -1;
    std::string conf = work.path() + "recoll/";
    if (recoll) {
        mkdir(conf.c_str(), 0700);
        std::ofstream(conf + "recoll.conf") << "topdirs = " << lib.path() << "\nloglevel = 1\n";
        recollBuild = runTimed({"recollindex", "-c", conf});
    }
    for (const char* text : kWholeTexts) {
        const Clock::time_point start = Clock::now();
        const std::size_t ours = query.search(text, dsl::kFulltextLines)->size();
        const double oursMs = secondsSince(start) * 1000;
        std::string grepCell = "-";
        if (pdfgrep) {
            const std::string out = work.path() + "pdfgrep.out";
            const double s = runTimed({"pdfgrep", "-r", "-i", "-F", text, lib.path()}, out);
            grepCell = std::to_string(s).substr(0, 5) + " s (" + std::to_string(lineCount(out)) + ")";
        }
        std::string recollCell = "-";
        if (recoll) {
            const std::string out = work.path() + "recollq.out";
            const double s = runTimed({"recollq", "-c", conf, "-b", text}, out);
            recollCell =
                std::to_string(s * 1000).substr(0, 5) + " ms (" + std::to_string(lineCount(out)) + ")";
        }
        std::printf(
            "| %s | %.2f ms (%zu) | %s | %s |\n", text, oursMs, ours, grepCell.c_str(), recollCell.c_str());
    }
    if (recoll) {
        std::printf("\nrecollindex: %.2f s (%.0f pages/s), index %.0f bytes per page\n\n",
                    recollBuild,
                    pages / recollBuild,
                    static_cast<double>(folderBytes(conf + "xapiandb")) / pages);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<std::size_t> sizes{1000};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Any --benchmark_ option selects the smoke run; its value is not read.
        if (a == "--smoke" || a.rfind("--benchmark_", 0) == 0) {
            smoke = true;
        } else if (a.rfind("--pdfs=", 0) == 0) {
            sizes = {static_cast<std::size_t>(std::stoul(a.substr(7)))};
        } else {
            std::fprintf(stderr, "Aufruf: bench_fulltext [--pdfs=N] [--smoke]\n");
            return 2;
        }
    }
    // Smoke wins over everything, and DSL_BENCH_FULL replaces a size given with --pdfs.
    if (smoke) {
        sizes = {40};
    } else if (dsl::bench::envSet("DSL_BENCH_FULL")) {
        sizes = {1000, 10000};
    }
    // Catching here guarantees that the stack unwinds, so the destructors of runSize's temporary
    // folders run before the exit with 1. Sizes after the failed one are not run.
    try {
        for (const std::size_t n : sizes) {
            runSize(n, smoke);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
