#include "Platform/ChildProcess.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace vf {
namespace {

std::string readAll(int descriptor)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(got));
    return text;
}

struct Pipe {
    FileDescriptor read, write;
    Pipe()
    {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read = FileDescriptor(ends[0]);
        write = FileDescriptor(ends[1]);
    }
};

// A process that is gone or a zombie nobody reaped yet no longer runs.
bool runs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return stat >> pidText >> name >> state && state != "Z";
}

// The child sees exactly the descriptors and the environment it is given, placed even when a
// source already has the number of another target.
TEST(ChildProcess, SeesExactlyItsDescriptorsAndEnvironment)
{
    test::TempTree tree;
    ::setenv("VF_CHILD_PROCESS_LEAK", "leaked", 1);
    const FileDescriptor file(::open(tree.file("data", "from descriptor 3").c_str(), O_RDONLY | O_CLOEXEC));
    Pipe output;
    ChildProcess child("/bin/sh",
                       {"-c", "echo \"[$VF_CHILD_PROCESS_LEAK][$LC_ALL]\"; cat <&3; echo; ls /proc/self/fd | sort -n | tr '\\n' ' '"},
                       std::vector<std::string> {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"},
                       {-1, output.write.get(), output.write.get(), file.get()});
    output.write.reset();
    const std::string text = readAll(output.read.get());
    EXPECT_EQ(child.waitForExit(), 0);
    ::unsetenv("VF_CHILD_PROCESS_LEAK");
    // ls opens one descriptor of its own for /proc/self/fd
    EXPECT_EQ(text, "[][C.UTF-8]\nfrom descriptor 3\n0 1 2 3 4 ") << text;
}

TEST(ChildProcess, ANulInAnArgumentOrTheEnvironmentIsRefused)
{
    for (const auto& [arguments, environment] :
         {std::pair<std::vector<std::string>, std::vector<std::string>> {{std::string("a\0b", 3)}, {}},
          {{"x"}, {std::string("A=1\0B=2", 7)}}}) {
        try {
            ChildProcess child("/bin/true", arguments, environment, {-1, -1, -1});
            ADD_FAILURE() << "started";
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code, EINVAL);
        }
    }
}

// Both ways of starting enter the given folder, byte named, and refuse one that cannot be entered.
TEST(ChildProcess, StartsInItsWorkingDirectory)
{
    test::TempTree tree;
    const std::string folder = tree.folder("work \xFF");
    for (const ChildProcess::Lifetime lifetime : {ChildProcess::Lifetime::own, ChildProcess::Lifetime::endsWithStarter}) {
        Pipe output;
        ChildProcess child("/bin/sh", {"-c", "pwd -P"}, std::vector<std::string> {}, {-1, output.write.get(), -1},
                           lifetime, folder);
        output.write.reset();
        EXPECT_EQ(readAll(output.read.get()), folder + "\n");
        EXPECT_EQ(child.waitForExit(), 0);
        try {
            ChildProcess missing("/bin/true", {}, std::vector<std::string> {}, {-1, -1, -1}, lifetime, tree.path("gone"));
            missing.waitForExit();
            ADD_FAILURE() << "started in a missing folder";
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code, ENOENT);
        }
    }
}

// The group signal also ends what the child started, and reaches nothing once the child is reaped.
TEST(ChildProcess, TheGroupSignalEndsWhatTheChildStarted)
{
    Pipe output;
    ChildProcess child("/bin/sh", {"-c", "sleep 30 & echo $!; wait"}, std::vector<std::string> {},
                       {-1, output.write.get(), -1});
    output.write.reset();
    std::string line;
    char c;
    while (::read(output.read.get(), &c, 1) == 1 && c != '\n')
        line.push_back(c);
    const pid_t sleeper = pid_t(std::atoi(line.c_str()));
    ASSERT_GT(sleeper, 1) << line;
    EXPECT_TRUE(runs(sleeper));
    EXPECT_TRUE(child.signalGroup(SIGTERM));
    EXPECT_EQ(child.waitForExit(), SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return !runs(sleeper); }, std::chrono::seconds(10)));
    EXPECT_FALSE(runs(sleeper));
    EXPECT_FALSE(child.signalGroup(SIGTERM));
}

} // namespace
} // namespace vf
