/*
 * Loops over write(2), dropping the accepted bytes from the front of the view until it is empty;
 * an empty input returns success without a write.
 */
#include "Platform/WriteAll.h"

#include <cerrno>

#include <unistd.h>

namespace vf {

std::expected<void, int> writeAll(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return std::unexpected(errno);
        if (written == 0) {
            errno = EIO;
            return std::unexpected(EIO);
        }
        // After 4 of 10 bytes, 6 remain.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace vf
