#pragma once

// The part of main() that the benchmark programs with a main of their own share.

#include <benchmark/benchmark.h>

namespace dsl::bench {

inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace dsl::bench
