/*
 * Recognises AppImages by their first bytes and reads the update text stored in an ELF section.
 * `updateSection` goes from the file header to the section table, then to the table of section
 * names, and last to the matching section's bytes. Every offset and size comes from the file, so
 * each range is checked against the file's size before it is read. A malformed or truncated
 * structure gives `unreadable`, while a sound file without the text gives a default result.
 */
#include "AppUpdates/AppImageFile.h"

#include "Platform/SmallFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <unistd.h>

namespace vf::AppImageFile {

namespace {

// Ceilings on what the file may claim, applied before a buffer of that size is allocated. With
// 64-byte entries, 512 sections make a table of at most 32 KiB.
constexpr std::uint64_t kMostSections = 512;
constexpr std::uint64_t kLargestNameTable = 64 * 1024;
constexpr std::uint64_t kLargestUpdateSection = 8 * 1024;
constexpr char kSectionName[] = ".upd_info";

// Exactly `count` bytes at `offset`, or none.
std::optional<QByteArray> readAt(int fd, std::uint64_t offset, std::uint64_t count)
{
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    std::uint64_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, bytes.data() + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early, perhaps because it shrank after its size was taken; a
        // partial read is never returned.
        if (got <= 0)
            return std::nullopt;
        done += std::uint64_t(got);
    }
    return bytes;
}

// Little- or big-endian fields of an ELF header.
struct Fields {
    const QByteArray& bytes;
    bool bigEndian;

    std::uint64_t at(qsizetype offset, int width) const
    {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            // Takes the most significant byte first in either order. The little-endian bytes 34 12
            // are read from the back: 0x12, then 0x34, giving 0x1234.
            const std::uint64_t byte = std::uint8_t(bytes[offset + (bigEndian ? i : width - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }
};

// `offset + count` lies inside a file of `size` bytes, without overflow.
bool inside(std::uint64_t offset, std::uint64_t count, std::uint64_t size)
{
    // The first test must come first: it keeps `size - offset` from wrapping below zero.
    return offset <= size && count <= size - offset;
}

} // namespace

Type type(QByteArrayView head)
{
    // The literal is split because "\x7fE" would be read as one longer hex escape. Eleven bytes
    // are needed to reach the type at index 10.
    if (head.size() < 11 || !head.startsWith("\x7f" "ELF") || head[8] != 'A' || head[9] != 'I')
        return Type::none;
    return head[10] == 1 ? Type::type1 : head[10] == 2 ? Type::type2 : Type::none;
}

Type typeOf(const std::string& path)
{
    const std::expected<SmallFile::Prefix, SmallFile::Failure> head = SmallFile::prefix(path, 16, SmallFile::Links::follow);
    return head ? type(head->bytes) : Type::none;
}

UpdateSection updateSection(const std::string& path)
{
    const UpdateSection unreadable {UpdateSection::State::unreadable, {}};
    const std::expected<SmallFile::Opened, SmallFile::Failure> file
        = SmallFile::open(path, std::numeric_limits<std::int64_t>::max(), SmallFile::Links::follow);
    if (!file)
        return unreadable;
    const int fd = file->fd.get();
    const std::uint64_t size = std::uint64_t(file->size);
    // 64 bytes is the whole 64-bit header; a shorter file is refused even if it is 32-bit.
    const std::optional<QByteArray> header = size >= 64 ? readAt(fd, 0, 64) : std::nullopt;
    if (!header || !header->startsWith("\x7f" "ELF"))
        return unreadable;
    // Byte 4 gives the word size, 2 for 64-bit and 1 for 32-bit; byte 5 gives the byte order, 1
    // for little-endian and 2 for big-endian. Field positions below depend on both.
    const bool wide = (*header)[4] == 2;
    if (!wide && (*header)[4] != 1)
        return unreadable;
    if ((*header)[5] != 1 && (*header)[5] != 2)
        return unreadable;
    const Fields fields {*header, (*header)[5] == 2};
    const std::uint64_t tableOffset = wide ? fields.at(0x28, 8) : fields.at(0x20, 4);
    const std::uint64_t entrySize = wide ? fields.at(0x3A, 2) : fields.at(0x2E, 2);
    const std::uint64_t count = wide ? fields.at(0x3C, 2) : fields.at(0x30, 2);
    const std::uint64_t namesIndex = wide ? fields.at(0x3E, 2) : fields.at(0x32, 2);
    if (count == 0)
        // Past 0xff00 sections the count moves into the first header: far beyond the limit anyway.
        return tableOffset == 0 ? UpdateSection {} : unreadable;
    // The count is limited before it is multiplied, so the product cannot overflow. Entries must
    // have exactly the standard size, because the offsets used below assume that layout.
    if (count > kMostSections || entrySize != (wide ? 64u : 40u) || namesIndex >= count
        || !inside(tableOffset, count * entrySize, size))
        return unreadable;
    const std::optional<QByteArray> table = readAt(fd, tableOffset, count * entrySize);
    if (!table)
        return unreadable;
    // Keeps a reference, so `table` must outlive every use of `section`.
    const Fields entries {*table, fields.bigEndian};
    struct Section {
        std::uint64_t name, type, offset, size;
    };
    const auto section = [&](std::uint64_t index) {
        // In a 64-bit file, entry 3 starts at byte 192 and its file offset is read from byte 216.
        const qsizetype base = qsizetype(index * entrySize);
        return wide ? Section {entries.at(base, 4), entries.at(base + 4, 4), entries.at(base + 24, 8), entries.at(base + 32, 8)}
                    : Section {entries.at(base, 4), entries.at(base + 4, 4), entries.at(base + 16, 4), entries.at(base + 20, 4)};
    };
    const Section names = section(namesIndex);
    if (names.size > kLargestNameTable || !inside(names.offset, names.size, size))
        return unreadable;
    const std::optional<QByteArray> nameTable = readAt(fd, names.offset, names.size);
    if (!nameTable)
        return unreadable;
    for (std::uint64_t index = 0; index < count; ++index) {
        const Section candidate = section(index);
        if (candidate.name >= names.size)
            continue;
        const char* name = nameTable->constData() + candidate.name;
        const std::size_t room = std::size_t(names.size - candidate.name);
        // `sizeof` counts the closing zero, so ten bytes must match: a longer name that merely
        // starts alike is refused. Testing `room` first keeps the comparison inside the table.
        if (room < sizeof kSectionName || std::memcmp(name, kSectionName, sizeof kSectionName) != 0)
            continue;
        // A section without bytes in the file (SHT_NOBITS) holds nothing.
        if (candidate.type == 8)
            return {};
        if (candidate.size > kLargestUpdateSection || !inside(candidate.offset, candidate.size, size))
            return unreadable;
        const std::optional<QByteArray> text = readAt(fd, candidate.offset, candidate.size);
        if (!text)
            return unreadable;
        // The text ends at the first zero byte, or fills the section when there is none. A section
        // that begins with zero counts as having no text.
        const qsizetype end = text->indexOf('\0');
        const QByteArray kept = end < 0 ? *text : text->left(end);
        if (kept.isEmpty())
            return {};
        return {UpdateSection::State::present, kept};
    }
    return {};
}

} // namespace vf::AppImageFile
