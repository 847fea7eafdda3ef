/*
 * Measures artifacts in parallel and gathers the sums on the thread that asked. measure moves the
 * list into a shared Measuring and starts one thread for each unmeasured artifact, which runs
 * walkAll and posts its Sum home. There apply stores the sum and counts down, and the last one
 * answers the one-shot that the coroutine waits on. Each closure holds the shared state, so it
 * outlives the last walk.
 */
#include "Dev/ProjectMeasure.h"

#include "Platform/CancelFlag.h"
#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"
#include "Support/OwnThread.h"
#include "Support/Saturating.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace vf::ProjectDetector {

namespace {

struct Sum {
    std::size_t index = 0;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
};

// Shared by the walking threads and the caller; results are applied on the caller's thread only.
struct Measuring {
    std::vector<ProjectArtifact> artifacts;
    // Walks that have not reported yet. A plain number is enough because only apply changes it
    // once the walks run.
    std::size_t remaining = 0;
    CancelFlag flag;
    std::shared_ptr<OneShot<bool>> finished = std::make_shared<OneShot<bool>>();

    void apply(const Sum& sum)
    {
        // A cancelled walk loses its sum but still counts down. With three walks and a cancel
        // after the first, the other two take the count from 2 to 0, so the waiting coroutine is
        // resumed.
        if (!flag.isSet()) {
            artifacts[sum.index].bytes = sum.bytes;
            artifacts[sum.index].files = sum.files;
        }
        if (--remaining == 0)
            finished->answer(true);
    }
};

// The flag is not tested between folders; it reaches each walk as a predicate.
Sum walkAll(std::size_t index, const std::vector<URL>& urls, const FolderSizer::Reader& walk, const CancelFlag& flag)
{
    Sum sum {index, 0, 0};
    const FolderSizer::IsCancelled isCancelled = [&flag] { return flag.isSet(); };
    for (const URL& url : urls) {
        // A folder that was not measured (cancelled, or could not be opened) adds nothing.
        if (const auto size = walk(url.path(), isCancelled)) {
            // Saturating, so a huge total stops at the limit instead of overflowing a signed
            // integer.
            sum.bytes = saturatingAdd(sum.bytes, size->bytes);
            sum.files = saturatingAdd(sum.files, size->files);
        }
    }
    return sum;
}

} // namespace

QCoro::Task<std::vector<ProjectArtifact>> measure(std::vector<ProjectArtifact> artifacts, CancelToken cancel,
                                                  FolderSizer::Reader walk)
{
    std::vector<std::size_t> unmeasured;
    for (std::size_t index = 0; index < artifacts.size(); ++index) {
        if (!artifacts[index].bytes)
            unmeasured.push_back(index);
    }
    // With nothing to walk no apply would run, and the wait below would never be answered.
    if (unmeasured.empty())
        co_return artifacts;
    if (!walk)
        walk = &FolderSizer::measure;

    auto state = std::make_shared<Measuring>();
    state->artifacts = std::move(artifacts);
    state->remaining = unmeasured.size();
    const auto registration = cancel.onCancel([state] { state->flag.set(); });
    // Taken before the wait, while still on the caller's thread.
    const ResumeContext home = ResumeContext::current();
    auto begin = [state, home, walk = std::move(walk), unmeasured = std::move(unmeasured)] {
        for (const std::size_t index : unmeasured) {
            // The URLs are copied, so a walking thread never reads the list that apply writes to.
            auto body = [state, home, walk, index, urls = state->artifacts[index].urls] {
                const Sum sum = walkAll(index, urls, walk, state->flag);
                home.post([state, sum] { state->apply(sum); });
            };
            OwnThread::start(std::move(body));
        }
    };
    co_await OneShot<bool>::wait(state->finished, std::move(begin));
    co_return std::move(state->artifacts);
}

} // namespace vf::ProjectDetector
