#include "Tags/TagPropertyList.h"

#include <cstdint>
#include <limits>

namespace vf::TagPropertyList {
namespace {

constexpr char kMagic[] = "bplist00";
constexpr std::size_t kHeader = 8;
constexpr std::size_t kTrailer = 32;

struct Reader {
    QByteArrayView bytes;
    unsigned offsetSize = 0;
    unsigned refSize = 0;
    std::uint64_t objects = 0;
    std::uint64_t tableAt = 0;

    // Big-endian unsigned number of `size` bytes at `at`, when it lies inside the data.
    std::optional<std::uint64_t> number(std::uint64_t at, unsigned size) const
    {
        if (size == 0 || size > 8 || at > std::uint64_t(bytes.size()) || std::uint64_t(bytes.size()) - at < size)
            return std::nullopt;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | std::uint8_t(bytes[qsizetype(at + i)]);
        return value;
    }

    // Where object `ref` begins; only inside the object area between header and offset table.
    std::optional<std::uint64_t> offsetOf(std::uint64_t ref) const
    {
        if (ref >= objects)
            return std::nullopt;
        const auto at = number(tableAt + ref * offsetSize, offsetSize);
        if (!at || *at < kHeader || *at >= tableAt)
            return std::nullopt;
        return at;
    }

    // The count of an array or text: the marker's low nibble, or the integer object after it.
    // `at` moves past what was read.
    std::optional<std::uint64_t> count(std::uint64_t& at, std::uint8_t marker) const
    {
        const unsigned low = marker & 0x0F;
        ++at;
        if (low != 0x0F)
            return low;
        const auto intMarker = number(at, 1);
        if (!intMarker || (*intMarker & 0xF0) != 0x10)
            return std::nullopt;
        const unsigned size = 1u << (*intMarker & 0x0F);
        if (size > 8)
            return std::nullopt;
        const auto value = number(at + 1, size);
        if (!value)
            return std::nullopt;
        at += 1 + size;
        return value;
    }

    // The bytes from `at` of `length` that must end before the offset table.
    bool fits(std::uint64_t at, std::uint64_t length) const
    {
        return at <= tableAt && tableAt - at >= length;
    }

    std::optional<QString> text(std::uint64_t ref) const
    {
        auto at = offsetOf(ref);
        if (!at)
            return std::nullopt;
        const auto marker = number(*at, 1);
        if (!marker)
            return std::nullopt;
        const unsigned kind = *marker >> 4;
        if (kind != 0x5 && kind != 0x6)
            return std::nullopt;
        auto position = *at;
        const auto length = count(position, std::uint8_t(*marker));
        if (!length)
            return std::nullopt;
        if (kind == 0x5) {
            if (!fits(position, *length))
                return std::nullopt;
            QString result;
            result.reserve(qsizetype(*length));
            for (std::uint64_t i = 0; i < *length; ++i) {
                const auto c = std::uint8_t(bytes[qsizetype(position + i)]);
                if (c > 0x7F)
                    return std::nullopt;
                result.append(QChar(c));
            }
            return result;
        }
        if (*length > std::numeric_limits<std::uint64_t>::max() / 2 || !fits(position, *length * 2))
            return std::nullopt;
        QString result;
        result.reserve(qsizetype(*length));
        for (std::uint64_t i = 0; i < *length; ++i) {
            const auto hi = std::uint8_t(bytes[qsizetype(position + 2 * i)]);
            const auto lo = std::uint8_t(bytes[qsizetype(position + 2 * i + 1)]);
            result.append(QChar(char16_t((hi << 8) | lo)));
        }
        return result;
    }
};

unsigned bytesFor(std::uint64_t value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFu)
        return 4;
    return 8;
}

void appendNumber(QByteArray& out, std::uint64_t value, unsigned size)
{
    for (unsigned i = size; i-- > 0;)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A marker with its count: in the low nibble below 15, else as a following integer object.
void appendMarker(QByteArray& out, std::uint8_t kind, std::uint64_t count)
{
    if (count < 0x0F) {
        out.append(char((kind << 4) | count));
        return;
    }
    out.append(char((kind << 4) | 0x0F));
    const unsigned size = bytesFor(count);
    const std::uint8_t exponent = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
    out.append(char(0x10 | exponent));
    appendNumber(out, count, size);
}

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<QString>> readStrings(QByteArrayView bytes)
{
    if (std::size_t(bytes.size()) < kHeader + kTrailer || !bytes.startsWith(QByteArrayView(kMagic, kHeader)))
        return std::nullopt;
    Reader reader {bytes};
    const std::uint64_t trailer = std::uint64_t(bytes.size()) - kTrailer;
    reader.offsetSize = unsigned(*reader.number(trailer + 6, 1));
    reader.refSize = unsigned(*reader.number(trailer + 7, 1));
    reader.objects = *reader.number(trailer + 8, 8);
    const std::uint64_t top = *reader.number(trailer + 16, 8);
    reader.tableAt = *reader.number(trailer + 24, 8);
    const auto validSize = [](unsigned s) { return s == 1 || s == 2 || s == 4 || s == 8; };
    if (!validSize(reader.offsetSize) || !validSize(reader.refSize) || reader.objects == 0 || top >= reader.objects
        || reader.tableAt < kHeader || reader.tableAt > trailer
        || (trailer - reader.tableAt) / reader.offsetSize < reader.objects)
        return std::nullopt;

    auto at = reader.offsetOf(top);
    if (!at)
        return std::nullopt;
    const auto marker = reader.number(*at, 1);
    if (!marker || (*marker >> 4) != 0xA)
        return std::nullopt;
    auto position = *at;
    const auto length = reader.count(position, std::uint8_t(*marker));
    if (!length || *length > reader.objects || !reader.fits(position, *length * reader.refSize))
        return std::nullopt;
    std::vector<QString> texts;
    texts.reserve(std::size_t(*length));
    for (std::uint64_t i = 0; i < *length; ++i) {
        const auto ref = reader.number(position + i * reader.refSize, reader.refSize);
        if (!ref || *ref == top)
            return std::nullopt;
        auto text = reader.text(*ref);
        if (!text)
            return std::nullopt;
        texts.push_back(std::move(*text));
    }
    return texts;
}

QByteArray writeStrings(const std::vector<QString>& texts)
{
    const std::uint64_t objects = texts.size() + 1;
    const unsigned refSize = bytesFor(objects);
    QByteArray out(kMagic, kHeader);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(std::size_t(objects));

    offsets.push_back(std::uint64_t(out.size()));
    appendMarker(out, 0xA, texts.size());
    for (std::uint64_t i = 1; i <= texts.size(); ++i)
        appendNumber(out, i, refSize);

    for (const QString& text : texts) {
        offsets.push_back(std::uint64_t(out.size()));
        if (isAscii(text)) {
            appendMarker(out, 0x5, std::uint64_t(text.size()));
            out.append(text.toLatin1());
        } else {
            appendMarker(out, 0x6, std::uint64_t(text.size()));
            for (const QChar c : text) {
                out.append(char(c.unicode() >> 8));
                out.append(char(c.unicode() & 0xFF));
            }
        }
    }

    const std::uint64_t tableAt = std::uint64_t(out.size());
    const unsigned offsetSize = bytesFor(tableAt);
    for (const std::uint64_t offset : offsets)
        appendNumber(out, offset, offsetSize);
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendNumber(out, objects, 8);
    appendNumber(out, 0, 8);
    appendNumber(out, tableAt, 8);
    return out;
}

} // namespace vf::TagPropertyList
