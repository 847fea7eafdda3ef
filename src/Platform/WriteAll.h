#pragma once

#include <expected>
#include <string_view>

namespace vf {

// Writes every byte to `fd`, going on after a short write and an interrupted one. Fails with the
// errno of the write that failed (ENOSPC on a full disk), or EIO for a write that took nothing,
// which trying again would repeat forever; errno holds the same when it returns.
std::expected<void, int> writeAll(int fd, std::string_view bytes) noexcept;

} // namespace vf
