// Inputs made to hurt: what they cost, so that a quadratic or exponential path shows at once.
//
//   BM_RepeatedSectionNames/N   IniMemory over a component INI file of N sections whose names
//                               hold umlauts, every name twice ("[Ärger17]" and "[ärger17]"),
//                               in the German collation; time per file.
//   BM_HostileSearchText/N/K/P  one keystroke (Searcher::run, all threads) of hostile text K at
//                               N paths that makes the text 1 000 characters long: its last
//                               character after the first 999 were typed (P = 0), or the whole
//                               text pasted into an empty field (P = 1). K = 0 "^^^...",
//                               1 "a|a|...", 2 "a?a?...", 3 "()()...", 4 "[a][a]...", 5 "aaa...", and
//                               for comparison 6, the single "." that matches every file name;
//                               time per keystroke, budget 100 ms at 10^6 paths.
//
// N is 40 000 for the INI file, the one that took 31 s when each name was compared with all
// before it; 100 000 paths for the search and, with DSL_BENCH_FULL=1, 1 000 000.

#include "corpus.h"
#include "index/library_index.h"
#include "index/startup_load.h"
#include "platform/collate.h"
#include "platform/ini_memory.h"
#include "run_benchmarks.h"
#include "search/search.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

void BM_RepeatedSectionNames(benchmark::State& state)
{
    const auto sections = static_cast<std::size_t>(state.range(0));
    std::string text;
    for (std::size_t i = 0; i < sections; ++i) {
        text += (i % 2 == 0 ? "[\xC3\x84rger" : "[\xC3\xA4rger") + std::to_string(i / 2) + "]\r\nDescr=x\r\n";
    }
    const dsl::Collator german("de_DE.UTF-8");
    for (auto _ : state) {
        const dsl::IniMemory ini(text, &german);
        benchmark::DoNotOptimize(ini.firstSectionLike(sections - 1));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations())
                            * static_cast<std::int64_t>(sections));
}

// The longest text the search field and the command line take.
constexpr std::size_t kLongest = 1000;

std::string hostileText(int kind)
{
    const char* const units[] = {"^", "a|", "a?", "()", "[a]", "a"};
    if (kind == 6) {
        return ".";  // not hostile: it matches every file name as well, for comparison
    }
    std::string text;
    while (text.size() < kLongest) {
        text += units[kind];
    }
    text.resize(kLongest);
    return text;
}

struct Library
{
    explicit Library(std::size_t paths)
    {
        dsl::bench::writeStartupLibrary(root,
                                        dsl::bench::generateCorpus(dsl::bench::startupLibraryOptions(paths)));
        dsl::loadIndexAtStartup(index, root, [] {
            return std::string("01.01.2026 12:00:00");
        });
        searcher = std::make_unique<dsl::Searcher>(index);
        searcher->prepare();
    }

    dsl::bench::TempFolder folder{"dsl-bench-hostile"};
    const std::string& root = folder.path();
    dsl::LibraryIndex index;
    std::unique_ptr<dsl::Searcher> searcher;
};

void BM_HostileSearchText(benchmark::State& state)
{
    Library& library = dsl::bench::onePerSize<Library>(static_cast<std::size_t>(state.range(0)));
    const std::string text = hostileText(static_cast<int>(state.range(1)));
    // Typed to its last character, or pasted whole into an empty field.
    const std::string before = state.range(2) == 0 ? text.substr(0, text.size() - 1) : std::string();
    dsl::FoundList found;
    for (auto _ : state) {
        state.PauseTiming();
        try {
            library.searcher->run(before, found);
        } catch (const std::exception&) {
        }
        state.ResumeTiming();
        try {
            library.searcher->run(text, found);
        } catch (const std::exception&) {
            // A text whose pattern does not compile costs its compile, which is what is measured.
        }
        benchmark::DoNotOptimize(found.data());
    }
}

void searchSizes(benchmark::internal::Benchmark* b)
{
    for (const std::int64_t paths : {std::int64_t{100000}, std::int64_t{1000000}}) {
        if (paths > 100000 && !dsl::bench::envSet("DSL_BENCH_FULL")) {
            continue;
        }
        for (std::int64_t kind = 0; kind < 7; ++kind) {
            for (std::int64_t pasted : {0, 1}) {
                b->Args({paths, kind, pasted});
            }
        }
    }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_RepeatedSectionNames)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileSearchText)->Apply(searchSizes);

int main(int argc, char** argv)
{
    return dsl::bench::runBenchmarks(argc, argv);
}
