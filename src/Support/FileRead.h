#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

namespace vf::FileRead {

// Reads up to `count` bytes from the descriptor; absent at the end of the file. May throw.
using ReadFunction = std::function<std::optional<QByteArray>(int fd, std::int64_t count)>;

// The descriptor's own read: up to `count` bytes, fewer only at the end of the file (absent when
// none are left). A read error is a PosixError.
std::optional<QByteArray> read(int fd, std::int64_t count);

// One chunk of an open file through `read` (the descriptor's own read by default), so that all
// chunked readers share one path. A negative count is a PosixError EINVAL; errors of the read
// pass through. Each chunk's buffer is the caller's alone and goes with it.
std::optional<QByteArray> chunk(int fd, std::int64_t count, const ReadFunction& read = {});

} // namespace vf::FileRead
