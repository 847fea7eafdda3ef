/*
 * Turns the bytes of a binary property list into a tree of Values, and such a tree into XML text.
 * decode() first lets BinaryPropertyListBudget::permits() walk the list, then loads the trailer
 * into a Reader, whose object() goes from reference to offset table entry to marker byte to
 * payload, starting at the top object. A failure at any depth travels up as an empty optional, so
 * the caller gets a whole tree or none. toXML() puts the document frame around write(), which
 * recurses over the tree and appends to one shared buffer.
 */
#include "Support/BinaryPropertyList.h"

#include "Support/BinaryPropertyListBudget.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <bit>
#include <cmath>
#include <cstring>

namespace vf::BinaryPropertyList {

namespace {

// The magic with its version takes 8 bytes and the trailer 32, so anything shorter than 40 bytes
// is refused before the trailer is read.
constexpr std::uint64_t kHeader = 8;
constexpr std::uint64_t kTrailer = 32;
// The top object has depth 0. Walk::visit() already refuses depth 64, so object() meets at most 63
// here; this limit would still end the recursion by itself.
constexpr int kMaximumDepth = 64;

// Every read is checked against the bytes; the budget has already walked the whole list, so
// these checks only keep a damaged list from being read outside its bytes.
struct Reader {
    // A view, not a copy: the bytes must stay alive while the Reader works. The decoded Values
    // copy their texts and data, so they may outlive it.
    QByteArrayView bytes;
    unsigned offsetSize = 0;
    unsigned refSize = 0;
    std::uint64_t objects = 0;
    // Start of the offset table and so the end of the object area: object offsets and the payloads
    // of data, texts and containers are held below it.
    std::uint64_t tableAt = 0;

    // Reads a big-endian number: the bytes 01 2C at size 2 give 300. The room is found by
    // subtracting `at` from the length, once `at` is known not to exceed it, because at + size
    // could wrap around. Sizes outside 1 to 8 give nothing, which object() relies on for oversized
    // integers and UIDs.
    std::optional<std::uint64_t> number(std::uint64_t at, unsigned size) const
    {
        if (size == 0 || size > 8 || at > std::uint64_t(bytes.size()) || std::uint64_t(bytes.size()) - at < size)
            return std::nullopt;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | std::uint8_t(bytes[qsizetype(at + i)]);
        return value;
    }

    std::optional<std::uint64_t> offsetOf(std::uint64_t ref) const
    {
        // Below this bound the table position cannot overflow: decode() has checked that `objects`
        // entries of offsetSize bytes fit between the table and the trailer.
        if (ref >= objects)
            return std::nullopt;
        const auto at = number(tableAt + ref * offsetSize, offsetSize);
        if (!at || *at < kHeader || *at >= tableAt)
            return std::nullopt;
        return at;
    }

    // Moves `at` from the marker to the first payload byte. For 5F 11 01 00 the low nibble 15
    // announces an integer, 0x11 gives it two bytes, the count is 256 and `at` advances by 4.
    // After a failure `at` may already have moved, so it must not be used.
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
        const auto value = number(at + 1, size);
        if (!value)
            return std::nullopt;
        at += 1 + size;
        return value;
    }

    // Testing `at` first keeps the unsigned subtraction from wrapping.
    bool fits(std::uint64_t at, std::uint64_t length) const { return at <= tableAt && tableAt - at >= length; }

    // Decodes one object and, by calling itself, what it refers to. An object named by several
    // containers is decoded again for each reference; permits() charges those repeats too, so
    // sharing cannot multiply the work past the limit.
    std::optional<Value> object(std::uint64_t ref, int depth) const
    {
        if (depth > kMaximumDepth)
            return std::nullopt;
        const auto at = offsetOf(ref);
        if (!at)
            return std::nullopt;
        const auto marker = number(*at, 1);
        if (!marker)
            return std::nullopt;
        const unsigned kind = unsigned(*marker) >> 4;
        const unsigned low = unsigned(*marker) & 0x0F;
        switch (kind) {
        case 0x0:
            if (low == 0x8 || low == 0x9)
                return Value{low == 0x9};
            return std::nullopt;
        case 0x1: {
            const unsigned size = 1u << low;
            // Sixteen bytes are accepted while the upper eight are zero. The lower half stays a
            // uint64_t, so 2^64 - 1 keeps its value where int64_t would make it -1.
            if (size == 16) {
                const auto high = number(*at + 1, 8);
                const auto value = number(*at + 9, 8);
                if (!high || !value || *high != 0)
                    return std::nullopt;
                return Value{*value};
            }
            // A marker of 0x15 gives size 32, which number() refuses. One byte FF becomes 255,
            // eight bytes of FF become -1.
            const auto value = number(*at + 1, size);
            if (!value)
                return std::nullopt;
            // Smaller sizes are unsigned; eight bytes hold a signed value.
            return Value{std::int64_t(*value)};
        }
        case 0x2: {
            if (low == 2) {
                const auto raw = number(*at + 1, 4);
                if (!raw)
                    return std::nullopt;
                return Value{double(std::bit_cast<float>(std::uint32_t(*raw)))};
            }
            if (low != 3)
                return std::nullopt;
            const auto raw = number(*at + 1, 8);
            if (!raw)
                return std::nullopt;
            return Value{std::bit_cast<double>(*raw)};
        }
        case 0x3: {
            const auto raw = number(*at + 1, 8);
            if (low != 3 || !raw)
                return std::nullopt;
            return Value{Date{std::bit_cast<double>(*raw)}};
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            // A copy, since count() advances it past the marker and any extended count.
            auto position = *at;
            const auto length = count(position, std::uint8_t(*marker));
            if (!length)
                return std::nullopt;
            // The count of a kind 0x6 text is in UTF-16 units, hence two bytes each. A huge count
            // could wrap when doubled (2^63 gives 0), so the undoubled length is compared with
            // tableAt before the product is relied on.
            const std::uint64_t byteLength = kind == 0x6 ? *length * 2 : *length;
            if (*length > tableAt || !fits(position, byteLength))
                return std::nullopt;
            const QByteArrayView part = bytes.sliced(qsizetype(position), qsizetype(byteLength));
            if (kind == 0x4)
                return Value{part.toByteArray()};
            if (kind == 0x5) {
                // Kind 0x5 holds ASCII. A higher byte fails the whole list instead of being taken
                // for a Latin-1 character.
                for (const char c : part) {
                    if (std::uint8_t(c) > 0x7F)
                        return std::nullopt;
                }
                return Value{QString::fromLatin1(part)};
            }
            // Uninitialized is fine because the loop fills each unit, high byte first. Surrogate
            // halves are copied as they stand.
            QString text(qsizetype(*length), Qt::Uninitialized);
            for (qsizetype i = 0; i < text.size(); ++i)
                text[i] = QChar(char16_t((std::uint8_t(part[2 * i]) << 8) | std::uint8_t(part[2 * i + 1])));
            return Value{std::move(text)};
        }
        case 0x8: {
            // The low nibble is the size less one: 0x80 has one byte, 0x87 eight, and from 0x88 on
            // number() refuses.
            const auto value = number(*at + 1, low + 1);
            if (!value)
                return std::nullopt;
            return Value{UID{*value}};
        }
        // Arrays (0xA) and sets (0xC) share one path, so a set comes out as an Array in stored
        // order.
        case 0xA:
        case 0xC:
        case 0xD: {
            auto position = *at;
            const auto length = count(position, std::uint8_t(*marker));
            const std::uint64_t refs = kind == 0xD ? 2 : 1;
            // Bounding the length by the object count, which the table's size limits in turn,
            // keeps the product from overflowing and the later reserve() in proportion to the
            // input.
            if (!length || *length > objects || !fits(position, *length * refs * refSize))
                return std::nullopt;
            const auto refAt = [&](std::uint64_t i) { return number(position + i * refSize, refSize); };
            if (kind == 0xD) {
                auto dictionary = std::make_shared<Dictionary>();
                dictionary->reserve(std::size_t(*length));
                for (std::uint64_t i = 0; i < *length; ++i) {
                    const auto keyRef = refAt(i);
                    // The key references come first, then the value references. With 3 entries and
                    // 2-byte references, keys lie at 0, 2 and 4 and values at 6, 8 and 10.
                    const auto valueRef = refAt(*length + i);
                    if (!keyRef || !valueRef)
                        return std::nullopt;
                    auto key = object(*keyRef, depth + 1);
                    auto value = object(*valueRef, depth + 1);
                    if (!key || !value || !std::holds_alternative<QString>(key->data))
                        return std::nullopt;
                    // Appending keeps the stored order, and a repeated key stays as a second
                    // entry.
                    dictionary->emplace_back(std::get<QString>(std::move(key->data)), std::move(*value));
                }
                return Value{std::move(dictionary)};
            }
            auto array = std::make_shared<Array>();
            array->reserve(std::size_t(*length));
            for (std::uint64_t i = 0; i < *length; ++i) {
                const auto elementRef = refAt(i);
                if (!elementRef)
                    return std::nullopt;
                auto element = object(*elementRef, depth + 1);
                if (!element)
                    return std::nullopt;
                array->push_back(std::move(*element));
            }
            return Value{std::move(array)};
        }
        default:
            return std::nullopt;
        }
    }
};

// Quotes need no escaping in element content, so that one replacement is undone. A literal &quot;
// in the text survives: its ampersand has already become &amp;, and the pattern no longer matches.
QByteArray escaped(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1String("&quot;"), QLatin1String("\"")).toUtf8();
}

QByteArray realText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    // The shortest text that reads back as the same double.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// Appends one element, indented by depth but without a final newline; the caller adds that. The
// shared pointers in the tree must not be null, as they are dereferenced untested; object() always
// fills them.
void write(const Value& value, int depth, QByteArray& out)
{
    const QByteArray indent(depth, '\t');
    out += indent;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                out += v ? "<true/>" : "<false/>";
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                out += "<integer>" + QByteArray::number(v) + "</integer>";
            } else if constexpr (std::is_same_v<T, double>) {
                out += "<real>" + realText(v) + "</real>";
            } else if constexpr (std::is_same_v<T, Date>) {
                const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
                // Flooring drops fractions toward the past on both sides of 2001: 1.5 becomes 1,
                // and -0.5 becomes -1, the last second of 2000.
                const QDateTime when = reference.addMSecs(qint64(std::floor(v.seconds)) * 1000);
                out += "<date>" + when.toString(Qt::ISODate).toLatin1() + "</date>";
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                out += "<data>\n";
                const QByteArray encoded = v.toBase64();
                // Lines hold 68 base64 characters: 100 bytes encode to 136 characters, so two
                // lines. Empty data gives just the two tags.
                for (qsizetype i = 0; i < encoded.size(); i += 68)
                    out += indent + encoded.mid(i, 68) + "\n";
                out += indent + "</data>";
            } else if constexpr (std::is_same_v<T, QString>) {
                out += "<string>" + escaped(v) + "</string>";
            } else if constexpr (std::is_same_v<T, UID>) {
                // A UID has no XML element of its own, so it becomes a dictionary with the single
                // key CF$UID.
                out += "<dict>\n" + indent + "\t<key>CF$UID</key>\n" + indent + "\t<integer>"
                    + QByteArray::number(quint64(v.value)) + "</integer>\n" + indent + "</dict>";
            } else if constexpr (std::is_same_v<T, std::shared_ptr<Array>>) {
                if (v->empty()) {
                    out += "<array/>";
                    return;
                }
                out += "<array>\n";
                for (const Value& element : *v) {
                    write(element, depth + 1, out);
                    out += "\n";
                }
                out += indent + "</array>";
            } else {
                // The remaining alternative is the Dictionary. A new alternative in Value::data
                // needs its own branch above, or it lands here.
                if (v->empty()) {
                    out += "<dict/>";
                    return;
                }
                out += "<dict>\n";
                for (const auto& [key, element] : *v) {
                    out += indent + "\t<key>" + escaped(key) + "</key>\n";
                    write(element, depth + 1, out);
                    out += "\n";
                }
                out += indent + "</dict>";
            }
        },
        value.data);
}

} // namespace

std::optional<Value> decode(QByteArrayView bytes, std::int64_t limit)
{
    if (std::uint64_t(bytes.size()) < kHeader + kTrailer || !bytes.startsWith("bplist00")
        || !BinaryPropertyListBudget::permits(bytes, limit))
        return std::nullopt;
    // The length test above guarantees 32 trailer bytes after the header, so the optionals below
    // are dereferenced without a check.
    Reader reader{bytes};
    const std::uint64_t trailer = std::uint64_t(bytes.size()) - kTrailer;
    reader.offsetSize = unsigned(*reader.number(trailer + 6, 1));
    reader.refSize = unsigned(*reader.number(trailer + 7, 1));
    reader.objects = *reader.number(trailer + 8, 8);
    const std::uint64_t top = *reader.number(trailer + 16, 8);
    reader.tableAt = *reader.number(trailer + 24, 8);
    const auto validSize = [](unsigned s) { return s == 1 || s == 2 || s == 4 || s == 8; };
    // The order matters: validSize() excludes a zero offsetSize before the division, and tableAt
    // is known not to pass the trailer before it is subtracted.
    if (!validSize(reader.offsetSize) || !validSize(reader.refSize) || reader.objects == 0 || top >= reader.objects
        || reader.tableAt < kHeader || reader.tableAt > trailer
        || (trailer - reader.tableAt) / reader.offsetSize < reader.objects)
        return std::nullopt;
    return reader.object(top, 0);
}

QByteArray toXML(const Value& value)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n";
    write(value, 0, out);
    out += "\n</plist>\n";
    return out;
}

} // namespace vf::BinaryPropertyList
