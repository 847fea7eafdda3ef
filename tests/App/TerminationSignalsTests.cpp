#include "App/TerminationSignals.h"

#include "TestSupport/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace vf {
namespace {

void countingHandler(int) {}

sighandler_t currentHandler(int number)
{
    struct sigaction action {};
    ::sigaction(number, nullptr, &action);
    return action.sa_handler;
}

// A signal arrives in the event loop; one the program was started ignoring stays ignored (a
// background job keeps ignoring Ctrl-C), and the earlier handlers return afterwards.
TEST(TerminationSignals, HandlesWhatWasNotIgnoredAndRestoresTheEarlierActions)
{
    ::signal(SIGUSR1, SIG_IGN);
    ::signal(SIGUSR2, &countingHandler);
    {
        TerminationSignals signals({SIGUSR1, SIGUSR2});
        QSignalSpy received(&signals, &TerminationSignals::received);
        EXPECT_EQ(currentHandler(SIGUSR1), SIG_IGN);
        ::raise(SIGUSR1);
        ::raise(SIGUSR2);
        // Both raises wrote to the pipe before they returned, and one activation reads it all.
        ASSERT_TRUE(test::waitUntil([&] { return received.count() >= 1; }));
        ASSERT_TRUE(test::drainQueued());
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received.front().front().toInt(), SIGUSR2);
    }
    EXPECT_EQ(currentHandler(SIGUSR1), SIG_IGN);
    EXPECT_EQ(currentHandler(SIGUSR2), &countingHandler);
    ::signal(SIGUSR1, SIG_DFL);
    ::signal(SIGUSR2, SIG_DFL);
}

} // namespace
} // namespace vf
