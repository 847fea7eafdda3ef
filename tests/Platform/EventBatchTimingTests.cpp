/*
 * Replays short histories of events against EventBatchTiming and compares the time at which the
 * batch falls due. Times are computed rather than waited for, so no case sleeps or depends on the
 * machine's speed. Each case feeds its steps in order, checking before a step that the batch is
 * not yet due, and then tests the final due time on both sides.
 */
#include "Platform/EventBatchTiming.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vf;
using namespace std::chrono_literals;

namespace {

enum class Step { event, hurry, reset };

struct TimedStep {
    int at;   // milliseconds
    Step step;
};

// Both ends are included when the step lands on them: 0 to 120 by 10 ends at 120, which makes 170
// with the gap, while 0 to 1000 by 30 ends at 990. The step must be above zero or the loop would
// not advance.
std::vector<TimedStep> everyFrom(int from, int to, int every)
{
    std::vector<TimedStep> steps;
    for (int at = from; at <= to; at += every)
        steps.push_back({at, Step::event});
    return steps;
}

// Appends without sorting, so the parts must be given in time order.
std::vector<TimedStep> operator+(std::vector<TimedStep> first, const std::vector<TimedStep>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

} // namespace

// Latency 400 ms and a 50 ms quiet gap unless a case says otherwise.
TEST(EventBatchTiming, ABatchGoesAfterAPauseOrAtTheLatencyWhicheverIsFirst)
{
    struct Case {
        std::string name;
        std::vector<TimedStep> steps;
        std::optional<int> due;   // milliseconds; none: nothing is held
        int latency = 400;
    };
    // In the hand-over case the reset at 400 drops the first stream. The next event is at 410, and
    // events 30 ms apart never leave a 50 ms gap, so the latency decides: 410 + 400 = 810.
    const std::vector<Case> cases = {
        {"nothing held", {}, std::nullopt},
        {"a lone event goes after the quiet gap", {{0, Step::event}}, 50},
        {"a short burst goes a gap after its last event", everyFrom(0, 120, 10), 170},
        {"a steady stream goes at the latency", everyFrom(0, 1000, 30), 400},
        {"a pause just under the gap keeps the batch", {{0, Step::event}, {49, Step::event}}, 99},
        {"lost events go at once", {{0, Step::event}, {10, Step::event}, {20, Step::hurry}}, 20},
        {"lost events in a steady stream still go at once", everyFrom(0, 100, 10) + std::vector<TimedStep>{{105, Step::hurry}}
                                                                + everyFrom(110, 300, 10), 105},
        {"the end of a history alone goes at once", {{7, Step::hurry}}, 7},
        {"a latency under the gap wins", {{0, Step::event}}, 20, 20},
        {"after a hand-over the latency counts from the next event",
         everyFrom(0, 390, 30) + std::vector<TimedStep>{{400, Step::reset}} + everyFrom(410, 1500, 30), 810},
        {"a hand-over with nothing after holds nothing", {{0, Step::event}, {50, Step::reset}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto zero = EventBatchTiming::Clock::time_point() + 1h;
        EventBatchTiming timing(std::chrono::milliseconds(c.latency));
        for (const TimedStep& step : c.steps) {
            const auto at = zero + std::chrono::milliseconds(step.at);
            // Nothing in these cases is handed over early: the rule holds until its time.
            if (c.due && step.at < *c.due && step.step != Step::reset) {
                EXPECT_FALSE(timing.isDue(at)) << c.name << " at " << step.at;
            }
            switch (step.step) {
            case Step::event: timing.noteEvent(at); break;
            case Step::hurry: timing.hurry(at); break;
            case Step::reset: timing.reset(); break;
            }
        }
        if (!c.due) {
            EXPECT_FALSE(timing.dueAt().has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(timing.dueAt().has_value()) << c.name;
        // Steps later than the due time have been fed in as well, so this also shows that they do
        // not move it: the steady stream runs on to 990 and is still due at 400.
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*timing.dueAt() - zero).count(), *c.due) << c.name;
        EXPECT_FALSE(timing.isDue(*timing.dueAt() - 1ms)) << c.name;
        EXPECT_TRUE(timing.isDue(*timing.dueAt())) << c.name;
    }
}
