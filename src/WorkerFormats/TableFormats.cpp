/*
 * Encodes and decodes the table worker's request: a fixed header, then the table name. Both
 * directions apply the same rules for mode, name length and offset. Decoding has two steps, as the
 * header comes without the name: the decoded request carries only the announced length, against
 * which the name is then checked.
 */
#include "WorkerFormats/TableFormats.h"

#include <cstring>

namespace vf::TableFormats {

namespace {

bool valid(Mode mode, std::size_t nameLength, std::uint64_t offset)
{
    if (nameLength > nameByteLimit)
        return false;
    // Only rows takes a name and an offset; for the other modes both must be zero.
    if (mode == Mode::rows)
        return nameLength > 0 && offset <= offsetLimit;
    return nameLength == 0 && offset == 0;
}

} // namespace

std::optional<std::string> encodeRequest(const Request& request)
{
    if (!valid(request.mode, request.table.size(), request.offset) || request.table.find('\0') != std::string::npos)
        return std::nullopt;
    std::string bytes(requestMagic, 4);
    bytes.push_back(char(request.mode));
    // Two bytes hold the length: 1200 is written as 04 B0.
    bytes.push_back(char(request.table.size() >> 8));
    bytes.push_back(char(request.table.size() & 0xFF));
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(char((request.offset >> shift) & 0xFF));
    bytes += request.table;
    return bytes;
}

std::optional<Request> decodeHeader(std::string_view header)
{
    if (header.size() != headerSize || std::memcmp(header.data(), requestMagic, 4) != 0)
        return std::nullopt;
    const auto byte = [&](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(header[i])); };
    // Checked before the cast, so that Mode holds a named value.
    if (byte(4) > 2)
        return std::nullopt;
    Request request;
    request.mode = Mode(byte(4));
    const std::size_t length = std::size_t(byte(5) << 8 | byte(6));
    for (std::size_t i = 7; i < 15; ++i)
        request.offset = request.offset << 8 | byte(i);
    if (!valid(request.mode, length, request.offset))
        return std::nullopt;
    // NUL bytes stand in for the name; validName uses just their count.
    request.table.resize(length);
    return request;
}

bool validName(const Request& request, std::string_view name)
{
    return name.size() == request.table.size() && name.find('\0') == std::string_view::npos;
}

} // namespace vf::TableFormats
