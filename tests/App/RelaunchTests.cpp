// A restart's two ends: the last step of the quitting program starts the new one detached, and
// the new one waits for the old process to end.
#include "App/Relaunch.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

std::string contents(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A child that lives until its pipe closes.
struct WaitingChild {
    WaitingChild()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ends[1]);
            char byte;
            while (::read(ends[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ends[0]);
        writeEnd = ends[1];
    }
    ~WaitingChild()
    {
        end();
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
    void end()
    {
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = -1;
    }
    pid_t pid = -1;
    int writeEnd = -1;
};

TEST(RelaunchWait, EndsWhenTheProcessEndsAndNotBefore)
{
    WaitingChild child;
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(Relaunch::waitFor(child.pid, 200ms), Relaunch::Waited::timedOut) << "still running";
    child.end();
    // An ended child not yet reaped has ended too.
    EXPECT_EQ(Relaunch::waitFor(child.pid, 60s), Relaunch::Waited::ended);
    ASSERT_EQ(::waitpid(child.pid, nullptr, 0), child.pid);
    const pid_t gone = child.pid;
    child.pid = -1;
    EXPECT_EQ(Relaunch::waitFor(gone, 60s), Relaunch::Waited::ended) << "no such process";
    EXPECT_EQ(Relaunch::waitFor(::getpid(), 60s), Relaunch::Waited::ended) << "never itself";
}

// The new start gets the option and this process's id, a session of its own, no blocked
// signals (this process blocks the termination signals to read them), nothing to read, and no
// spent activation token.
TEST(RelaunchStart, StartsTheProgramDetachedWithTheProcessToWaitFor)
{
    test::TempTree tree;
    // The mask is read by the shell itself: dash blocks every signal around each program it
    // starts, so a child reading the shell's status can see that passing mask.
    const std::string program = tree.file("program", "#!/bin/sh\n"
                                                     "while read -r line; do case $line in SigBlk*) echo \"$line\";; esac; "
                                                     "done < /proc/$$/status > \"$0.tmp\"\n"
                                                     "echo \"args $*\" >> \"$0.tmp\"\n"
                                                     "echo \"session $(cut -d' ' -f6 /proc/$$/stat) $$\" >> \"$0.tmp\"\n"
                                                     "echo \"stdin $(readlink /proc/$$/fd/0)\" >> \"$0.tmp\"\n"
                                                     "echo \"token ${XDG_ACTIVATION_TOKEN-none}\" >> \"$0.tmp\"\n"
                                                     "mv \"$0.tmp\" \"$0.out\"\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ::setenv("XDG_ACTIVATION_TOKEN", "spent", 1);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
    const auto started = Relaunch::start(program, 4242);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ASSERT_TRUE(started) << std::strerror(started.error());
    int status = 0;
    ASSERT_EQ(::waitpid(*started, &status, 0), *started);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string pid = std::to_string(*started);
    EXPECT_EQ(contents(program + ".out"), "SigBlk:\t0000000000000000\n"
                                          "args --wait-for-pid 4242\n"
                                          "session " + pid + " " + pid + "\n"
                                          "stdin /dev/null\n"
                                          "token none\n");

    const auto missing = Relaunch::start(tree.path("missing"), 4242);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

} // namespace
} // namespace vf
