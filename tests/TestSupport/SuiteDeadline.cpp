#include "TestSupport/SuiteDeadline.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vf::test {

namespace {

using Clock = std::chrono::steady_clock;

// VF_TEST_TIMEOUT: the seconds of one CTest entry, from the build's configuration.
constexpr std::chrono::seconds entryTime {VF_TEST_TIMEOUT};

// The start of the running suite, in the clock's ticks; zero before the first. Peers may be
// awaited on other threads than the one running the tests.
std::atomic<Clock::rep> g_suiteStart {0};

class SuiteStarts final : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite&) override
    {
        g_suiteStart.store(Clock::now().time_since_epoch().count());
    }
};

} // namespace

std::chrono::steady_clock::time_point suiteDeadline()
{
    const Clock::rep start = g_suiteStart.load();
    const Clock::time_point from = start != 0 ? Clock::time_point(Clock::duration(start)) : Clock::now();
    return from + std::chrono::duration_cast<Clock::duration>(entryTime * 4 / 5);
}

std::chrono::milliseconds suiteTimeLeft()
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(suiteDeadline() - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

void watchSuiteStarts()
{
    // The listener list owns and deletes it.
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteStarts);
}

} // namespace vf::test
