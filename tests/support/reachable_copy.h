#pragma once

// Executables copied where every user may run them, for a test that runs a program as another
// user. The build folder of a clone in root's home (/root, mode 0700) is closed to everyone else,
// so an executable run from there as "nobody" does not even start.

#include <string>
#include <string_view>
#include <vector>

namespace dsl::test {

class ReachableCopy
{
public:
    // Copies each of `files` (keeping its name and its mode) into one new folder under /tmp that
    // every user may enter (0755); files that do not exist are left out, so an optional helper
    // program may be named. Throws std::runtime_error when the folder or a copy cannot be made.
    explicit ReachableCopy(const std::vector<std::string>& files);
    ~ReachableCopy();
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;

    // The folder, with trailing "/".
    const std::string& folder() const { return m_folder; }

    // The copy of the file named `name` (its last path component).
    std::string path(std::string_view name) const { return m_folder + std::string(name); }

    // A new empty folder in the copy's folder, owned by `uid` (for that user's HOME or cache).
    // Returns its path with trailing "/"; throws std::runtime_error when it cannot be made.
    std::string ownedFolder(std::string_view name, unsigned uid) const;

private:
    std::string m_folder;
};

// The user id of "nobody" on Debian.
inline constexpr unsigned kNobodyUid = 65534;

}  // namespace dsl::test
