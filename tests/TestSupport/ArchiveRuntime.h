#pragma once

#include "TestSupport/RunQuietly.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vf::test {

// A private runtime folder for the archive service that tests start on demand, and the stop of
// that service when the tests are over (it would otherwise wait out its idle time).
class ArchiveRuntime {
public:
    ArchiveRuntime() = default;
    ~ArchiveRuntime() { stopService(m_tree.root() + "/vellfiles/archive-service"); }

    const std::string& root() const noexcept { return m_tree.root(); }

    // Stops the service whose place is `socket` (its pid is in the lock file beside it), when
    // that process still is the service.
    static void stopService(const std::string& socket)
    {
        std::ifstream lock(socket + ".lock");
        long pid = 0;
        if (!(lock >> pid) || pid <= 1)
            return;
        std::ifstream command("/proc/" + std::to_string(pid) + "/cmdline");
        std::string program;
        if (std::getline(command, program, '\0') && program.ends_with("vellfiles-archive-service"))
            ::kill(pid_t(pid), SIGTERM);
    }

    // The processes the service at `socket` started and has not reaped yet (none when it does
    // not run).
    static std::vector<pid_t> serviceChildren(const std::string& socket)
    {
        std::ifstream lock(socket + ".lock");
        long pid = 0;
        std::vector<pid_t> children;
        if (!(lock >> pid) || pid <= 1)
            return children;
        std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        for (long child = 0; list >> child;)
            children.push_back(pid_t(child));
        return children;
    }

private:
    TempTree m_tree;
    ScopedVariable m_runtime{"XDG_RUNTIME_DIR", m_tree.root()};
};

// The runtime folder for all tests of one program.
class ArchiveRuntimeEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { m_runtime = std::make_unique<ArchiveRuntime>(); }
    void TearDown() override { m_runtime.reset(); }

private:
    std::unique_ptr<ArchiveRuntime> m_runtime;
};

// Runs a shell command line made by the test itself (fixed tools, test folders).
inline bool shell(const std::string& script)
{
    return runQuietly({"/bin/sh", "-c", script});
}

} // namespace vf::test
