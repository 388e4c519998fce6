#include "fulltext/extract_worker.h"

#include "platform/error.h"
#include "platform/text.h"

#include <array>
#include <chrono>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dsl {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting caller looks at the stop flag: the window's close waits at most this long
// for each running worker.
constexpr int kPollMs = 50;
// A worker that prints more than this is stuck in a loop; a real datasheet gives a few hundred KB.
constexpr std::size_t kMaxOutputBytes = std::size_t{256} << 20;
// Status with which the child reports that exec failed (the shell's "command not found").
constexpr int kExecFailed = 127;

// The address-space limit breaks AddressSanitizer, which reserves terabytes of shadow memory;
// a sanitizer build runs its workers without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string startFailure(const std::string& workerPath)
{
    return "Das Hilfsprogramm " + workerPath + " für die Volltextsuche lässt sich nicht starten";
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void runChild(const ExtractOptions& options, int outFd, char* const* argv)
{
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDERR_FILENO);
    }
    ::dup2(outFd, STDOUT_FILENO);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);  // thousands of crashing PDFs must not fill the disk
    if (options.memoryLimitBytes > 0 && !kSanitized) {
        const rlimit memory{options.memoryLimitBytes, options.memoryLimitBytes};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    // A CPU-time ceiling as a second line of defence, should the parent die and leave it alone.
    const auto cpuSeconds = static_cast<rlim_t>(options.timeLimitMs / 1000) + 5;
    const rlimit cpu{cpuSeconds, cpuSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (options.niceIncrement > 0) {
        errno = 0;
        (void)::nice(options.niceIncrement);
    }
    ::execv(argv[0], argv);
    ::_exit(kExecFailed);
}

}  // namespace

std::string defaultExtractWorkerPath()
{
    std::array<char, PATH_MAX> buf{};
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) {
        return kExtractWorkerName;
    }
    const std::string exe(buf.data(), static_cast<std::size_t>(n));
    return std::string(folderPart(exe)) + kExtractWorkerName;
}

PdfText extractInWorker(const ExtractOptions& options,
                        const std::string& pdfPath,
                        const std::atomic<bool>* stop,
                        bool* stopped)
{
    if (stopped != nullptr) {
        *stopped = false;
    }
    if (::access(options.workerPath.c_str(), X_OK) != 0) {
        throw Error(startFailure(options.workerPath));
    }
    std::string worker = options.workerPath;
    std::string file = pdfPath;
    std::vector<char*> argv{worker.data(), file.data(), nullptr};

    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw Error(startFailure(options.workerPath));
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw Error(startFailure(options.workerPath));
    }
    if (pid == 0) {
        runChild(options, fds[1], argv.data());
    }
    ::close(fds[1]);

    PdfText failed;
    std::string output;
    bool killed = false;
    bool timedOut = false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeLimitMs);
    std::vector<char> chunk(std::size_t{1} << 16);
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            killed = true;
            if (stopped != nullptr) {
                *stopped = true;
            }
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            killed = true;
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kPollMs)));
        if (ready < 0 && errno != EINTR) {
            killed = true;
            break;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = ::read(fds[0], chunk.data(), chunk.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;  // end of output: the worker has finished or died
        }
        output.append(chunk.data(), static_cast<std::size_t>(got));
        if (output.size() > kMaxOutputBytes) {
            killed = true;
            break;
        }
    }
    ::close(fds[0]);
    if (killed) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || (stopped != nullptr && *stopped)) {
        failed.state = ExtractState::TimedOut;
        return failed;
    }
    if (killed || !WIFEXITED(status)) {
        failed.state = ExtractState::Crashed;
        return failed;
    }
    if (WEXITSTATUS(status) == kExecFailed && output.empty()) {
        throw Error(startFailure(options.workerPath));
    }
    if (WEXITSTATUS(status) != 0) {
        failed.state = ExtractState::Crashed;
        return failed;
    }
    std::optional<PdfText> text = decodeExtractOutput(output);
    if (!text) {
        failed.state = ExtractState::Crashed;
        return failed;
    }
    return std::move(*text);
}

}  // namespace dsl
