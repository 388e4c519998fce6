#pragma once

// Runs the extraction worker (datenblatt-extract) in a process of its own, under a time and a
// memory limit, so that a PDF that crashes or hangs poppler costs only that file.

#include "fulltext/extract_protocol.h"

#include <atomic>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace dsl {

struct ExtractOptions
{
    // The worker executable. Tests pass one that crashes or hangs on purpose.
    std::string workerPath;
    // Wall-clock limit per file; a worker still running then is killed (state TimedOut).
    int timeLimitMs = 30000;
    // Address-space limit of the worker (setrlimit RLIMIT_AS); 0 for none. A PDF that needs
    // more makes the worker fail, which is recorded as a crash.
    std::uint64_t memoryLimitBytes = std::uint64_t{2} << 30;
    // Added to the worker's nice value (0: the caller's priority), so the window stays quick.
    int niceIncrement = 0;
};

// The worker's name.
inline constexpr const char* kExtractWorkerName = "datenblatt-extract";

// The worker of the running program: kExtractWorkerName in the executable's folder when it is
// there (the build), else in the installation's libexec/datenblatt, found from the executable's
// folder (/usr/bin/../libexec/datenblatt/datenblatt-extract), so an unpacked package works too.
std::string defaultExtractWorkerPath();

// One worker process (datenblatt-extract --serve) that extracts file after file, so that its
// start-up, most of the cost of a process per file, is paid once per many files. The process is
// started at the first file. After a file that crashes it, hangs it, is stopped or gets a
// nonsense answer the process is killed, and the next file gets a new one; so it is after a
// fixed number of files, and in the destructor. One object per thread; not shared.
class ExtractWorker
{
public:
    explicit ExtractWorker(ExtractOptions options);
    ~ExtractWorker();
    ExtractWorker(const ExtractWorker&) = delete;
    ExtractWorker& operator=(const ExtractWorker&) = delete;
    ExtractWorker(ExtractWorker&&) = delete;
    ExtractWorker& operator=(ExtractWorker&&) = delete;

    // Extracts `pdfPath`, with the results and the Error of extractInWorker below. The time
    // limit holds per file, the start of a new process included.
    PdfText
    extract(const std::string& pdfPath, const std::atomic<bool>* stop = nullptr, bool* stopped = nullptr);

private:
    void start();
    // Kills and reaps the process; its wait status.
    int end();

    ExtractOptions m_options;
    pid_t m_pid = -1;   // the process; -1 for none
    int m_socket = -1;  // our end of its standard input and output; valid while m_pid is
    int m_served = 0;   // files the process has answered
};

// Extracts `pdfPath` in a worker process of its own (an ExtractWorker for one file). Never
// throws for the file: a worker that dies, exits with another status, answers nothing (the file
// cannot be read) or answers nonsense gives Crashed; one over the time limit is killed and gives
// TimedOut. When `stop` becomes true the worker is killed and the result is TimedOut with
// `*stopped` set (the caller drops it). Throws Error when the worker cannot be started at all
// (missing executable), because then no file can be indexed.
PdfText extractInWorker(const ExtractOptions& options,
                        const std::string& pdfPath,
                        const std::atomic<bool>* stop = nullptr,
                        bool* stopped = nullptr);

}  // namespace dsl
