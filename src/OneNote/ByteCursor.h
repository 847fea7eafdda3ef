#pragma once

#include "Platform/URL.h"

#include <QByteArray>
#include <QStringView>

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vf {

// Little-endian reads out of a buffer the store has already read. Every read checks the bytes
// left first and throws Truncated without moving, so a caller can never step past the end.
class ByteCursor {
public:
    // Every short read throws this one value.
    struct Truncated final : std::exception {
        const char* what() const noexcept override { return "truncated"; }
    };

    explicit ByteCursor(QByteArray bytes) : bytes(std::move(bytes)) {}

    QByteArray bytes;
    // From the first byte of `bytes`, whatever larger buffer they were cut from.
    qsizetype offset = 0;

    template<std::unsigned_integral T>
    T read()
    {
        const char* at = take(qsizetype(sizeof(T)));
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= T(T(std::uint8_t(at[i])) << (8 * i));
        return value;
    }
    std::vector<char16_t> units(qsizetype count);
    // The next `count` bytes, consumed; they share the cursor's buffer when it owns one.
    QByteArray data(qsizetype count);
    void skip(qsizetype count);

    qsizetype remaining() const noexcept { return bytes.size() - offset; }

private:
    // The next `count` bytes, consumed; throws Truncated before moving when they are not there.
    const char* take(qsizetype count);
};

// `count` bytes of `whole` from `at` (a range the caller checked). An owned buffer is shared, not
// copied: the slice holds a reference, so it stays valid on its own, and, unlike most owned byte
// arrays, it is not followed by a zero byte. A raw view is copied, as it may not outlive its owner.
QByteArray sharedSlice(const QByteArray& whole, qsizetype at, qsizetype count);

// A GUID as the file stores it: two little-endian halves of its 16 stored bytes.
struct StoredGUID {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    // From "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (digits in either case); none for anything else.
    static std::optional<StoredGUID> braced(QStringView text);
    static constexpr std::optional<StoredGUID> braced(std::string_view text);

    // The 16 stored bytes, in file order.
    QByteArray stored() const;

    static const StoredGUID section;
    static const StoredGUID contents;
    static const StoredGUID revisionStore;
    static const StoredGUID fileDataHeader;

    friend constexpr bool operator==(const StoredGUID&, const StoredGUID&) = default;
};

constexpr std::optional<StoredGUID> StoredGUID::braced(std::string_view text)
{
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    std::uint8_t inText[16] {};
    std::size_t at = 1;
    for (int b = 0; b < 16; ++b) {
        if (b == 4 || b == 6 || b == 8 || b == 10) {
            if (text[at] != '-')
                return std::nullopt;
            ++at;
        }
        const int hi = hexDigitValue(text[at]);
        const int lo = hexDigitValue(text[at + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        inText[b] = std::uint8_t(hi << 4 | lo);
        at += 2;
    }
    // The first three groups are stored little-endian, the last two as written.
    constexpr int order[16] {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    StoredGUID guid;
    for (int i = 0; i < 8; ++i) {
        guid.low |= std::uint64_t(inText[order[i]]) << (8 * i);
        guid.high |= std::uint64_t(inText[order[i + 8]]) << (8 * i);
    }
    return guid;
}

inline constexpr StoredGUID StoredGUID::section = *braced(std::string_view("{7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}"));
inline constexpr StoredGUID StoredGUID::contents = *braced(std::string_view("{43FF2FA1-EFD9-4C76-9EE2-10EA5722765F}"));
inline constexpr StoredGUID StoredGUID::revisionStore =
    *braced(std::string_view("{109ADD3F-911B-49F5-A5D0-1791EDC8AED8}"));
inline constexpr StoredGUID StoredGUID::fileDataHeader =
    *braced(std::string_view("{BDE316E7-2665-4511-A4C4-8D4D0B7A9EAC}"));

// Names objects, object spaces and revisions; all zeros stands for no object.
struct ExtendedGUID {
    StoredGUID guid;
    std::uint32_t n = 0;

    bool isNone() const noexcept { return guid.low == 0 && guid.high == 0 && n == 0; }

    friend constexpr bool operator==(const ExtendedGUID&, const ExtendedGUID&) = default;
};

// A byte range of the file.
struct FileChunk {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;

    friend constexpr bool operator==(const FileChunk&, const FileChunk&) = default;
};

// The 16 stored bytes and the 20 on-disk bytes, read through a cursor.
StoredGUID readGUID(ByteCursor& cursor);
ExtendedGUID readExtendedGUID(ByteCursor& cursor);

size_t qHash(const StoredGUID& guid, size_t seed = 0) noexcept;
size_t qHash(const ExtendedGUID& id, size_t seed = 0) noexcept;
size_t qHash(const FileChunk& chunk, size_t seed = 0) noexcept;

} // namespace vf

template<>
struct std::hash<vf::StoredGUID> {
    std::size_t operator()(const vf::StoredGUID& guid) const noexcept { return vf::qHash(guid); }
};
template<>
struct std::hash<vf::ExtendedGUID> {
    std::size_t operator()(const vf::ExtendedGUID& id) const noexcept { return vf::qHash(id); }
};
template<>
struct std::hash<vf::FileChunk> {
    std::size_t operator()(const vf::FileChunk& chunk) const noexcept { return vf::qHash(chunk); }
};
