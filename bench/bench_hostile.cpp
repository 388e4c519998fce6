// Inputs made to hurt: what they cost, so that a quadratic or exponential path shows at once.
//
//   BM_RepeatedSectionNames/N   IniMemory over a component INI file of N sections whose names
//                               hold umlauts, every name twice ("[Ärger17]" and "[ärger17]"),
//                               in the German collation; time per file.
//
// N is 40 000, the file that took 31 s when each name was compared with all before it.

#include "platform/collate.h"
#include "platform/ini_memory.h"
#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

BENCHMARK(BM_RepeatedSectionNames)->Arg(40000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return dsl::bench::runBenchmarks(argc, argv);
}
