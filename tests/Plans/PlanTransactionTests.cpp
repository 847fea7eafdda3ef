#include "Plans/PlanExecutor.h"

#include <gtest/gtest.h>

namespace vf::test {
namespace {

TEST(PlanActionNameTest, NamesAPlanByTheKindsOfItsEnabledSteps)
{
    auto step = [](PlanStep::Kind kind, bool enabled = true) {
        PlanStep made;
        made.kind = kind;
        made.isEnabled = enabled;
        return made;
    };
    using K = PlanStep::Kind;
    const struct {
        std::vector<PlanStep> steps;
        const char* name;
    } cases[] = {
        {{step(K::rename), step(K::rename)}, "AI Rename"},
        {{step(K::trash)}, "AI Move to Trash"},
        {{step(K::createFolder), step(K::move), step(K::move)}, "AI Organize"},
        {{step(K::move)}, "AI Move"},
        {{step(K::move), step(K::createFolder, false)}, "AI Move"},
        {{step(K::rename), step(K::rename), step(K::move)}, "AI Changes"},
        {{step(K::rename), step(K::trash, false)}, "AI Rename"},
        {{step(K::createFolder)}, "AI Changes"},
        {{step(K::rename, false)}, "AI Changes"},
        {{}, "AI Changes"},
    };
    for (const auto& c : cases) {
        Plan plan;
        plan.steps = c.steps;
        EXPECT_EQ(PlanExecutor::actionName(plan), QString::fromUtf8(c.name)) << c.name << " of " << c.steps.size();
    }
}

} // namespace
} // namespace vf::test
