#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

// The main of a benchmark whose figures are for comparing its cases with each other: no goal is
// set for them, and the output says so.
inline int runBenchmarksWithoutGoal(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("goal: none stated\n");
    return 0;
}
