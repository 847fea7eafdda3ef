/*
 * Checks how child processes are started, bounded and cleaned up, and how a read request finds the
 * program that serves it. Shell scripts act as children that exit, ignore signals, flood their
 * output or leave grandchildren behind, and the results carry the status and what was cut. The
 * route tests build an installation in a temporary tree step by step, so their order matters: each
 * added file changes the answer of ReadWorker::route.
 */
#include "ArchiveClient/ProcessRunner.h"
#include "ArchiveClient/ReadWorker.h"
#include "Platform/Error.h"
#include "TestSupport/ProcessGroupMembers.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

using test::livingMembers;

ProcessRunner::Result shell(const std::string& script, std::chrono::duration<double> timeout = 30s, int input = -1)
{
    return ProcessRunner::run("/bin/sh", {"-c", script}, timeout, input, -1, {});
}

TEST(ProcessRunner, CollectsTheOutputAndTheStatus)
{
    const ProcessRunner::Result done = shell("printf 0123456789; exit 3");
    EXPECT_EQ(done.output, "0123456789");
    EXPECT_EQ(done.status, 3);
    EXPECT_FALSE(done.timedOut || done.truncated || done.failed);
    // The status holds the signal number when a signal ended the child, in the same field as an
    // exit code.
    EXPECT_EQ(shell("kill -KILL $$").status, SIGKILL);
}

// An ignored signal stays ignored across fork and exec, so the sleeps ignore SIGTERM as well and
// only SIGKILL ends them.
TEST(ProcessRunner, EndsTheWholeGroupOfAChildThatIgnoresTermination)
{
    // The child and the grandchild it leaves behind both hold the output open.
    const ProcessRunner::Result ended = shell("trap '' TERM; echo $$; sleep 300 & wait; sleep 300", 0.2s);
    EXPECT_TRUE(ended.timedOut);
    EXPECT_EQ(ended.status, SIGKILL);
    // The script prints the shell's process ID, which is also the group ID because the child leads
    // a group of its own.
    const pid_t group = pid_t(std::stol(ended.output));
    EXPECT_TRUE(test::waitUntil([&] { return livingMembers(group) == 0; }, 5s)) << "nothing of the group is left";
}

TEST(ProcessRunner, KeepsAtMostItsOutputLimit)
{
    // The output is one byte more than 64 MiB, and the sleep then keeps the child alive: the run
    // has to end because of the limit, not because the child is done.
    const ProcessRunner::Result cut = shell("head -c 67108865 /dev/zero; sleep 300");
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.output.size(), std::size_t(ProcessRunner::outputLimit));
}

TEST(ProcessRunner, TheChildSeesOnlyItsDescriptorsAndThreeVariables)
{
    const ArchiveService::Secret command(std::string_view("facts"));
    const FileDescriptor request = ArchiveService::requestPipe(command);
    const FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const std::string worker = VF_TEST_WORKER;
    // The worker reports what it can see. Descriptors that this test process holds open beyond
    // those handed over would show up in the first line.
    const ProcessRunner::Result facts = ProcessRunner::run(worker, {"x"}, 30s, request.get(), file.get(), {});
    EXPECT_EQ(facts.output, "fds 0 1 2 3\nenv 3\nargs " + worker + " x\n");
}

ProcessRunner::Collected collecting(const std::string& script, std::vector<std::string> environment = {},
                                    ProcessRunner::Collecting limits = {})
{
    return ProcessRunner::runCollecting("/bin/sh", {"-c", script}, std::move(environment), limits);
}

// The two streams stay apart, the environment is exactly the one given (nothing of this
// process's own), standard input is empty and the child starts in the given folder.
TEST(ProcessRunnerCollecting, KeepsTheStreamsApartInTheGivenFolderAndEnvironment)
{
    test::TempTree tree;
    ::setenv("VF_COLLECTING_LEAK", "leaked", 1);
    ProcessRunner::Collecting limits;
    limits.workingDirectory = tree.folder("here");
    // The environ file in /proc shows the environment as it was at exec, without what the shell
    // adds later. The last cat ends at once and prints nothing only if standard input is empty.
    // Programs are named by full path, as no PATH is given.
    const ProcessRunner::Collected done = collecting(
        "/bin/cat /proc/$$/environ; pwd -P >&2; /bin/cat; exit 7", {"ONLY=given", "EMPTY="}, limits);
    ::unsetenv("VF_COLLECTING_LEAK");
    // The length is explicit because of the zero bytes: 10 + 1 for the first variable and 6 + 1
    // for the second make 18.
    EXPECT_EQ(done.output.bytes, std::string("ONLY=given\0EMPTY=\0", 18));
    EXPECT_EQ(done.error.bytes, limits.workingDirectory + "\n");
    EXPECT_EQ(done.status, 7);
    EXPECT_FALSE(done.timedOut || done.output.exceeded || done.error.exceeded);
}

// A child that ignores SIGTERM is killed, with everything it started, the kill delay after the
// time-out; a grandchild that keeps both pipes open cannot hold the run after the child's end.
TEST(ProcessRunnerCollecting, NeitherAStubbornChildNorItsGrandchildHoldsTheRun)
{
    struct Case {
        const char* script;
        std::chrono::duration<double> timeout;
        int status;
        bool timedOut;
    };
    // The first child outlives SIGTERM at 0.3 s and is killed about 0.3 s later. The second exits
    // at once while its sleep still holds the pipes, so its result must be status 0 and no
    // time-out.
    for (const Case& c : {Case {"trap '' TERM; echo $$; /bin/sleep 300 & wait; /bin/sleep 300", 0.3s, SIGKILL, true},
                          Case {"echo $$; /bin/sleep 300 & exit 0", 300s, 0, false}}) {
        ProcessRunner::Collecting limits;
        limits.timeout = c.timeout;
        limits.killDelay = 0.3s;
        const auto started = std::chrono::steady_clock::now();
        const ProcessRunner::Collected done = collecting(c.script, {}, limits);
        // Only a bound on a hang: the sleeps would hold the run for 300 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << c.script;
        EXPECT_EQ(done.status, c.status) << c.script;
        EXPECT_EQ(done.timedOut, c.timedOut) << c.script;
        const pid_t group = pid_t(std::stol(done.output.bytes));
        EXPECT_TRUE(test::waitUntil([&] { return livingMembers(group) == 0; }, 10s)) << c.script;
    }
}

TEST(ProcessRunner, ANulInAnArgumentStartsNothing)
{
    try {
        // The length 4 keeps the zero byte in the string. As a C string it would end there, and
        // the shell would get a plain -c.
        ProcessRunner::run("/bin/sh", {std::string("-c\0x", 4)}, 30s, -1, -1, {});
        ADD_FAILURE() << "started";
    } catch (const PosixError& e) {
        EXPECT_EQ(e.code, EINVAL);
    }
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(ProcessRunner::run("/bin/true", {}, 30s, -1, -1, cancelled.token()), Cancelled);
}

TEST(ReadWorkerRoute, TheServiceThenAHarnessThenNothing)
{
    test::TempTree tree;
    const std::string program = tree.file("bin/vellfiles");
    EXPECT_EQ(ReadWorker::route(program).kind, ReadWorker::Route::Kind::missingService);
    // The script prints its arguments, copies standard input and exits with 44, so the output
    // below shows which part of a request travels by which way.
    const std::string harness = tree.file("bin/vellfiles-archive-harness", "#!/bin/sh\necho \"$@\"\ncat\nexit 44\n");
    ::chmod(harness.c_str(), 0755);
    EXPECT_EQ(ReadWorker::route(program), (ReadWorker::Route{ReadWorker::Route::Kind::harness, harness}));
    const ArchiveService::Secret request(std::string_view("the request"));
    const auto [output, status] = ReadWorker::sendVia(ReadWorker::route(program), request, -1, 2.5s,
                                                      ArchiveService::outputLimit, ArchiveService::Worker::media, {}, {});
    EXPECT_EQ(output, "--timeout-ms 2500 --output-limit 62914561 --media\nthe request");
    EXPECT_EQ(status, ArchiveService::Status::missing);
    const std::string service = tree.file("libexec/vellfiles/vellfiles-archive-service");
    ::chmod(service.c_str(), 0755);
    // The harness is still in place here, so this also shows that the service goes before it.
    EXPECT_EQ(ReadWorker::route(program).kind, ReadWorker::Route::Kind::service);
}

TEST(ReadWorkerRoute, HarnessArgumentsFollowTheLimits)
{
    // The limits are CPU, memory and heap, in that order. 1.0005 s becomes 1001 ms, a memory limit
    // of 0 becomes 1, and 0.5 s of CPU becomes 500,000 microseconds.
    const auto arguments = ReadWorker::harnessArguments(1.0005s, 10, ArchiveService::Worker::table, {0.5s, 0, 7});
    EXPECT_EQ(arguments, (std::vector<std::string>{"--timeout-ms", "1001", "--output-limit", "10", "--table", "--heap-limit",
                                                   "7", "--memory-limit", "1", "--cpu-limit", "500000"}));
}

} // namespace
} // namespace vf
