#pragma once

// Runs the extraction worker (datenblatt-extract) for one PDF in a process of its own, under a
// time and a memory limit, so that a PDF that crashes or hangs poppler costs only that file.

#include "fulltext/extract_protocol.h"

#include <atomic>
#include <cstdint>
#include <string>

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

// The worker's name; it is looked for in the folder of the running executable.
inline constexpr const char* kExtractWorkerName = "datenblatt-extract";

// The folder of the running executable + kExtractWorkerName.
std::string defaultExtractWorkerPath();

// Extracts `pdfPath` in a worker process. Never throws for the file: a worker that dies, exits
// with another status or answers nonsense gives Crashed; one over the time limit is killed and
// gives TimedOut. When `stop` becomes true the worker is killed and the result is TimedOut with
// `*stopped` set (the caller drops it). Throws Error when the worker cannot be started at all
// (missing executable), because then no file can be indexed.
PdfText extractInWorker(const ExtractOptions& options,
                        const std::string& pdfPath,
                        const std::atomic<bool>* stop = nullptr,
                        bool* stopped = nullptr);

}  // namespace dsl
