#include "WorkerSandbox/WorkerSandbox.h"

#include "TestSupport/ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vf {
namespace {

using Finished = test::ProgramRun;
using test::runProgram;

TEST(WorkerSandbox, AConfinedWorkerCanDoOnlyItsWork)
{
    const std::string expected = "nnp=1 seccomp=2 open=fails socket=fails fork=fails exec=fails kill=fails "
                                 "thread=works nofile=32/32 core=0/0 fsize=0/0 cpu=1/2 overcpu=1\n";
    // Started as a program, and made by fork as the text zygote makes its readers.
    std::vector<std::vector<std::string>> commands = {{VF_SANDBOX_PROBE}, {VF_SANDBOX_PROBE, "--forked", "1"}};
    if (::geteuid() == 0) {
        commands.push_back({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VF_SANDBOX_PROBE});
        commands.push_back({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VF_SANDBOX_PROBE,
                            "--forked", "1"});
    }
    for (auto& command : commands) {
        SCOPED_TRACE(command.front() + " " + command.back());
        const Finished probe = runProgram(command);
        if (probe.status == 126 || probe.status == 127)
            GTEST_SKIP() << "the probe cannot be run as another user here";
        EXPECT_EQ(probe.status, 0);
        EXPECT_EQ(probe.output, expected);
    }
}

// Only the two options that read the confinement pass; every other one, at the edges of those
// two and with their numbers in the high bits, is refused rather than run or killed for.
TEST(WorkerSandbox, AConfinedWorkerMayOnlyReadItsConfinementThroughPrctl)
{
    const Finished probe = runProgram({VF_SANDBOX_PROBE, "--prctl", "1"});
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "prctl 0=EPERM 20=EPERM 21=2 22=EPERM 23=EPERM 24=EPERM 31=EPERM 32=EPERM 35=EPERM "
                            "36=EPERM 37=EPERM 38=EPERM 39=1 40=EPERM 80=EPERM 81=EPERM 4294967317=EPERM "
                            "4294967335=EPERM 18446744073709551615=EPERM\n");
}

// A hijacked worker must not end the user's other programs (the file manager among them).
TEST(WorkerSandbox, AConfinedWorkerSignalsOnlyItsOwnThreads)
{
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        for (;;)
            ::pause();
    }
    std::vector<std::vector<std::string>> commands = {
        {VF_SANDBOX_PROBE, "--target", std::to_string(other)},
        {VF_NO_LANDLOCK_LAUNCHER, VF_SANDBOX_PROBE, "--target", std::to_string(other)}};
    if (::geteuid() == 0) {
        commands.push_back({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VF_SANDBOX_PROBE,
                            "--target", std::to_string(other)});
        commands.push_back({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VF_NO_LANDLOCK_LAUNCHER,
                            VF_SANDBOX_PROBE, "--target", std::to_string(other)});
    }
    for (auto& command : commands) {
        SCOPED_TRACE(command.front());
        const Finished probe = runProgram(command);
        if (probe.status == 126 || probe.status == 127)
            continue;   // no other user here
        EXPECT_EQ(probe.status, 0);
        EXPECT_NE(probe.output.find(" tgkill-other=EPERM tkill-other=EPERM tgkill-own=works "), std::string::npos)
            << probe.output;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the other process was ended";
    ::kill(other, SIGKILL);
    ::waitpid(other, &status, 0);
}

// Without Landlock's signal scope (below its sixth version, or no Landlock at all) only the
// system-call filter stands between a hijacked worker and the kernel signalling another process
// for it: no owner, signal number, O_ASYNC, lease or folder watch is set on a descriptor, and the
// flags and copies the workers use still work on their own pipes.
TEST(WorkerSandbox, AConfinedWorkerCannotHaveTheKernelSignalAnotherProcess)
{
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        for (;;)
            ::pause();
    }
    const std::string target = std::to_string(other);
    std::vector<std::vector<std::string>> commands = {{VF_SANDBOX_PROBE, "--fcntl-target", target},
                                                      {VF_NO_LANDLOCK_LAUNCHER, VF_SANDBOX_PROBE, "--fcntl-target", target}};
    if (::geteuid() == 0)
        commands.push_back({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VF_NO_LANDLOCK_LAUNCHER,
                            VF_SANDBOX_PROBE, "--fcntl-target", target});
    // More than the pipe holds: it is written while the probe reads, each write a new event.
    const std::string input(256 * 1024, 'x');
    for (auto& command : commands) {
        SCOPED_TRACE(command.front() + " " + command[1]);
        const Finished probe = runProgram(command, input);
        if (probe.status == 126 || probe.status == 127)
            continue;   // no other user here
        EXPECT_EQ(probe.status, 0);
        EXPECT_EQ(probe.output, "fcntl getfl=works nonblock=works restore=works setown=EPERM setown-ex=EPERM "
                                "setown-high=EPERM setsig=EPERM async=EPERM lease=EPERM notify=EPERM getfd=works "
                                "setfd=works pipe-size=works dupfd-cloexec=works read=262144\n");
    }
    int status = 0;
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the other process was ended";
    ::kill(other, SIGKILL);
    ::waitpid(other, &status, 0);
}

// The confinement binds the thread that asks for it; one started before would stay free.
TEST(WorkerSandbox, AWorkerWithAnEarlierThreadRefusesToStart)
{
    // Made by fork too: only what was there as the process was made is set aside.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{VF_SANDBOX_PROBE, "--threads-first", "1"},
          std::vector<std::string>{VF_SANDBOX_PROBE, "--forked", "1", "--threads-first", "1"}}) {
        SCOPED_TRACE(command[1]);
        const Finished refused = runProgram(command);
        EXPECT_EQ(refused.status, 47);
        EXPECT_EQ(refused.output, "");
    }
}

TEST(WorkerSandbox, CpuTimeIsRoundedUpToWholeSeconds)
{
    EXPECT_EQ(WorkerSandbox::cpuSeconds(1), 1u);
    EXPECT_EQ(WorkerSandbox::cpuSeconds(1'000'000), 1u);
    EXPECT_EQ(WorkerSandbox::cpuSeconds(1'000'001), 2u);
    const Finished unlimited = runProgram({VF_SANDBOX_PROBE, "--cpu-limit", std::to_string(WorkerSandbox::unlimited)});
    EXPECT_NE(unlimited.output.find(" cpu=inf/inf overcpu=0"), std::string::npos) << unlimited.output;
    const Finished two = runProgram({VF_SANDBOX_PROBE, "--cpu-limit", "1000001"});
    EXPECT_NE(two.output.find(" cpu=2/3 "), std::string::npos) << two.output;
}

TEST(WorkerSandbox, AWorkerThatCannotBeConfinedRefusesBeforeReadingInput)
{
    for (const char* program : {VF_SANDBOX_PROBE, VF_ARCHIVE_WORKER}) {
        const Finished refused = runProgram({VF_REFUSING_LAUNCHER, program});
        EXPECT_EQ(refused.status, 47) << program;
        EXPECT_EQ(refused.output, "");
    }
}

TEST(WorkerSandbox, OptionsAreReadAsDecimalNumbers)
{
    const char* arguments[] = {"w", "--cpu-limit", "15x", "--memory-limit", "--cpu-limit", "9"};
    char** argv = const_cast<char**>(arguments);
    EXPECT_EQ(WorkerSandbox::option(6, argv, "--cpu-limit"), 15u);
    EXPECT_EQ(WorkerSandbox::option(6, argv, "--heap-limit"), 0u);
    EXPECT_EQ(WorkerSandbox::option(5, argv, "--cpu-limit"), 15u);
    const char* ending[] = {"w", "--cpu-limit"};
    EXPECT_EQ(WorkerSandbox::option(2, const_cast<char**>(ending), "--cpu-limit"), 0u) << "nothing follows";
}

} // namespace
} // namespace vf
