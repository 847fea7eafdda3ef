/*
 * Passes ownership of a descriptor between objects, leaving -1 in the one that gave it up.
 */
#include "Platform/FileDescriptor.h"

#include <utility>

#include <unistd.h>

namespace vf {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int FileDescriptor::release() noexcept
{
    return std::exchange(m_fd, -1);
}

void FileDescriptor::reset(int fd) noexcept
{
    const int old = std::exchange(m_fd, fd);
    // Negative means none was held, as after release().
    if (old >= 0)
        ::close(old);
}

} // namespace vf
