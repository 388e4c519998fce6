#include "support/reachable_copy.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace dsl::test {

ReachableCopy::ReachableCopy(const std::vector<std::string>& files)
{
    // Not $TMPDIR: that may lie in a private folder too.
    std::string tmpl = "/tmp/dsl-reachable-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr || ::chmod(tmpl.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot make a folder for the copies under /tmp");
    }
    m_folder = tmpl + "/";
    for (const std::string& file : files) {
        const std::filesystem::path from(file);
        std::error_code ec;
        if (!std::filesystem::exists(from, ec)) {
            continue;
        }
        const std::filesystem::path to = std::filesystem::path(m_folder) / from.filename();
        if (!std::filesystem::copy_file(from, to, ec) || ::chmod(to.c_str(), 0755) != 0) {
            throw std::runtime_error("cannot copy " + file + " to " + to.string());
        }
    }
}

ReachableCopy::~ReachableCopy()
{
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::string ReachableCopy::ownedFolder(std::string_view name, unsigned uid) const
{
    const std::string made = m_folder + std::string(name);
    if (::mkdir(made.c_str(), 0700) != 0 || ::chown(made.c_str(), uid, uid) != 0) {
        throw std::runtime_error("cannot make " + made + " for user " + std::to_string(uid));
    }
    return made + "/";
}

}  // namespace dsl::test
