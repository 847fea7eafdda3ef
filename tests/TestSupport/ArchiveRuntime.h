#pragma once

#include "TestSupport/RunQuietly.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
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

    // The workers the service at `socket` started and has not reaped yet (none when it does
    // not run); its reader zygote is not one of them, the readers it forked are.
    static std::vector<pid_t> serviceChildren(const std::string& socket)
    {
        std::vector<pid_t> children;
        for (pid_t child : allChildren(socket)) {
            if (!isZygote(child))
                children.push_back(child);
        }
        return children;
    }

    // The service's reader zygote once it is ready, 0 when it has none (yet).
    static pid_t serviceZygote(const std::string& socket)
    {
        for (pid_t child : allChildren(socket)) {
            if (procFile(child, "comm") == "vf-text-zygote\n")
                return child;
        }
        return 0;
    }

    // Ends the service's zygote (it starts one per life) and waits until the service reaped it:
    // the service starts workers from then on. False when it had none or it stays.
    static bool endZygote(const std::string& socket)
    {
        const pid_t zygote = serviceZygote(socket);
        if (zygote <= 0 || ::kill(zygote, SIGKILL) != 0)
            return false;
        for (int i = 0; i < 1000; ++i) {
            if (serviceZygote(socket) == 0)
                return true;
            ::usleep(10'000);
        }
        return false;
    }

private:
    static std::vector<pid_t> allChildren(const std::string& socket)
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

    // The zygote (readers forked from it share its command line, but not its name).
    static bool isZygote(pid_t pid)
    {
        const std::string arguments = procFile(pid, "cmdline");
        return arguments.find("--zygote") != std::string::npos && procFile(pid, "comm") != "vf-text-reader\n";
    }

    // A file of a process that may end while it is read (the stream library throws then).
    static std::string procFile(pid_t pid, const char* name)
    {
        const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        std::string content(4096, '\0');
        const ssize_t got = ::read(fd, content.data(), content.size());
        ::close(fd);
        content.resize(std::size_t(std::max<ssize_t>(got, 0)));
        return content;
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
