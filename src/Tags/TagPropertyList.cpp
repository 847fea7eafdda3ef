/*
 * Reads and writes an array of texts as a binary property list. Reading leaves the byte format to
 * BinaryPropertyList and only checks the shape of what comes back. Writing builds the bytes itself
 * in one pass: header, array object, text objects, offset table, trailer. The array is object 0
 * and the text at index i is object i + 1, so offsets must be recorded in that same order.
 */
#include "Tags/TagPropertyList.h"

#include "Support/BinaryPropertyList.h"

#include <cstdint>

namespace vf::TagPropertyList {
namespace {

constexpr char kMagic[] = "bplist00";
// The array behind kMagic also holds a terminating zero; this length keeps it out of the output.
constexpr std::size_t kHeader = 8;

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
    // For example, 14 texts give the single byte 0xAE, while 15 give 0xAF, then 0x10 0x0F: an
    // integer object of one byte holding 15.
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
    const auto top = BinaryPropertyList::decode(bytes);
    if (!top || !std::holds_alternative<std::shared_ptr<BinaryPropertyList::Array>>(top->data))
        return std::nullopt;
    const auto& array = *std::get<std::shared_ptr<BinaryPropertyList::Array>>(top->data);
    std::vector<QString> texts;
    texts.reserve(array.size());
    // One element of another kind rejects the whole list, so a caller never gets a shortened one.
    for (const BinaryPropertyList::Value& element : array) {
        if (!std::holds_alternative<QString>(element.data))
            return std::nullopt;
        texts.push_back(std::get<QString>(element.data));
    }
    return texts;
}

QByteArray writeStrings(const std::vector<QString>& texts)
{
    const std::uint64_t objects = texts.size() + 1;
    // Sized by the object count, not the highest index: 255 texts make 256 objects and so take
    // two-byte references.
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
            // The count is in UTF-16 units, not bytes, so a character outside the basic plane
            // counts as two. Each unit is written high byte first.
            appendMarker(out, 0x6, std::uint64_t(text.size()));
            for (const QChar c : text) {
                out.append(char(c.unicode() >> 8));
                out.append(char(c.unicode() & 0xFF));
            }
        }
    }

    // For the single text "abc" the array sits at 8 with its reference at 9, the text at 10 to 13,
    // and the table at 14 holds 8 and 10.
    const std::uint64_t tableAt = std::uint64_t(out.size());
    const unsigned offsetSize = bytesFor(tableAt);
    for (const std::uint64_t offset : offsets)
        appendNumber(out, offset, offsetSize);
    // The trailer has a fixed 32 bytes: six zeros, the two sizes, then the object count, the index
    // of the top object (0, the array) and the table's position.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendNumber(out, objects, 8);
    appendNumber(out, 0, 8);
    appendNumber(out, tableAt, 8);
    return out;
}

} // namespace vf::TagPropertyList
