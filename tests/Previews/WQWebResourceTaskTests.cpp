/*
 * Checks how a WQWebResourceTask passes a reply on to its job: response first, then data, then
 * finish, with each call answered by whether it went through. A job that records its calls, and
 * can throw in a chosen one, shows what really arrived. Stopping, finishing, an exception or the
 * job's destruction ends the stream, and later calls are then refused without reaching the job.
 * Only the exception leaves a failure to read.
 */
#include "Previews/WQWebResourceTask.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vf {
namespace {

// Records the calls it gets; throws in the one named.
class RecordingJob final : public WebResourceJob {
public:
    std::vector<std::string> calls;
    std::string throwIn;
    void didReceiveResponse(const QByteArray& type) override { record("response " + type.toStdString()); }
    void didReceiveData(const QByteArray& data) override { record("data " + data.toStdString()); }
    void didFinish() override { record("finish"); }
    void didFailWithError(const QString& reason) override { record("fail " + reason.toStdString()); }

private:
    void record(const std::string& call)
    {
        // Recorded before the throw, so the call that fails is still in the list.
        calls.push_back(call);
        // Every string starts with the empty string, so without the second test a job with no
        // throwIn would throw in its first call.
        if (call.starts_with(throwIn) && !throwIn.empty())
            throw std::runtime_error("engine refused");
    }
};

using Calls = std::vector<std::string>;

TEST(WQWebResourceTask, RepliesGoOutInOrderAndOnlyOnce)
{
    struct Case {
        const char* name;
        // Returns just the answers under test; setup calls inside a case drop theirs.
        std::function<std::vector<bool>(WQWebResourceTask&)> steps;
        std::vector<bool> answers;
        Calls calls;
    };
    const std::vector<Case> cases = {
        {"in order", [](auto& t) { return std::vector{t.receiveResponse("text/html"), t.receiveData("a"), t.finish()}; },
         {true, true, true}, {"response text/html", "data a", "finish"}},
        {"data before the response", [](auto& t) { return std::vector{t.receiveData("a")}; }, {false}, {}},
        {"a second response", [](auto& t) { return std::vector{t.receiveResponse("a"), t.receiveResponse("b")}; },
         {true, false}, {"response a"}},
        {"finish after stop", [](auto& t) { t.receiveResponse("a"); t.stop(); return std::vector{t.finish()}; },
         {false}, {"response a"}},
        {"fail after stop", [](auto& t) { t.stop(); t.fail("gone"); return std::vector<bool>{}; }, {}, {}},
        {"nothing after finish", [](auto& t) { t.receiveResponse("a"); t.finish(); t.fail("late");
             return std::vector{t.receiveData("b"), t.finish()}; }, {false, false}, {"response a", "finish"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingJob job;
        WQWebResourceTask task(&job);
        // The steps run here, so the job's calls can be compared only after this line.
        EXPECT_EQ(c.steps(task), c.answers);
        EXPECT_EQ(job.calls, c.calls);
        EXPECT_FALSE(task.failure());
    }
}

TEST(WQWebResourceTask, AnExceptionEndsTheTaskWithAFailure)
{
    RecordingJob job;
    job.throwIn = "data";
    WQWebResourceTask task(&job);
    EXPECT_TRUE(task.receiveResponse("image/png"));
    EXPECT_FALSE(task.receiveData("x"));
    ASSERT_TRUE(task.failure());
    EXPECT_EQ(task.failure()->operation, QStringLiteral("resource data"));
    EXPECT_EQ(task.failure()->description, QStringLiteral("engine refused"));
    EXPECT_FALSE(task.receiveData("y"));
    EXPECT_FALSE(task.finish());
    task.fail("late");
    // The call that threw is the last one: neither the later data nor fail("late") is passed on.
    EXPECT_EQ(job.calls, (Calls{"response image/png", "data x"}));
}

TEST(WQWebResourceTask, AJobDestroyedMidStreamGetsNoFurtherCall)
{
    auto* job = new RecordingJob;
    WQWebResourceTask task(job);
    EXPECT_TRUE(task.receiveResponse("text/plain"));
    // The task keeps a pointer to this job, so the calls below must notice that it is gone rather
    // than use it.
    delete job;
    EXPECT_FALSE(task.receiveData("a"));
    EXPECT_FALSE(task.finish());
    task.fail("gone");
    // A vanished job is not an error: the calls are refused, but no failure is stored.
    EXPECT_FALSE(task.failure());
}

} // namespace
} // namespace vf
