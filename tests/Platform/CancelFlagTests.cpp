/*
 * Checks that a flag set on one thread reads as set on another, stays set, and runs a registered
 * cancel handler a single time.
 */
#include "Platform/CancelFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vf;

TEST(CancelFlag, SetOnOneThreadReadsSetOnEveryOtherAndStaysSet)
{
    CancelFlag flag;
    EXPECT_FALSE(flag.isSet());
    std::atomic<int> handlerRuns = 0;
    const auto registration = flag.token().onCancel([&handlerRuns] { ++handlerRuns; });

    std::thread setter([&flag] { flag.set(); });
    setter.join();
    bool seenElsewhere = false;
    std::thread reader([&flag, &seenElsewhere] { seenElsewhere = flag.isSet(); });
    reader.join();

    EXPECT_TRUE(flag.isSet());
    EXPECT_TRUE(seenElsewhere);
    // A second set must change nothing, so the handler count below stays at 1.
    flag.set();
    EXPECT_TRUE(flag.isSet());
    EXPECT_TRUE(flag.token().isCancelled());
    EXPECT_EQ(handlerRuns.load(), 1);
}
