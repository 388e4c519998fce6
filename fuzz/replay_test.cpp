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

struct Target
{
    const char* name;
    int (*body)(const std::uint8_t*, std::size_t);
};

const Target kTargets[] = {
    {"regex", dsl::fuzz::regexTarget},
    {"ini", dsl::fuzz::iniTarget},
    {"profile", dsl::fuzz::profileTarget},
    {"filelist", dsl::fuzz::filelistTarget},
    {"search", dsl::fuzz::searchTarget},
};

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

class FuzzReplay : public ::testing::TestWithParam<Target>
{};

TEST_P(FuzzReplay, EverySeedAndSavedFindingPasses)
{
    const Target& t = GetParam();
    const fs::path root(DSL_FUZZ_DIR);
    const std::vector<fs::path> seeds = inputsIn(root / "corpus" / t.name);
    // An empty corpus means a wrong folder, and a replay that proves nothing.
    ASSERT_FALSE(seeds.empty()) << (root / "corpus" / t.name);
    std::vector<fs::path> inputs = seeds;
    for (const fs::path& p : inputsIn(root / "regressions" / t.name)) {
        inputs.push_back(p);
    }
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        dsl::fuzz::setInputName(p.string());
        t.body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    dsl::fuzz::setInputName({});
}

INSTANTIATE_TEST_SUITE_P(Targets,
                         FuzzReplay,
                         ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
