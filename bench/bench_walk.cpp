// The walk of a library tree (ScanDir) against GNU find on the same tree, side by side.
//
//   BM_ScanDir/N            ScanDir with the default number of folder readers
//   BM_ScanDirOneReader/N   the same walk read by one thread
//   BM_FindToFile/N         find DIR -type f > list
//   BM_ScanDirCold/N        ScanDir after the kernel dropped its caches (needs root and
//                           DSL_BENCH_DROP_CACHES=1; it empties the page cache of the machine)
//   BM_FindToFileCold/N     find, likewise
//
// N is the number of files: 10 000 and 100 000, and 1 000 000 with DSL_BENCH_FULL=1 (writing that
// tree takes about a minute). Trees come from the corpus generator (fixed seed) in a temporary
// folder below TMPDIR and are removed at exit.

#include "corpus.h"
#include "index/path_list.h"
#include "index/walk.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

class TempTree
{
public:
    explicit TempTree(std::size_t files)
    {
        dsl::bench::CorpusOptions options;
        options.paths = files;
        options.iniFiles = files / 91;
        options.entries = files / 5;
        dsl::bench::writeTree(root, dsl::bench::generateCorpus(options));
    }

    dsl::bench::TempFolder folder{"dsl-bench-walk"};
    const std::string& root = folder.path();
};

const TempTree& tree(std::size_t files)
{
    return dsl::bench::onePerSize<TempTree>(files);
}

void dropCaches()
{
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

bool canDropCaches()
{
    return dsl::bench::envSet("DSL_BENCH_DROP_CACHES") && ::access("/proc/sys/vm/drop_caches", W_OK) == 0;
}

void walk(benchmark::State& state, unsigned readers, bool cold)
{
    const auto files = static_cast<std::size_t>(state.range(0));
    if (cold && !canDropCaches()) {
        state.SkipWithError("needs root and DSL_BENCH_DROP_CACHES=1");
        return;
    }
    const TempTree& t = tree(files);
    std::size_t listed = 0;
    for (auto _ : state) {
        if (cold) {
            dropCaches();
        }
        const auto start = std::chrono::steady_clock::now();
        dsl::PathList list;
        dsl::scanDirWithReaders(t.root, "*", list, readers);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        listed = list.size();
        benchmark::DoNotOptimize(list);
    }
    if (listed != files) {
        state.SkipWithError("the walk listed a different number of files");
    }
    state.counters["readers"] = readers;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(files));
}

void find(benchmark::State& state, bool cold)
{
    const auto files = static_cast<std::size_t>(state.range(0));
    if (cold && !canDropCaches()) {
        state.SkipWithError("needs root and DSL_BENCH_DROP_CACHES=1");
        return;
    }
    const TempTree& t = tree(files);
    // The list goes beside the tree, not into it, so it is the same tree for every run.
    const std::string out = t.root.substr(0, t.root.size() - 1) + ".find-list";
    const std::string command = "find '" + t.root + "' -type f > '" + out + "'";
    for (auto _ : state) {
        if (cold) {
            dropCaches();
        }
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("find failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::remove(out.c_str());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(files));
}

void BM_ScanDir(benchmark::State& state)
{
    walk(state, dsl::defaultWalkReaders(), /*cold=*/false);
}

void BM_ScanDirOneReader(benchmark::State& state)
{
    walk(state, 1, /*cold=*/false);
}

void BM_FindToFile(benchmark::State& state)
{
    find(state, /*cold=*/false);
}

void BM_ScanDirCold(benchmark::State& state)
{
    walk(state, dsl::defaultWalkReaders(), /*cold=*/true);
}

void BM_FindToFileCold(benchmark::State& state)
{
    find(state, /*cold=*/true);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)->Arg(100000);
    if (dsl::bench::envSet("DSL_BENCH_FULL")) {
        b->Arg(1000000);
    }
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void coldSizes(benchmark::internal::Benchmark* b)
{
    sizes(b);
    b->Iterations(3);  // each run empties the caches of the whole machine
}

}  // namespace

// Side by side per size: ours, ours with one reader, then find.
BENCHMARK(BM_ScanDir)->Apply(sizes);
BENCHMARK(BM_ScanDirOneReader)->Apply(sizes);
BENCHMARK(BM_FindToFile)->Apply(sizes);
BENCHMARK(BM_ScanDirCold)->Apply(coldSizes);
BENCHMARK(BM_FindToFileCold)->Apply(coldSizes);

BENCHMARK_MAIN();
