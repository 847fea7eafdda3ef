#pragma once

#include <gtest/gtest.h>

#include <cstdio>

namespace vf::test {

// CTest runs a suite per process and marks an entry skipped on this line, so a suite whose
// tests all skipped (no root, no FUSE) is told apart from one that ran; gtest's own "[  SKIPPED ]"
// lines cannot serve, since they also appear beside a failure.
inline void reportWholeRunSkipped()
{
    const auto& run = *::testing::UnitTest::GetInstance();
    if (run.Passed() && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        std::printf("[ ALL SKIPPED ] every test of this run was skipped\n");
}

} // namespace vf::test
