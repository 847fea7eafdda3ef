#pragma once

#include "Platform/URL.h"
#include "Transfers/TransferEngine+Perform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vf::test {

// A fixture that installs one of the engine's step hooks for a test and takes it away
// afterwards; onStep() is what the hook does in the current test.
template <void (*Install)(TransferEngine::Testing::StepHook)>
class StepHookTest : public ::testing::Test {
public:
    static std::function<void(const std::string& point, const URL& target)>& onStep()
    {
        static std::function<void(const std::string&, const URL&)> action;
        return action;
    }

protected:
    void SetUp() override { Install(&hook); }
    void TearDown() override
    {
        Install(nullptr);
        onStep() = nullptr;
    }

private:
    static void hook(const char* point, const URL& target)
    {
        if (onStep())
            onStep()(point, target);
    }
};

} // namespace vf::test
