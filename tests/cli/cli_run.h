#pragma once

// Runs datenblatt-cli as a child process and collects what it prints.

#include <string>
#include <vector>

namespace dsl::test {

struct CliRun
{
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// datenblatt-cli --dir `library` ARGS..., in the working folder `workingDir` (this process's when
// empty). Arguments are passed as they are, without a shell; nothing is written into the
// library besides what the program writes itself. With `asNobody`, a test running as root runs
// a copy of the program (and of its full-text worker) as the unprivileged user "nobody" (status
// 126 when that fails), for whom permission bits hold; its cache folder is then one of its own.
CliRun runCli(const std::string& library,
              const std::vector<std::string>& args,
              const std::string& workingDir = {},
              bool asNobody = false);

// Exit status of a run whose rights could not be dropped.
inline constexpr int kCannotDropRights = 126;

}  // namespace dsl::test
