#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace vf::Pipes {

enum class Ending { finished, failed, stopped, truncated };

// Both ends close-on-exec; a non-blocking writer also raises no SIGPIPE (writes use
// MSG_NOSIGNAL-like semantics through the caller). Throws PosixError.
std::pair<int, int> make(bool nonblockingWriter = false);

// Drains `fd` until its end, `limit` bytes (negative counts as 0), an error, or a byte on `wake`.
std::pair<std::string, Ending> read(int fd, std::int64_t limit, int wake = -1);

// One read into `buffer`; 0 at the end. Throws Cancelled when woken (also when data waits),
// PosixError on an error.
std::size_t readSome(int fd, std::span<char> buffer, int wake = -1);

} // namespace vf::Pipes
