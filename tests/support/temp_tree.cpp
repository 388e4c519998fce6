/*
 * Gives tests a real folder on disk: the constructor makes one with a unique name, the member
 * functions create files and folders below it, and the destructor deletes the whole tree. readFile
 * and folderEntries look at the disk by plain path and work without a TempTree. The two guards
 * clear the file layer's fault hooks in their destructors, so a test that leaves early does not
 * pass its fault on to the next one.
 */
#include "support/temp_tree.h"

#include "platform/fs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dsl::test {

TempTree::TempTree()
{
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp overwrites the six X in place,
    // so it needs this writable copy.
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/dsl-test-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_root = tmpl + "/";
}

TempTree::~TempTree()
{
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(m_root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec)) {
        std::filesystem::permissions(
            it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_root, ec);
}

std::string TempTree::write(std::string_view relative, std::string_view content) const
{
    const std::filesystem::path p(path(relative));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
    return p.string();
}

std::string TempTree::mkdir(std::string_view relative) const
{
    std::string p = path(relative);
    std::filesystem::create_directories(p);
    if (p.back() != '/') {
        p += '/';
    }
    return p;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream ss;
    // For an empty file this inserts nothing and sets failbit on ss; str() still returns the empty
    // string.
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

WriteFaultGuard::~WriteFaultGuard()
{
    testing::setWriteFault(nullptr);
}

ReadAllocationFaultGuard::~ReadAllocationFaultGuard()
{
    dsl::testing::setReadAllocationFault(nullptr);
}

}  // namespace dsl::test
