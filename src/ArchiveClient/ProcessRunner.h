#pragma once

#include "Platform/Cancel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vf {

// Starts one program as the leader of a new session and process group with exactly the descriptors it should
// see (0 input or /dev/null, 1 the output pipe, 2 /dev/null, 3 the file) and three environment
// entries, bounds it in time and output, and ends it with everything it started (SIGTERM to the
// group, SIGKILL 0.2 s later) when it runs too long, its output is unwanted or the caller cancels.
// It never outlives the program: the kernel kills it when the calling thread ends, which this
// program's end, SIGKILL included, is.
namespace ProcessRunner {

inline constexpr std::int64_t outputLimit = 67'108'864;

struct Result {
    std::string output;
    int status = -1;   // the exit code, the signal number when a signal ended it, -1 when unknown
    bool timedOut = false;
    bool truncated = false;
    bool failed = false;
};

// Blocks until the child has been reaped. Throws PosixError when it cannot be started (EINVAL for
// a NUL in an argument) and Cancelled when the token was cancelled (the child is ended first).
Result run(const std::string& path, const std::vector<std::string>& arguments, std::chrono::duration<double> timeout,
           int standardInput, int file, const CancelToken& token);

// The same without limits: the consumer reads the output's read end itself; a consumer that
// stops early must throw. Returns the exit status.
int stream(const std::string& path, const std::vector<std::string>& arguments, int standardInput, int file,
           const std::function<void(int)>& consume);

// The same with standard output and error joined in the one pipe and standard input /dev/null,
// and `environment` entries ("NAME=value") added to the three; cancelling the token ends the child
// and what it started (the consumer then reads to the end).
int streamMerged(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const CancelToken& token,
                 const std::function<void(int)>& consume);

// One stream of a collecting run.
struct Stream {
    std::string bytes;       // at most outputLimit: a chunk that would pass it is dropped
    bool exceeded = false;   // a chunk was dropped; reading went on so the child never blocked
    int readError = 0;       // the errno of a failed read, which ended the stream
};

struct Collected {
    Stream output;
    Stream error;
    int status = -1;   // the exit code, or the signal number when a signal ended it
    bool timedOut = false;
};

struct Collecting {
    std::chrono::duration<double> timeout {30.0};
    std::chrono::duration<double> killDelay {0.2};     // SIGKILL to the group this long after SIGTERM
    // After the child has ended, how long to wait for the output's end, then for the error's:
    // something it started may hold the pipes open for ever.
    std::chrono::duration<double> outputWait {1.0};
    std::chrono::duration<double> errorWait {0.2};
    std::string workingDirectory;                      // empty: this program's
};

// Runs with exactly `environment`, standard input /dev/null and standard output and error in
// two pipes, both drained as data comes in one loop that also watches the child's end and the
// time-out (SIGTERM to the group, then SIGKILL). What the child started is killed before the
// child is reaped. Throws PosixError when it cannot be started.
Collected runCollecting(const std::string& path, const std::vector<std::string>& arguments,
                        std::vector<std::string> environment, const Collecting& limits);

} // namespace ProcessRunner

} // namespace vf
