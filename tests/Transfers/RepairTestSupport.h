#pragma once

#include "Platform/URL.h"
#include "Transfers/StepHookTest.h"
#include "Transfers/TransferEngine+Repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <sys/stat.h>

// What the repair and retry tests share: a hook into the repair's walk, and looks at modes and
// at the descriptors the process holds.
namespace vf::test {

// Installs the repair hook for one test and takes it away afterwards.
class RepairHookTest : public StepHookTest<&TransferEngine::Testing::setRepairHook> {};

// What the repair hook does in the current test.
inline std::function<void(const std::string& point, const URL& target)>& onRepairStep()
{
    return RepairHookTest::onStep();
}

inline mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

// Open descriptors of this process that lead into `folder` (or are it), by what they lead to.
inline std::multiset<std::string> descriptorsInto(const std::string& folder)
{
    std::multiset<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && (target == folder || target.starts_with(folder + "/")))
            found.insert(target);
    }
    return found;
}

} // namespace vf::test
