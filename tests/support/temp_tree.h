#pragma once

// A temporary folder for a test, removed with everything in it when the object goes.

#include <string>
#include <string_view>
#include <vector>

namespace dsl::test {

class TempTree
{
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The folder, with trailing "/".
    const std::string& root() const { return m_root; }

    std::string path(std::string_view relative) const { return m_root + std::string(relative); }

    // Writes `content` to root + relative, creating the folders on the way. Returns the path.
    std::string write(std::string_view relative, std::string_view content) const;
    // Creates root + relative as a folder (and its parents). Returns the path with trailing "/".
    std::string mkdir(std::string_view relative) const;

private:
    std::string m_root;
};

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);

// The names of every entry of a folder, sorted: to see that a failed write leaves no temporary
// file behind.
std::vector<std::string> folderEntries(const std::string& folder);

// Removes the file layer's write-fault seam when the test ends, whatever happens.
struct WriteFaultGuard
{
    WriteFaultGuard() = default;
    WriteFaultGuard(const WriteFaultGuard&) = delete;
    WriteFaultGuard& operator=(const WriteFaultGuard&) = delete;
    ~WriteFaultGuard();
};

// Removes the file layer's read-allocation seam when the test ends, whatever happens.
struct ReadAllocationFaultGuard
{
    ReadAllocationFaultGuard() = default;
    ReadAllocationFaultGuard(const ReadAllocationFaultGuard&) = delete;
    ReadAllocationFaultGuard& operator=(const ReadAllocationFaultGuard&) = delete;
    ~ReadAllocationFaultGuard();
};

}  // namespace dsl::test
