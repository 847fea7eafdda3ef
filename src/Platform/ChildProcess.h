#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vf {

// A child program started with exactly the three given descriptors as its standard input, output
// and error (nothing else is inherited), in a session of its own (no controlling terminal: a
// terminal's Ctrl-C does not reach it and it cannot ask there) and with default signal handling.
// A pidfd taken at the start answers "still running", sends signals and reaps, so a reused process
// id is never hit.
class ChildProcess {
public:
    // Throws PosixError when the program cannot be started. `environment` is merged over this
    // process's own environment (its value wins on a clash).
    ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, int input, int output, int error);
    // Whether the child outlives this program: a helper that works for it (an archiving tool, a
    // worker) is killed when the thread that started it ends, the program's end included, even
    // by SIGKILL; that thread must wait for the child.
    enum class Lifetime { own, endsWithStarter };

    // The same with exactly `environment` and as many descriptors as `descriptors` holds: the
    // child's descriptor i is descriptors[i], or /dev/null where that is -1. A NUL in an argument
    // or an environment entry is EINVAL. A non-empty `workingDirectory` is the child's current
    // folder (a start fails when it cannot be entered).
    ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                 std::vector<std::string> environment, const std::vector<int>& descriptors,
                 Lifetime lifetime = Lifetime::own, const std::string& workingDirectory = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t processIdentifier() const noexcept { return m_pid; }
    // Turns readable once the child has ended, for a caller's own poll loop; stays this object's.
    int exitDescriptor() const noexcept { return m_pidfd; }
    bool isRunning() const;
    // Sends the signal unless the child has ended; false when it had.
    bool signal(int number) const;
    // Sends the signal to the child's whole process group (the child leads it) until the child is
    // reaped: what it started goes too, even once it has ended itself. False once reaped.
    bool signalGroup(int number) const;
    // Asks a running child to end (a stopped child is continued so that it can).
    void terminate() const;
    // Waits for the child to end and collects it, once; later calls answer the first status.
    int waitForExit();

    // SIGPIPE is ignored for the whole program, so a write to a closed pipe fails with EPIPE
    // instead of ending the program; children get the default back.
    static void ignoreBrokenPipeSignal();
    static bool brokenPipeSignalIgnored();

private:
    void start(const std::string& executable, const std::vector<std::string>& arguments,
               std::vector<std::string> environment, const std::vector<int>& descriptors, Lifetime lifetime,
               const std::string& workingDirectory);
    void takePidfd();

    pid_t m_pid = -1;
    int m_pidfd = -1;
    mutable std::mutex m_reapLock;
    std::optional<int> m_status;
};

} // namespace vf
