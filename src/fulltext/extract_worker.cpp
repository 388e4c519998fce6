#include "fulltext/extract_worker.h"

#include "platform/error.h"
#include "platform/sanitizers.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef DSL_EXTRACT_FROM_BIN
#error "DSL_EXTRACT_FROM_BIN comes from the installation folders in CMake"
#endif

namespace dsl {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting caller looks at the stop flag: a stop kills a running worker this soon, and
// a look costs a wake-up.
constexpr int kPollMs = 10;
// A worker that prints more than this is stuck in a loop; a real datasheet gives a few hundred KB.
constexpr std::size_t kMaxOutputBytes = std::size_t{256} << 20;
// Status with which the child reports that exec failed (the shell's "command not found").
constexpr int kExecFailed = 127;
// Files one worker process serves before it is replaced: whatever poppler leaks or fragments
// is handed back at least this often, so it cannot grow into the memory limit and fail a later
// file. Its start-up (about 6 ms) then costs 0.06 ms a file, 4 % of an extraction (1.6 ms).
constexpr int kFilesPerWorker = 100;

// The address-space limit breaks AddressSanitizer, which reserves terabytes of shadow memory;
// a sanitizer build runs its workers without it.
constexpr bool kSanitized = kAddressSanitizer;

std::string startFailure(const std::string& workerPath)
{
    return "Das Hilfsprogramm " + workerPath + " für die Volltextsuche lässt sich nicht starten";
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void runChild(const ExtractOptions& options, int socketFd, char* const* argv)
{
    // With this process's own standard input or output closed, the socket may be fd 0 or 1, where
    // dup2 would leave it close-on-exec: it is moved out of the way first.
    if (socketFd <= STDERR_FILENO) {
        socketFd = ::fcntl(socketFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, STDERR_FILENO);
    }
    ::dup2(socketFd, STDIN_FILENO);
    ::dup2(socketFd, STDOUT_FILENO);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);  // thousands of crashing PDFs must not fill the disk
    if (options.memoryLimitBytes > 0 && !kSanitized) {
        const rlimit memory{options.memoryLimitBytes, options.memoryLimitBytes};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    if (options.niceIncrement > 0) {
        // A priority that cannot be lowered leaves the worker at the caller's, which is harmless;
        // the result is taken only because fortified headers insist on it.
        [[maybe_unused]] const int priority = ::nice(options.niceIncrement);
    }
    ::execv(argv[0], argv);
    ::_exit(kExecFailed);
}

// How one request ended.
enum class Outcome {
    Answered,  // a whole frame came back, nothing after it
    Ended,     // the worker closed its output or died
    Nonsense,  // bytes that are no frame, a frame over the cap, or a failing poll
    TimedOut,
    Stopped,
};

}  // namespace

std::string defaultExtractWorkerPath()
{
    std::array<char, PATH_MAX> buf{};
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) {
        return kExtractWorkerName;
    }
    const std::string exe(buf.data(), static_cast<std::size_t>(n));
    const std::string folder(folderPart(exe));
    std::string beside = folder + kExtractWorkerName;
    if (::access(beside.c_str(), X_OK) == 0) {
        return beside;
    }
    std::string installed = folder + DSL_EXTRACT_FROM_BIN + "/" + kExtractWorkerName;
    // When neither is there, the failed start names the place beside the program, as before.
    if (::access(installed.c_str(), X_OK) == 0) {
        return installed;
    }
    return beside;
}

ExtractWorker::ExtractWorker(ExtractOptions options)
    : m_options(std::move(options))
{}

ExtractWorker::~ExtractWorker()
{
    end();
}

void ExtractWorker::start()
{
    if (::access(m_options.workerPath.c_str(), X_OK) != 0) {
        throw Error(startFailure(m_options.workerPath));
    }
    std::string worker = m_options.workerPath;
    std::string serve = "--serve";
    // CPU time as a second line of defence, should this process die and leave a worker looping:
    // the worker renews its own limit before each file, since a ceiling on the whole process
    // would stop it after a few hundred files.
    std::string cpu = "--cpu-seconds=" + std::to_string(m_options.timeLimitMs / 1000 + 5);
    std::vector<char*> argv{worker.data(), serve.data(), cpu.data(), nullptr};

    // Close-on-exec, so that the workers of other threads do not hold this one's socket open
    // and hide its end.
    std::array<int, 2> fds{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0) {
        throw Error(startFailure(m_options.workerPath));
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw Error(startFailure(m_options.workerPath));
    }
    if (pid == 0) {
        runChild(m_options, fds[1], argv.data());
    }
    ::close(fds[1]);
    m_pid = pid;
    m_socket = fds[0];
    m_served = 0;
}

int ExtractWorker::end()
{
    int status = 0;
    if (m_pid < 0) {
        return status;
    }
    ::close(m_socket);
    // An idle worker would end at the closed input; one that is busy or hung would not.
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    m_socket = -1;
    return status;
}

PdfText ExtractWorker::extract(const std::string& pdfPath, const std::atomic<bool>* stop, bool* stopped)
{
    if (stopped != nullptr) {
        *stopped = false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_options.timeLimitMs);
    if (m_pid >= 0) {
        // An idle worker has nothing to say: bytes or the end of its output now mean it died or
        // talks out of turn, and its next answer could not be trusted.
        char byte = 0;
        const ssize_t early = ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (m_served >= kFilesPerWorker || early >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            end();
        }
    }
    if (m_pid < 0) {
        start();
    }
    const bool firstOfProcess = m_served == 0;
    const std::string request = frameHeader(pdfPath.size()) + pdfPath;
    std::size_t sent = 0;
    std::string answer;
    std::string_view payload;
    std::vector<char> chunk(std::size_t{1} << 16);
    Outcome outcome = Outcome::Nonsense;
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            outcome = Outcome::Stopped;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            outcome = Outcome::TimedOut;
            break;
        }
        const auto events = static_cast<short>(sent < request.size() ? POLLIN | POLLOUT : POLLIN);
        pollfd p{m_socket, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kPollMs)));
        if (ready < 0 && errno != EINTR) {
            outcome = Outcome::Nonsense;
            break;
        }
        if (ready <= 0) {
            continue;
        }
        if (sent < request.size() && (p.revents & POLLOUT) != 0) {
            // MSG_NOSIGNAL: a dead worker gives EPIPE here instead of a SIGPIPE for this process.
            const ssize_t n =
                ::send(m_socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                outcome = Outcome::Ended;
                break;
            }
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            }
        }
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t got = ::recv(m_socket, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (got <= 0) {
            outcome = Outcome::Ended;
            break;
        }
        answer.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t frameBytes = 0;
        const FrameStatus status = parseFrame(answer, kMaxOutputBytes, payload, frameBytes);
        if (status == FrameStatus::Incomplete) {
            continue;
        }
        // An answer before the whole request, or bytes after it, are as wrong as a damaged one.
        outcome = status == FrameStatus::Complete && frameBytes == answer.size() && sent == request.size()
                      ? Outcome::Answered
                      : Outcome::Nonsense;
        break;
    }

    PdfText failed;
    failed.state = ExtractState::Crashed;
    switch (outcome) {
    case Outcome::Answered: {
        ++m_served;
        if (payload.empty()) {
            return failed;  // the worker could not read the file, and is fine for the next one
        }
        std::optional<PdfText> text = decodeExtractOutput(payload);
        if (!text) {
            end();
            return failed;
        }
        return std::move(*text);
    }
    case Outcome::Ended: {
        // A worker that could not even load (exec or the dynamic linker failed) ends with the
        // shell's status before any answer: then no file can be indexed.
        const int status = end();
        if (firstOfProcess && answer.empty() && WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed) {
            throw Error(startFailure(m_options.workerPath));
        }
        break;
    }
    case Outcome::Nonsense:
        end();
        break;
    case Outcome::Stopped:
        if (stopped != nullptr) {
            *stopped = true;
        }
        [[fallthrough]];
    case Outcome::TimedOut:
        end();
        failed.state = ExtractState::TimedOut;
        return failed;
    }
    // A process that served other files first may have failed for what they left behind (memory
    // near its limit, poppler's caches); the file is recorded as crashed only after a fresh
    // process has failed on it too.
    if (!firstOfProcess) {
        return extract(pdfPath, stop, stopped);
    }
    return failed;
}

PdfText extractInWorker(const ExtractOptions& options,
                        const std::string& pdfPath,
                        const std::atomic<bool>* stop,
                        bool* stopped)
{
    ExtractWorker worker(options);
    return worker.extract(pdfPath, stop, stopped);
}

}  // namespace dsl
