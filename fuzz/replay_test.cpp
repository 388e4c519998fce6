// Replays the seed corpus and every saved finding through the fuzz targets' bodies, so that a
// fault a fuzzer once found stays mended in the normal test build.

#include "fuzz_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            if (e.is_regular_file()) {
                files.push_back(e.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

using Body = int (*)(const std::uint8_t*, std::size_t);

void replay(const char* target, Body body)
{
    const fs::path root(DSL_FUZZ_DIR);
    const std::vector<fs::path> seeds = inputsIn(root / "corpus" / target);
    // An empty corpus means a wrong folder, and a replay that proves nothing.
    ASSERT_FALSE(seeds.empty()) << (root / "corpus" / target);
    std::vector<fs::path> inputs = seeds;
    for (const fs::path& p : inputsIn(root / "regressions" / target)) {
        inputs.push_back(p);
    }
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        dsl::fuzz::setInputName(p.string());
        body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    dsl::fuzz::setInputName({});
}

TEST(FuzzReplay, Regex)
{
    replay("regex", dsl::fuzz::regexTarget);
}

TEST(FuzzReplay, Ini)
{
    replay("ini", dsl::fuzz::iniTarget);
}

TEST(FuzzReplay, Profile)
{
    replay("profile", dsl::fuzz::profileTarget);
}

TEST(FuzzReplay, Filelist)
{
    replay("filelist", dsl::fuzz::filelistTarget);
}

TEST(FuzzReplay, Search)
{
    replay("search", dsl::fuzz::searchTarget);
}

}  // namespace
