// The search of one keystroke on generated libraries, the way the window runs it
// (Searcher::run: all three sources, copy-out included), and each source alone.
//
//   BM_FirstKeystroke/N/T   the first character of "lm317", "74hc595", "stm32f103", "ne555" and
//                           "bc547", each typed into an empty field; T threads (1, or 0 for one
//                           per CPU). Time per keystroke.
//   BM_Typing/N/T           the five texts typed one character at a time after an empty field;
//                           time per keystroke, and counters over all keystrokes:
//                             first_us   median of the first characters
//                             median_us  median of all keystrokes
//                             max_us     the slowest keystroke
//   BM_RankingSideBySide/N/T
//                           BM_Typing's keystrokes in both rankings, each keystroke run by a
//                           classic and a part-number Searcher in turn (which goes first
//                           alternates by round), so that both see the same machine; time per
//                           part-number keystroke, and counters:
//                             classic_first_us, part_first_us     medians of the first characters
//                             classic_median_us, part_median_us   medians of all keystrokes
//                             first_ratio, median_ratio           part-number / classic
//                             sum_ratio                           the same for the total time
//   BM_SavedEntry/N/T/K     what the window's thread spends on the search tables when an entry
//                           was saved: K = 0 an edited entry, K = 1 an added one with its INI
//                           path appended to the list, K = 2 a Refresh that changed 100 files
//                           (50 gone, 50 new), K = 3 a file the watch saw created in the middle
//                           of the list (removed again the next round), K = 4 an INI file the
//                           watch loaded again (its three records replaced by three at the end).
//                           Time of the notice (Searcher::entrySaved, listReplaced or
//                           libraryChanged), and counters:
//                             notice_us        median of the notice
//                             next_key_us      median of the first keystroke after it
//                             rebuilt_key_us   the same keystroke after the change without a
//                                              notice, which rebuilds the tables (as before)
//                           Run last: it changes the shared library (K = 1 adds entries).
//   BM_SearchEntries/N/L, BM_SearchFileNames/N/L, BM_SearchPaths/N/L
//                           the free functions (one thread, no kept state) for a query of L
//                           characters ("l", "lm", "lm3", "lm31"); items per second.
//
// N is the number of paths: 100 000 (20 000 entries) and, with DSL_BENCH_FULL=1, 1 000 000
// (200 000 entries). The budget of a keystroke is one frame: 16 ms, and the targets are 40 ms
// (one thread) / 15 ms (threads) for the first character at 10^6 paths and a median of 10 ms.
//
// With --write_library=FOLDER [--paths=N] the program only writes such a library (filelist.txt
// and the component INI files) for `datenblatt-cli --dir FOLDER bench`, and exits.

#include "corpus.h"
#include "index/library_index.h"
#include "index/library_watch.h"
#include "index/startup_load.h"
#include "run_benchmarks.h"
#include "search/search.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const std::vector<std::string> kTexts = {"lm317", "74hc595", "stm32f103", "ne555", "bc547"};

// A generated library on disk, started as the window starts it.
struct Library
{
    explicit Library(std::size_t paths)
    {
        dsl::bench::writeStartupLibrary(root,
                                        dsl::bench::generateCorpus(dsl::bench::startupLibraryOptions(paths)));
        dsl::loadIndexAtStartup(index, root, [] {
            return std::string("01.01.2026 12:00:00");
        });
    }

    dsl::bench::TempFolder folder{"dsl-bench-search"};
    const std::string& root = folder.path();
    dsl::LibraryIndex index;
};

Library& library(std::size_t paths)
{
    return dsl::bench::onePerSize<Library>(paths);
}

// One Searcher per library and thread count, prepared before timing as after the start-up.
dsl::Searcher& searcher(std::size_t paths, unsigned threads, dsl::Ranking ranking = dsl::Ranking::Classic)
{
    static std::map<std::tuple<std::size_t, unsigned, dsl::Ranking>, std::unique_ptr<dsl::Searcher>> made;
    auto& slot = made[{paths, threads, ranking}];
    if (!slot) {
        dsl::SearcherOptions options;
        options.threads = threads;
        slot = std::make_unique<dsl::Searcher>(library(paths).index, options);
        slot->setRanking(ranking);
        slot->prepare();
    }
    return *slot;
}

double microseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void BM_FirstKeystroke(benchmark::State& state)
{
    const auto paths = static_cast<std::size_t>(state.range(0));
    dsl::Searcher& s = searcher(paths, static_cast<unsigned>(state.range(1)));
    dsl::FoundList found;
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.run("", found);
        const std::string text = kTexts[i++ % kTexts.size()].substr(0, 1);
        state.ResumeTiming();
        s.run(text, found);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["threads"] = s.threads();
}

void BM_Typing(benchmark::State& state)
{
    const auto paths = static_cast<std::size_t>(state.range(0));
    dsl::Searcher& s = searcher(paths, static_cast<unsigned>(state.range(1)));
    dsl::FoundList found;
    std::vector<double> all;
    std::vector<double> first;
    for (auto _ : state) {
        double total = 0;
        for (const std::string& text : kTexts) {
            s.run("", found);
            for (std::size_t n = 1; n <= text.size(); ++n) {
                const std::string prefix = text.substr(0, n);
                const auto start = std::chrono::steady_clock::now();
                s.run(prefix, found);
                const double us = microseconds(std::chrono::steady_clock::now() - start);
                benchmark::DoNotOptimize(found.data());
                all.push_back(us);
                if (n == 1) {
                    first.push_back(us);
                }
                total += us;
            }
        }
        state.SetIterationTime(total / 1e6 / 31);  // reported per keystroke (31 per round)
    }
    state.counters["threads"] = s.threads();
    state.counters["first_us"] = dsl::bench::median(first);
    state.counters["median_us"] = dsl::bench::median(all);
    state.counters["max_us"] = *std::max_element(all.begin(), all.end());
}

void BM_RankingSideBySide(benchmark::State& state)
{
    const auto paths = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    std::array<dsl::Searcher*, 2> searchers = {&searcher(paths, threads, dsl::Ranking::Classic),
                                               &searcher(paths, threads, dsl::Ranking::PartNumber)};
    dsl::FoundList found;
    std::array<std::vector<double>, 2> all;
    std::array<std::vector<double>, 2> first;
    std::array<double, 2> sum = {0, 0};
    std::size_t round = 0;
    for (auto _ : state) {
        double total = 0;
        for (const std::string& text : kTexts) {
            for (dsl::Searcher* s : searchers) {
                s->run("", found);
            }
            for (std::size_t n = 1; n <= text.size(); ++n) {
                const std::string prefix = text.substr(0, n);
                for (std::size_t k = 0; k < 2; ++k) {
                    const std::size_t m = (k + round) % 2;
                    const auto start = std::chrono::steady_clock::now();
                    searchers[m]->run(prefix, found);
                    const double us = microseconds(std::chrono::steady_clock::now() - start);
                    benchmark::DoNotOptimize(found.data());
                    all[m].push_back(us);
                    if (n == 1) {
                        first[m].push_back(us);
                    }
                    sum[m] += us;
                    if (m == 1) {
                        total += us;
                    }
                }
            }
        }
        ++round;
        state.SetIterationTime(total / 1e6 / 31);
    }
    state.counters["threads"] = searchers[0]->threads();
    state.counters["classic_first_us"] = dsl::bench::median(first[0]);
    state.counters["part_first_us"] = dsl::bench::median(first[1]);
    state.counters["classic_median_us"] = dsl::bench::median(all[0]);
    state.counters["part_median_us"] = dsl::bench::median(all[1]);
    state.counters["first_ratio"] = dsl::bench::median(first[1]) / dsl::bench::median(first[0]);
    state.counters["median_ratio"] = dsl::bench::median(all[1]) / dsl::bench::median(all[0]);
    state.counters["sum_ratio"] = sum[1] / sum[0];
}

// A copy of `list` with 50 lines gone and 50 new ones, as a Refresh after a few files were
// removed and a few copied in (half of them into one new folder) finds it.
dsl::PathList withHundredChanges(const dsl::PathList& list)
{
    const std::size_t n = list.size();
    dsl::PathList out;
    const std::string folder = list.path(0).substr(0, list.path(0).rfind('/') + 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % (n / 50) == 7) {
            continue;  // gone
        }
        if (i % (n / 25) == 11) {
            out.push_back(folder + "neu" + std::to_string(i) + ".pdf");
        }
        if (i == n / 2) {
            for (int k = 0; k < 25; ++k) {
                out.push_back(folder + "kopiert/" + std::to_string(k) + ".pdf");
            }
        }
        out.push_back(list.path(i));
    }
    return out;
}

void BM_SavedEntry(benchmark::State& state)
{
    const auto paths = static_cast<std::size_t>(state.range(0));
    const auto kind = state.range(2);
    dsl::LibraryIndex& index = library(paths).index;
    dsl::SearcherOptions options;
    options.threads = static_cast<unsigned>(state.range(1));
    dsl::Searcher s(index, options);
    s.prepare();
    dsl::PathList other;
    if (kind == 2) {
        other = withHundredChanges(index.FileList);
    }
    const std::size_t middle = index.FileList.size() / 2;
    if (kind == 3) {
        const std::string near = index.FileList.path(middle);
        for (std::size_t i = 0; i < index.FileList.size(); ++i) {
            if (i == middle) {
                other.push_back(near.substr(0, near.rfind('/') + 1) + "000neu.pdf");
            }
            other.push_back(index.FileList.path(i));
        }
    }
    // What the watch tells the notice: the rows that changed.
    dsl::IndexRowChanges rows;
    std::vector<std::unique_ptr<dsl::TdbEintrag>> retired;
    dsl::FoundList found;
    std::vector<double> notices;
    std::vector<double> keys;
    std::vector<double> rebuilt;
    std::size_t round = 0;
    // One change of the index: an edit (undone the next round), an added entry, or a Refresh
    // between the two lists.
    auto change = [&]() -> const dsl::TdbEintrag* {
        ++round;
        if (kind == 0) {
            dsl::TdbEintrag& e = *index.Entries[((round + 1) / 2 * 7919) % index.Entries.size()];
            const std::string descr = e.Descr();
            const std::string mark = " geändert";
            e.setDescr(round % 2 == 1 ? descr + mark : descr.substr(0, descr.size() - mark.size()));
            index.touch();
            return &e;
        }
        if (kind == 1) {
            auto e = std::make_unique<dsl::TdbEintrag>();
            e->setBauteil("NEU" + std::to_string(round));
            e->setDescr("hinzugefügt");
            e->setInifile(index.AppDir + "neu" + std::to_string(round) + "_k.ini");
            index.FileList.push_back(e->Inifile());
            index.Entries.push_back(std::move(e));
            index.touch();
            return nullptr;
        }
        if (kind == 4) {
            rows = dsl::IndexRowChanges{true, index.changeCount, {}, {}};
            const std::size_t first = (round * 7919) % (index.Entries.size() - 3);
            for (std::size_t k = 0; k < 3; ++k) {
                rows.entriesGone.push_back(first + k);
                auto e = std::make_unique<dsl::TdbEintrag>(*index.Entries[first + k]);
                e->setDescr(e->Descr() + " neu geladen");
                retired.push_back(std::exchange(index.Entries[first + k], std::move(e)));
            }
            // The reloaded records go to the end, as applyLibraryChanges puts them.
            std::rotate(index.Entries.begin() + static_cast<std::ptrdiff_t>(first),
                        index.Entries.begin() + static_cast<std::ptrdiff_t>(first + 3),
                        index.Entries.end());
            index.touch();
            return nullptr;
        }
        rows = dsl::IndexRowChanges{true, index.changeCount, {}, {}};
        if (kind == 3) {
            // Created, then removed again.
            (index.FileList.size() < other.size() ? rows.list.added : rows.list.removed).push_back(middle);
        }
        index.FileList.swap(other);
        index.FileNames.rebuildFromList();
        index.touch();
        return nullptr;
    };
    for (auto _ : state) {
        const dsl::TdbEintrag* saved = change();
        const auto start = std::chrono::steady_clock::now();
        if (kind == 2) {
            s.listReplaced(other);
        } else if (kind >= 3) {
            s.libraryChanged(rows);
        } else {
            s.entrySaved(saved);
        }
        const double us = microseconds(std::chrono::steady_clock::now() - start);
        notices.push_back(us);
        state.SetIterationTime(us / 1e6);
        const std::string text = kTexts[round % kTexts.size()].substr(0, 1);
        s.run("", found);
        auto keyStart = std::chrono::steady_clock::now();
        s.run(text, found);
        keys.push_back(microseconds(std::chrono::steady_clock::now() - keyStart));
        // The same change without a notice: the keystroke rebuilds the tables.
        if (round % 4 == 0) {
            change();
            s.run("", found);
            keyStart = std::chrono::steady_clock::now();
            s.run(text, found);
            rebuilt.push_back(microseconds(std::chrono::steady_clock::now() - keyStart));
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["threads"] = s.threads();
    state.counters["notice_us"] = dsl::bench::median(notices);
    state.counters["next_key_us"] = dsl::bench::median(keys);
    state.counters["rebuilt_key_us"] = rebuilt.empty() ? 0.0 : dsl::bench::median(rebuilt);
}

template <class Search>
void runSource(benchmark::State& state, Search search, bool perPath)
{
    const auto paths = static_cast<std::size_t>(state.range(0));
    const dsl::LibraryIndex& index = library(paths).index;
    const std::string text = std::string("lm31").substr(0, static_cast<std::size_t>(state.range(1)));
    dsl::FoundList found;
    for (auto _ : state) {
        found.clear();
        search(text, index, found);
        benchmark::DoNotOptimize(found.data());
    }
    const std::size_t items = perPath ? index.FileList.size() : index.Entries.size();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
}

void BM_SearchEntries(benchmark::State& state)
{
    runSource(state, dsl::SearchEntries, /*perPath=*/false);
}

void BM_SearchFileNames(benchmark::State& state)
{
    runSource(state, dsl::SearchFileNames, /*perPath=*/true);
}

void BM_SearchPaths(benchmark::State& state)
{
    runSource(
        state,
        [](const std::string& text, const dsl::LibraryIndex& index, dsl::FoundList& found) {
            dsl::SearchPaths(text, index.FileList, index, found);
        },
        /*perPath=*/true);
}

std::vector<std::int64_t> sizes()
{
    std::vector<std::int64_t> out = {100000};
    if (dsl::bench::envSet("DSL_BENCH_FULL")) {
        out.push_back(1000000);
    }
    return out;
}

void registerAll()
{
    for (const std::int64_t n : sizes()) {
        for (const std::int64_t threads : {1, 0}) {
            benchmark::RegisterBenchmark("BM_FirstKeystroke", BM_FirstKeystroke)
                ->Args({n, threads})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_Typing", BM_Typing)
                ->Args({n, threads})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_RankingSideBySide", BM_RankingSideBySide)
                ->Args({n, threads})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        for (const std::int64_t length : {1, 2, 3, 4}) {
            benchmark::RegisterBenchmark("BM_SearchEntries", BM_SearchEntries)
                ->Args({n, length})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_SearchFileNames", BM_SearchFileNames)
                ->Args({n, length})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_SearchPaths", BM_SearchPaths)
                ->Args({n, length})
                ->Unit(benchmark::kMillisecond);
        }
    }
    // Last: these change the libraries the others search.
    for (const std::int64_t n : sizes()) {
        for (const std::int64_t threads : {1, 0}) {
            for (const std::int64_t kind : {0, 1, 2, 3, 4}) {
                // A fixed count: every fourth round rebuilds the tables, which the notices'
                // microseconds would otherwise repeat thousands of times.
                benchmark::RegisterBenchmark("BM_SavedEntry", BM_SavedEntry)
                    ->Args({n, threads, kind})
                    ->Iterations(40)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// --write_library=FOLDER [--paths=N]: writes a library for the command-line benchmark.
bool writeLibraryIfAsked(int argc, char** argv, int& status)
{
    std::string folder;
    std::size_t paths = 1000000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--write_library=", 0) == 0) {
            folder = a.substr(std::strlen("--write_library="));
        } else if (a.rfind("--paths=", 0) == 0) {
            paths = std::stoul(a.substr(std::strlen("--paths=")));
        }
    }
    if (folder.empty()) {
        return false;
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    std::filesystem::create_directories(folder);
    dsl::bench::writeStartupLibrary(folder,
                                    dsl::bench::generateCorpus(dsl::bench::startupLibraryOptions(paths)));
    std::cout << "wrote " << paths << " paths below " << folder << '\n';
    status = 0;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int status = 0;
    if (writeLibraryIfAsked(argc, argv, status)) {
        return status;
    }
    registerAll();
    return dsl::bench::runBenchmarks(argc, argv);
}
