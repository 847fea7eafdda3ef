/*
 * Writes and reads the request sent to a worker: a header with mode, folder flag and two lengths,
 * then the path bytes and the password bytes. encodeRequest() and readRequest() must agree on this
 * layout, and both go through putNumber() and number() for the lengths. The writing side checks
 * nothing; limits and path rules are applied on reading.
 */
#include "WorkerFormats/ArchiveFormats.h"

#include "WorkerFormats/WorkerStatus.h"

#include <cstring>

namespace vf::ArchiveFormats {

// Most significant byte first: 258 in width 4 becomes 0, 0, 1, 2. Higher bits that do not fit the
// width are dropped.
void putNumber(unsigned char* out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

std::uint64_t number(const unsigned char* in, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | in[i];
    return value;
}

// `out` must have room for the header and both texts.
void encodeRequest(Mode mode, bool folder, std::string_view path, std::string_view password, unsigned char* out)
{
    out[0] = static_cast<unsigned char>(mode);
    out[1] = folder ? 1 : 0;
    putNumber(out + 2, path.size(), 4);
    putNumber(out + 6, password.size(), 4);
    // An empty view may have a null pointer, which memcpy must not get even for zero bytes.
    if (!path.empty())
        std::memcpy(out + headerSize, path.data(), path.size());
    if (!password.empty())
        std::memcpy(out + headerSize + path.size(), password.data(), password.size());
}

// `password` must hold passwordLimit + 1 bytes; the zero fill ends it after the longest password
// too. `request` is complete only on success.
int readRequest(const ExactRead& read, bool unpacking, Request& request, char* password)
{
    unsigned char header[headerSize];
    if (!read(header, sizeof header))
        return WorkerStatus::unreadable;
    const unsigned mode = header[0];
    const unsigned folder = header[1];
    if (mode > 4 || folder > 1 || (mode == 3) != unpacking || (mode == 4 && folder == 1))
        return WorkerStatus::unreadable;
    const std::uint64_t pathLength = number(header + 2, 4);
    const std::uint64_t passwordLength = number(header + 6, 4);
    // Checked before the path is allocated, so a header cannot demand up to 4 GiB.
    if (pathLength > pathLimit || passwordLength > passwordLimit)
        return WorkerStatus::limit;
    request.mode = static_cast<Mode>(mode);
    request.folder = folder == 1;
    request.path.assign(pathLength, '\0');
    std::memset(password, 0, passwordLimit + 1);
    if ((pathLength > 0 && !read(request.path.data(), pathLength))
        || (passwordLength > 0 && !read(password, passwordLength)))
        return WorkerStatus::unreadable;
    // An embedded zero would make C functions see a shorter text than the one checked here.
    if (request.path.find('\0') != std::string::npos || std::memchr(password, 0, passwordLength) != nullptr)
        return WorkerStatus::unreadable;
    request.passwordLength = passwordLength;
    if ((request.mode == Mode::extract || request.mode == Mode::stream) && !isValidMemberPath(request.path))
        return WorkerStatus::unsafe;
    return WorkerStatus::success;
}

bool isValidMemberPath(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    for (const char c : path) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x5C || byte == 0x7F)
            return false;
    }
    int components = 0;
    std::size_t start = 0;
    // With `<=`, a trailing slash yields one more, empty component, so "a/b/" is refused.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view component = path.substr(start, slash - start);
        if (component.empty() || component.size() > 255 || component == "." || component == "..")
            return false;
        if (++components > 128)
            return false;
        start = slash + 1;
    }
    return true;
}

} // namespace vf::ArchiveFormats
