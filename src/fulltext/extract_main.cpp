// The extraction worker, in two forms:
//
//   datenblatt-extract PDF      writes the PDF's text to standard output in the form
//                               extract_protocol.h describes and exits 0 (by hand, and for the
//                               tests' misbehaving worker).
//   datenblatt-extract --serve [--cpu-seconds=S]
//                               reads one framed path after another from standard input and
//                               answers each with a framed text on standard output (an empty
//                               answer when the file cannot be read); exits 0 at the end of the
//                               input. Started so by the full-text indexer, which pays the
//                               start-up (exec, linking poppler) once per many files this way.
//
// Any other end (a signal, another status, the memory limit) is a crash to the caller; a
// serving worker is replaced by a new one for the next file.

#include "fulltext/extract_protocol.h"
#include "fulltext/pdf_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include <sys/resource.h>

namespace {

// A request longer than this is not a path (Linux's own limit is 4096 bytes).
constexpr std::size_t kMaxPathBytes = std::size_t{1} << 16;

constexpr const char* kUsage = "Aufruf: datenblatt-extract PDF-DATEI\n"
                               "       datenblatt-extract --serve [--cpu-seconds=S]\n";

bool writeAll(std::string_view bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

// Gives the next file `budget` seconds of CPU on top of what this process has used, keeping the
// hard limit: a file that loops in poppler ends with SIGXCPU even should the caller be gone, and
// the files before it do not use up the next one's share.
void limitCpuForNextFile(rlim_t budget)
{
    rusage used{};
    rlimit cpu{};
    if (budget == 0 || ::getrusage(RUSAGE_SELF, &used) != 0 || ::getrlimit(RLIMIT_CPU, &cpu) != 0) {
        return;
    }
    // Whole seconds, the microseconds rounded up, so the budget is never cut short.
    const auto usedSeconds = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
    rlim_t soft = usedSeconds + budget;
    if (cpu.rlim_max != RLIM_INFINITY && soft > cpu.rlim_max) {
        soft = cpu.rlim_max;
    }
    cpu.rlim_cur = soft;
    ::setrlimit(RLIMIT_CPU, &cpu);
}

int extractOne(const char* path)
{
    try {
        const std::string out = dsl::encodeExtractOutput(dsl::readPdfText(path));
        if (!writeAll(out) || std::fflush(stdout) != 0) {
            return 4;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return 3;  // the memory limit: the caller records a crash
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

int serve(rlim_t cpuSeconds)
{
    try {
        std::string path;
        for (;;) {
            const dsl::FrameRead read = dsl::readFrame(stdin, kMaxPathBytes, path);
            if (read == dsl::FrameRead::End) {
                return 0;
            }
            if (read == dsl::FrameRead::Damaged) {
                std::cerr << "datenblatt-extract: unlesbare Anfrage\n";
                return 2;
            }
            limitCpuForNextFile(cpuSeconds);
            std::string answer;
            try {
                // A path with a NUL byte names no file; it gets the answer of an unreadable one.
                if (path.find('\0') == std::string::npos) {
                    answer = dsl::encodeExtractOutput(dsl::readPdfText(path));
                }
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                std::cerr << e.what() << '\n';
                answer.clear();
            }
            if (!writeAll(dsl::frameHeader(answer.size())) || !writeAll(answer) || std::fflush(stdout) != 0) {
                return 4;
            }
        }
    } catch (const std::bad_alloc&) {
        // The memory limit. Poppler may be left in any state, so the process ends; the caller
        // sees the end of the output, records a crash and starts a new worker.
        return 3;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--serve") != 0) {
        return extractOne(argv[1]);
    }
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--serve") == 0) {
        rlim_t cpuSeconds = 0;
        if (argc == 3) {
            const std::string_view arg = argv[2];
            constexpr std::string_view kCpuOption = "--cpu-seconds=";
            const std::string_view value = arg.substr(std::min(arg.size(), kCpuOption.size()));
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), cpuSeconds);
            if (!arg.starts_with(kCpuOption) || value.empty() || ec != std::errc()
                || end != value.data() + value.size()) {
                std::cerr << kUsage;
                return 2;
            }
        }
        return serve(cpuSeconds);
    }
    std::cerr << kUsage;
    return 2;
}
