// The start-up of a library that has its filelist.txt (the normal start), beside what reading
// the same files costs without any parsing.
//
//   BM_StartupLoad/N    loadIndexAtStartup: configuration, filelist.txt, every component INI
//                       file, statistics, exclusion pattern; one thread
//   BM_StartupFreshProcess/N
//                       the same start, each in a new process (this program executed again,
//                       as the window and datenblatt-cli start): the heap is new, so every byte
//                       the index holds is memory the system hands out for the first time
//   BM_ReadFilesOnly/N  reading filelist.txt and every component INI file whole, nothing else
//   BM_TouchNewMemory   writing one byte per page of 256 MB the system hands out afresh: what
//                       the fresh process pays for each byte of index before filling it
//
// N is the number of paths in filelist.txt: 100 000 (1 100 INI files, 20 000 entries) and, with
// DSL_BENCH_FULL=1, 1 000 000 (11 000 INI files, 200 000 entries). Counters of BM_StartupLoad:
//   indexBytesRatio  bytes the index holds (path pools, offsets, entries with their strings)
//                    divided by the bytes of filelist.txt; pathsRatio and entriesRatio are its
//                    two parts (FileList; Entries)
//   rssRatio         growth of the resident set over one start-up, divided likewise
//   budgetPct        the time against the budget (500 ms at 10^6 paths, 60 ms at 10^5)

#include "corpus.h"
#include "index/library_index.h"
#include "index/startup_load.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Library
{
    explicit Library(std::size_t paths)
    {
        const dsl::bench::Corpus corpus =
            dsl::bench::generateCorpus(dsl::bench::startupLibraryOptions(paths));
        dsl::bench::writeStartupLibrary(root, corpus);
        for (const auto& ini : corpus.iniFiles) {
            iniPaths.push_back(root + ini.relativePath);
        }
        listBytes = std::filesystem::file_size(root + "filelist.txt");
    }

    dsl::bench::TempFolder folder{"dsl-bench-start"};
    const std::string& root = folder.path();
    std::vector<std::string> iniPaths;
    std::uintmax_t listBytes = 0;
};

const Library& library(std::size_t paths)
{
    return dsl::bench::onePerSize<Library>(paths);
}

std::string fixedNow()
{
    return "22.12.2026 12:00:00";
}

// What a heap block for `n` bytes takes in glibc's allocator: its size word, 16-byte
// alignment, 32 bytes at least.
std::size_t heapBlock(std::size_t n)
{
    return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

// Strings of up to 15 bytes live inside the object (libstdc++'s short-string buffer).
std::size_t heapBytesForCapacity(std::size_t capacity)
{
    return capacity > 15 ? heapBlock(capacity + 1) : 0;
}

std::size_t heapBytes(const std::string& s)
{
    return heapBytesForCapacity(s.capacity());
}

std::size_t pathListBytes(const dsl::LibraryIndex& index)
{
    return index.FileList.memoryBytes();
}

std::size_t entryBytes(const dsl::LibraryIndex& index)
{
    std::size_t bytes = index.Entries.capacity() * sizeof(void*);
    std::unordered_set<const std::string*> inifiles;
    for (const auto& e : index.Entries) {
        bytes += heapBlock(sizeof(dsl::TdbEintrag));
        for (const std::string* s : {&e->Bauteil(), &e->Descr(), &e->URL(), &e->Pinout()}) {
            bytes += heapBytes(*s);
        }
        // The datasheet name is kept as the INI gives it and shows only inside PDF(); the loader
        // builds it from a view of the file, so its capacity is its length.
        const std::string pdf = e->PDF();
        if (!pdf.empty()) {
            bytes += heapBytesForCapacity(pdf.size() - dsl::folderPart(e->Inifile()).size());
        }
        if (inifiles.insert(&e->Inifile()).second) {
            // make_shared: one block with the counter and the string, plus the string's text.
            bytes += heapBlock(2 * sizeof(void*) + sizeof(std::string)) + heapBytes(e->Inifile());
        }
    }
    return bytes;
}

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

void BM_StartupLoad(benchmark::State& state)
{
    const auto paths = static_cast<std::size_t>(state.range(0));
    const Library& lib = library(paths);

    // One start outside the timing for the memory figures, from a trimmed heap.
    double rssRatio = 0;
    double pathsRatio = 0;
    double entriesRatio = 0;
    {
        ::malloc_trim(0);
        const long before = residentBytes();
        dsl::LibraryIndex index;
        dsl::loadIndexAtStartup(index, lib.root, fixedNow);
        rssRatio = static_cast<double>(residentBytes() - before) / static_cast<double>(lib.listBytes);
        pathsRatio = static_cast<double>(pathListBytes(index)) / static_cast<double>(lib.listBytes);
        entriesRatio = static_cast<double>(entryBytes(index)) / static_cast<double>(lib.listBytes);
        state.counters["entries"] = static_cast<double>(index.Entries.size());
    }

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            dsl::LibraryIndex index;
            dsl::loadIndexAtStartup(index, lib.root, fixedNow);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(s);
            seconds += s;
            benchmark::DoNotOptimize(index.Entries.data());
            state.PauseTiming();  // freeing the index is not part of the start
        }
        state.ResumeTiming();
    }
    const double budgetMs = paths >= 1000000 ? 500.0 : 60.0;
    state.counters["indexBytesRatio"] = pathsRatio + entriesRatio;
    state.counters["pathsRatio"] = pathsRatio;
    state.counters["entriesRatio"] = entriesRatio;
    state.counters["rssRatio"] = rssRatio;
    state.counters["budgetPct"] =
        seconds * 1000.0 / static_cast<double>(state.iterations()) / budgetMs * 100.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(paths));
}

constexpr std::string_view kChildOption = "--startup-child=";

// The child's part: one start-up in `root`, its time written to descriptor `fd`. Runs in a
// program started afresh (exec), so that its heap is new as in a real start; a mere fork would
// reuse the parent's heap pages, copying each on first write.
int runChild(const std::string& root, int fd)
{
    const auto start = std::chrono::steady_clock::now();
    auto* index = new dsl::LibraryIndex;
    double seconds = -1;
    try {
        dsl::loadIndexAtStartup(*index, root, fixedNow);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (...) {
    }
    const ssize_t written = ::write(fd, &seconds, sizeof seconds);
    ::_exit(written == sizeof seconds ? 0 : 1);  // the index is left to the exit, as at the end of a run
}

// One start-up in a new process; returns its time in seconds, or a negative value on failure.
double startInChild(const std::string& root)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    const std::string option = std::string(kChildOption) + root;
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const char* argv[] = {"bench_startup", option.c_str(), fd.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    double seconds = -1;
    if (pid < 0 || ::read(fds[0], &seconds, sizeof seconds) != sizeof seconds) {
        seconds = -1;
    }
    ::close(fds[0]);
    if (pid > 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return seconds;
}

void BM_StartupFreshProcess(benchmark::State& state)
{
    const auto paths = static_cast<std::size_t>(state.range(0));
    const Library& lib = library(paths);
    for (auto _ : state) {
        const double seconds = startInChild(lib.root);
        if (seconds < 0) {
            state.SkipWithError("the start-up in the child failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(paths));
}

void BM_ReadFilesOnly(benchmark::State& state)
{
    const auto paths = static_cast<std::size_t>(state.range(0));
    const Library& lib = library(paths);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t bytes = dsl::tryReadWholeFile(lib.root + "filelist.txt")->size();
        for (const std::string& p : lib.iniPaths) {
            bytes += dsl::tryReadWholeFile(p)->size();
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(paths));
}

void BM_TouchNewMemory(benchmark::State& state)
{
    constexpr std::size_t kBytes = std::size_t{256} << 20;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        auto* bytes = static_cast<volatile char*>(p);
        for (std::size_t i = 0; i < kBytes; i += page) {
            bytes[i] = 1;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::munmap(p, kBytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
                            * static_cast<std::int64_t>(kBytes));
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100000);
    if (dsl::bench::envSet("DSL_BENCH_FULL")) {
        b->Arg(1000000);
    }
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_StartupLoad)->Apply(sizes);
BENCHMARK(BM_StartupFreshProcess)->Apply(sizes);
BENCHMARK(BM_ReadFilesOnly)->Apply(sizes);
BENCHMARK(BM_TouchNewMemory)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]).substr(0, kChildOption.size()) == kChildOption) {
        return runChild(std::string(argv[1] + kChildOption.size()), std::atoi(argv[2]));
    }
    return dsl::bench::runBenchmarks(argc, argv);
}
