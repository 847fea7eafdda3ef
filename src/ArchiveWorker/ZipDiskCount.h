/*
 * Finds the file offset of the zero disk count in a ZIP64 archive's end locator, or gives -1 when
 * a check fails. The search runs backwards from the end record to the locator just before it, then
 * to the ZIP64 record that the locator points to. Bytes come through the caller's peek(offset,
 * buffer, length), and a false result ends the search.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vf {

namespace zip {
inline std::uint64_t little(const unsigned char* p, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}
} // namespace zip

template<class Peek>
std::int64_t zipDiskCount(std::int64_t fileSize, Peek peek)
{
    using zip::little;
    unsigned char head[4];
    if (fileSize < 4 || !peek(0, head, 4) || little(head, 4) != 0x04034B50)
        return -1;
    // 65,577 is the 22-byte end record, its longest comment of 65,535 bytes and the 20-byte
    // locator; 42 is the same without a comment.
    const std::int64_t tailSize = std::min<std::int64_t>(fileSize, 65'577);
    if (tailSize < 42)
        return -1;
    std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
    const std::int64_t tailStart = fileSize - tailSize;
    if (!peek(tailStart, tail.data(), tail.size()))
        return -1;
    std::int64_t end = -1;
    // Stopping at 20 keeps the locator inside the buffer. With a 10-byte comment the match is at
    // tailSize - 32.
    for (std::int64_t at = tailSize - 22; at >= 20; --at) {
        const unsigned char* p = tail.data() + at;
        if (little(p, 4) == 0x06054B50 && at + 22 + std::int64_t(little(p + 20, 2)) == tailSize) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return -1;
    const unsigned char* record = tail.data() + end;
    if (little(record + 4, 2) != 0 || little(record + 6, 2) != 0 || little(record + 8, 2) != little(record + 10, 2))
        return -1;
    const unsigned char* locator = record - 20;
    const std::int64_t recordOffset = tailStart + end;
    const std::int64_t locatorOffset = recordOffset - 20;
    if (little(locator, 4) != 0x07064B50 || little(locator + 4, 4) != 0 || little(locator + 16, 4) != 0)
        return -1;
    const std::uint64_t zip64Offset = little(locator + 8, 8);
    // The unsigned comparison comes first so that a huge offset cannot turn negative in the cast.
    if (zip64Offset > std::uint64_t(locatorOffset) || std::int64_t(zip64Offset) + 56 > locatorOffset)
        return -1;
    unsigned char zip64[56];
    if (!peek(std::int64_t(zip64Offset), zip64, sizeof zip64))
        return -1;
    const std::uint64_t size = little(zip64 + 4, 8);
    // The size field leaves out the record's first 12 bytes, so 44 means the 56 bytes read above.
    if (little(zip64, 4) != 0x06064B50 || size < 44 || size > 16'372 || zip64Offset + 12 + size != std::uint64_t(locatorOffset)
        || little(zip64 + 16, 4) != 0 || little(zip64 + 20, 4) != 0 || little(zip64 + 24, 8) != little(zip64 + 32, 8))
        return -1;
    const std::uint64_t total = little(zip64 + 32, 8);
    const std::uint64_t directorySize = little(zip64 + 40, 8);
    const std::uint64_t directoryOffset = little(zip64 + 48, 8);
    if (directoryOffset + directorySize != zip64Offset)
        return -1;
    const std::uint64_t total16 = little(record + 10, 2);
    const std::uint64_t size32 = little(record + 12, 4);
    const std::uint64_t offset32 = little(record + 16, 4);
    if ((total16 != 0xFFFF && total16 != total) || (size32 != 0xFFFFFFFF && size32 != directorySize)
        || (offset32 != 0xFFFFFFFF && offset32 != directoryOffset))
        return -1;
    // These are the locator's last four bytes: with the end record at 1020, the result is 1016.
    return recordOffset - 4;
}

} // namespace vf
