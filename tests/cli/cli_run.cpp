/*
 * Starts the program with fork and execve and gathers its stdout and stderr through two pipes
 * until both are closed, then fetches the exit status. Everything the child needs, such as the
 * argument and environment arrays, is prepared before the fork. When rights are to be dropped, the
 * program is copied first and the child changes its user just before execve.
 */
#include "cli/cli_run.h"

#include "support/reachable_copy.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dsl::test {

CliRun runCli(const std::string& library,
              const std::vector<std::string>& args,
              const std::string& workingDir,
              bool asNobody)
{
    // Run as another user, the program and the full-text worker it starts beside itself are
    // copies that this user can reach; its cache is a folder of its own.
    const bool dropRights = asNobody && ::geteuid() == 0;
    // Declared out here so that the copies live until the child has ended.
    std::unique_ptr<ReachableCopy> copy;
    std::string program = DSL_CLI_PATH;
    std::string cache;
    if (dropRights) {
        const std::string folder = program.substr(0, program.rfind('/') + 1);
        copy =
            std::make_unique<ReachableCopy>(std::vector<std::string>{program, folder + "datenblatt-extract"});
        program = copy->path("datenblatt-cli");
        cache = copy->ownedFolder("cache", kNobodyUid);
    }
    std::vector<std::string> argv = {program, "--dir", library};
    argv.insert(argv.end(), args.begin(), args.end());
    // Points into the strings of `argv`, which must not be changed from here to execve.
    std::vector<char*> cargs;
    for (std::string& a : argv) {
        cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);
    // The environment is made before the fork: the child only calls what is safe there.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // 15 is the length of "XDG_CACHE_HOME="; the inherited entry is left out so that the one
        // added below is the only one.
        if (!dropRights || std::string_view(*e).substr(0, 15) != "XDG_CACHE_HOME=") {
            env.emplace_back(*e);
        }
    }
    if (dropRights) {
        env.push_back("XDG_CACHE_HOME=" + cache);
    }
    std::vector<char*> cenv;
    for (std::string& e : env) {
        cenv.push_back(e.data());
    }
    cenv.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    CliRun r;
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) {
        return r;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) {
            ::_exit(127);
        }
        if (dropRights) {
            // Groups go first and the user last, because after setuid the process no longer has
            // the right to change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyUid) != 0 || ::setuid(kNobodyUid) != 0) {
                ::_exit(kCannotDropRights);
            }
        }
        ::execve(cargs[0], cargs.data(), cenv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Both pipes are drained together, so a child that fills one never blocks on it.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too, since a closed pipe may report only that, and the read is what
            // finds its end.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int raw = 0;
    // After a failed fork pid is -1 and the status keeps its initial -1.
    if (pid > 0 && ::waitpid(pid, &raw, 0) == pid) {
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return r;
}

}  // namespace dsl::test
