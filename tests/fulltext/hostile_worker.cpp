// Stands in for datenblatt-extract --serve in the tests. By each requested PDF's file name it
// crashes ("crash"; "worn" only in a process that served a file before, as a worker worn by
// earlier files might), hangs ("hang"), eats memory until the limit stops it ("hog"), answers
// nonsense and keeps talking ("garbage") or answers nothing, as the real worker does for a file
// it cannot read ("fail"), is killed the first time it meets a file as if from outside ("killed":
// the mark of that time is the file "<pdf>.killed"), or reads a file whose copy ends while it
// reads ("growing": what is still to come waits in "<pdf>.rest", appended after the read); every
// other file goes to the real worker in its one-shot form, whose output is relayed as the answer.
// So the caller's restarts and retries run against real misbehaviour.

#include "fulltext/extract_protocol.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::string_view kNonsense = "DSLTEXT1\nindexed\n2\n999\nshort";

// Set by a "garbage" file: every later answer comes after a stale nonsense one.
bool confused = false;
// Files this process has answered.
int served = 0;

bool answer(std::string_view bytes)
{
    if (confused) {
        const std::string stale = dsl::frameHeader(kNonsense.size());
        std::fwrite(stale.data(), 1, stale.size(), stdout);
        std::fwrite(kNonsense.data(), 1, kNonsense.size(), stdout);
    }
    const std::string header = dsl::frameHeader(bytes.size());
    return std::fwrite(header.data(), 1, header.size(), stdout) == header.size()
           && std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

// The real worker's exit status and output for `path`; -1 when it did not exit.
int runRealWorker(const std::string& path, std::string& output)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        char* args[] = {const_cast<char*>(DSL_EXTRACT_WORKER), const_cast<char*>(path.c_str()), nullptr};
        ::execv(args[0], args);
        ::_exit(127);
    }
    ::close(fds[1]);
    char chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fds[0], chunk, sizeof chunk)) > 0) {
        output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Moves "<path>.rest" onto the end of `path`; true when there was none.
bool appendRest(const std::string& path)
{
    const std::string restPath = path + ".rest";
    std::FILE* rest = std::fopen(restPath.c_str(), "rb");
    if (rest == nullptr) {
        return true;
    }
    std::FILE* out = std::fopen(path.c_str(), "ab");
    bool ok = out != nullptr;
    char chunk[65536];
    std::size_t got = 0;
    while (ok && (got = std::fread(chunk, 1, sizeof chunk, rest)) > 0) {
        ok = std::fwrite(chunk, 1, got, out) == got;
    }
    std::fclose(rest);
    ok = out != nullptr && std::fclose(out) == 0 && ok;
    return ok && std::remove(restPath.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--serve") != 0) {
        return 2;
    }
    std::string path;
    for (;;) {
        const dsl::FrameRead read = dsl::readFrame(stdin, std::size_t{1} << 16, path);
        if (read == dsl::FrameRead::End) {
            return 0;
        }
        if (read == dsl::FrameRead::Damaged) {
            return 2;
        }
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name.find("crash") != std::string::npos
            || (name.find("worn") != std::string::npos && served > 0)) {
            std::raise(SIGSEGV);
        }
        if (name.find("killed") != std::string::npos) {
            const int mark =
                ::open((path + ".killed").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (mark >= 0) {
                ::close(mark);
                std::raise(SIGKILL);
            }
        }
        if (name.find("hang") != std::string::npos) {
            for (;;) {
                ::pause();
            }
        }
        if (name.find("hog") != std::string::npos) {
            std::vector<char*> blocks;
            for (;;) {
                char* block = new char[std::size_t{64} << 20];
                std::memset(block, 1, std::size_t{64} << 20);
                blocks.push_back(block);
            }
        }
        if (name.find("garbage") != std::string::npos) {
            // A cut-off text; from then on this worker is confused and sends it again before each
            // answer, so a caller that kept it gets a wrong answer for the next file.
            if (!answer(kNonsense)) {
                return 4;
            }
            confused = true;
            continue;
        }
        if (name.find("fail") != std::string::npos) {
            if (!answer("")) {
                return 4;
            }
            continue;
        }
        std::string output;
        const int status = runRealWorker(path, output);
        if (name.find("growing") != std::string::npos && !appendRest(path)) {
            return 5;
        }
        if (status == 0 || status == 1) {
            if (!answer(status == 0 ? output : std::string())) {
                return 4;
            }
            ++served;
            continue;
        }
        return 3;  // the real worker crashed: so does this one
    }
}
