#pragma once

#include <cstddef>
#include <cstdint>

namespace vf::WorkerSandbox {

enum class Kind { read, media };
// How the memory is watched: by a thread of its own, or by a timer's signal every 10 ms, which
// interrupts the program's own thread. The timer is for a program of one thread whose code
// resumes every system call a signal interrupts.
enum class Watch { thread, timer };

inline constexpr std::uint64_t unlimited = ~std::uint64_t(0);

// Confines the process, first thing after the command line: the C.UTF-8 locale, no new
// privileges, Landlock without any file access where the kernel has it, a system-call allow-list
// (no opening by path, no sockets, no programs, no new processes, signals to its own threads
// only), resource limits, SIGPIPE ignored and the memory watch. Returns 0 or the status to exit
// with at once: 47 when the confinement cannot be had (or another thread already runs, which it
// would not bind), 43 when a limit, the locale or the watch cannot be set up.
int start(std::uint64_t cpuMicroseconds, std::uint64_t memoryBytes, Kind kind, Watch watch = Watch::thread);

// First thing in a process just forked to become a worker: in a build with ThreadSanitizer the
// runtime starts a thread of its own in every forked process, which start() then does not count
// (it runs none of the program's code). Does nothing in other builds.
void forked();

// The CPU time used is at or above the limit (true when it cannot be read).
bool overCpu();
// The resident memory is at or above the limit (true when it cannot be read).
bool overMemory();

// The decimal number after the first argument equal to `name` (digits only, the rest ignored);
// 0 when absent or when nothing follows.
std::uint64_t option(int argc, char** argv, const char* name);
// The CPU limit in whole seconds, rounded up.
std::uint64_t cpuSeconds(std::uint64_t cpuMicroseconds);

// Exactly n bytes from descriptor 0; false at the end of input or on an error.
bool exactRead(void* buffer, std::size_t n);
// All n bytes to descriptor 1.
bool emit(const void* bytes, std::size_t n);
// The low `width` bytes of a value, most significant first.
bool number(std::uint64_t value, int width);

} // namespace vf::WorkerSandbox
