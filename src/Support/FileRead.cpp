/*
 * Reads pieces of an open file, by default through the small-file reader, whose error codes become
 * exceptions and whose empty result becomes an absent value.
 */
#include "Support/FileRead.h"

#include "Platform/Error.h"
#include "Platform/SmallFile.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace vf::FileRead {

namespace {
// Large pieces: the chunks read here feed copies and comparisons.
constexpr std::int64_t kPiece = 1 << 20;
}

std::optional<QByteArray> read(int fd, std::int64_t count)
{
    if (count < 0)
        throw PosixError(EINVAL);
    auto bytes = SmallFile::readSome(fd, count, kPiece);
    if (!bytes)
        throw PosixError(bytes.error());
    // A request for zero bytes yields an empty array, since it says nothing about the end of the
    // file.
    if (bytes->isEmpty() && count > 0)
        return std::nullopt;
    return std::move(*bytes);
}

std::optional<QByteArray> chunk(int fd, std::int64_t count, const ReadFunction& read)
{
    if (count < 0)
        throw PosixError(EINVAL);
    return read ? read(fd, count) : FileRead::read(fd, count);
}

} // namespace vf::FileRead
