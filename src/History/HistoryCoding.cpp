/*
 * Writes history entries as compact JSON by hand and reads them back through Qt's JSON classes.
 * Encoding goes from encode through appendEntry to the small append functions, which share one
 * output buffer; decoding goes from decodeAll through decode to one checking reader per field
 * type, each returning a value or a message. Paths are bytes rather than text, so sequenceLength
 * decides for both encoding and textOfBytes which bytes are valid UTF-8, and bytesOfText reverses
 * the escape for the others. These three must agree, or a stored path would come back as a
 * different one.
 */
#include "History/HistoryCoding.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vf::HistoryCoding {

namespace {

// The 11323 days from 1970-01-01 to 2001-01-01, at 86400 seconds each, in microseconds. It is
// subtracted when writing a date and added when reading one.
constexpr std::int64_t kReferenceEpochMicroseconds = 978'307'200'000'000;
// Dates beyond this many seconds from 2001 (about 3000 years) are not dates this program wrote.
constexpr double kLargestReferenceSeconds = 1e11;

using Failure = std::unexpected<QString>;

// The length of the valid UTF-8 sequence at `at`, 0 when the byte there starts none.
std::size_t sequenceLength(std::string_view bytes, std::size_t at) noexcept
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    char32_t value = 0;
    // The high bits of the first byte give the length and the rest start the value. C3 A9 has
    // length 2 and starts with 3; the next byte makes it 3 * 64 + 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is no sequence. For a trailing E2 82 the result is
    // 0, and the caller then handles each of the two bytes alone.
    if (at + length > bytes.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // The smallest value that needs each length, indexed by that length; the first two places are
    // fillers, since one-byte sequences have already returned. C0 80 decodes to 0, below 0x80, and
    // is refused as overlong. Encoded surrogates such as ED A0 80 are refused too, which keeps the
    // surrogate range free for escaped bytes.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

void appendHex4(QByteArray& out, unsigned value)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u";
    // Takes four bits at a time from the top, so leading zeros are kept: 0x1F gives 001f and
    // 0xDCFF gives dcff.
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
}

// Writes a quoted JSON string and moves on by whole UTF-8 sequences, so a multi-byte character is
// never split by an escape.
void appendString(QByteArray& out, std::string_view bytes)
{
    out += '"';
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, at);
        if (length == 0) {
            appendHex4(out, 0xDC00u + static_cast<unsigned char>(bytes[at]));
            ++at;
            continue;
        }
        const char c = bytes[at];
        if (length == 1) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    appendHex4(out, static_cast<unsigned char>(c));
                else
                    out += c;
            }
        } else {
            out.append(bytes.data() + at, static_cast<qsizetype>(length));
        }
        at += length;
    }
    out += '"';
}

void appendString(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendString(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void appendNumber(QByteArray& out, double value)
{
    char buffer[64];
    // std::to_chars ignores the locale, so the decimal sign stays a point, and it writes the
    // shortest digits that read back as the same double. It adds no terminating zero, hence the
    // length taken from the returned pointer.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<qsizetype>(written.ptr - buffer));
}

void appendMoves(QByteArray& out, const std::vector<HistoryMove>& moves)
{
    out += '[';
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (i > 0)
            out += ',';
        out += "{\"from\":";
        appendString(out, moves[i].from);
        out += ",\"to\":";
        appendString(out, moves[i].to);
        out += '}';
    }
    out += ']';
}

void appendPaths(QByteArray& out, const std::vector<std::string>& paths)
{
    out += '[';
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            out += ',';
        appendString(out, paths[i]);
    }
    out += ']';
}

// The case name is the only key and its payload an object, even when empty; identity accepts just
// these two shapes.
void appendIdentity(QByteArray& out, const HistoryIdentity& identity)
{
    if (identity.which() == HistoryIdentity::Case::unavailable) {
        out += "{\"unavailable\":{}}";
        return;
    }
    out += "{\"recorded\":{\"_0\":";
    appendString(out, identity.recordedKey());
    out += "}}";
}

// Keys are written literally in one fixed order, each later one bringing its own leading comma. A
// new key also needs reading in decode, and entries stored before it must still pass there.
void appendEntry(QByteArray& out, const HistoryEntry& entry)
{
    out += "{\"id\":";
    // Without braces the id has the 36 characters that uuid insists on; with them it would have 38
    // and the entry would be dropped when read.
    appendString(out, entry.id.toString(QUuid::WithoutBraces).toUpper());
    out += ",\"date\":";
    appendNumber(out, referenceSeconds(entry.date));
    out += ",\"name\":";
    appendString(out, entry.name);
    out += ",\"kind\":";
    out += entry.kind == HistoryEntry::Kind::create ? "\"create\"" : "\"move\"";
    out += ",\"moves\":";
    appendMoves(out, entry.moves);
    out += ",\"created\":";
    appendPaths(out, entry.created);
    out += ",\"replacements\":";
    appendMoves(out, entry.replacements);
    out += ",\"containers\":";
    appendPaths(out, entry.containers);
    out += ",\"ownership\":{";
    bool first = true;
    for (const auto& [path, identity] : entry.ownership) {
        if (!first)
            out += ',';
        first = false;
        appendString(out, path);
        out += ':';
        appendIdentity(out, identity);
    }
    out += "},\"undone\":";
    out += entry.undone ? "true" : "false";
    // The two last fields are left out when unset, and decode takes their absence for exactly
    // that.
    if (entry.changed) {
        out += ",\"changed\":";
        appendNumber(out, referenceSeconds(*entry.changed));
    }
    if (entry.partlyUndone)
        out += ",\"partlyUndone\":true";
    out += '}';
}

QString missing(const char* key)
{
    return QStringLiteral("History entry has no valid \"%1\".").arg(QLatin1String(key));
}

// Turns a JSON string back into path bytes. An empty string passes here; moves and paths refuse it
// themselves, with a message of their own.
std::expected<std::string, QString> path(const QJsonValue& value, const char* key)
{
    if (!value.isString())
        return Failure(missing(key));
    auto bytes = bytesOfText(value.toString());
    if (!bytes)
        return Failure(missing(key));
    return std::move(*bytes);
}

std::expected<HistoryDate, QString> date(const QJsonValue& value, const char* key)
{
    if (!value.isDouble())
        return Failure(missing(key));
    const double seconds = value.toDouble();
    // The bound also protects the conversion that follows: 1e11 seconds are 1e17 microseconds,
    // well within the 9.2e18 a 64-bit integer holds, while a larger or infinite value could not be
    // rounded to one.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestReferenceSeconds)
        return Failure(missing(key));
    return dateOfReferenceSeconds(seconds);
}

// One bad element fails the whole list, since an entry with some of its moves left out would
// describe a different operation. Errors name the list's key, not "from" or "to".
std::expected<std::vector<HistoryMove>, QString> moves(const QJsonValue& value, const char* key)
{
    if (!value.isArray())
        return Failure(missing(key));
    std::vector<HistoryMove> result;
    const QJsonArray array = value.toArray();
    result.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return Failure(missing(key));
        const QJsonObject object = element.toObject();
        // An absent key yields an undefined value, which path refuses like any other value that is
        // not a string.
        auto from = path(object.value(QLatin1String("from")), key);
        auto to = path(object.value(QLatin1String("to")), key);
        if (!from || !to)
            return Failure(missing(key));
        if (from->empty() || to->empty())
            return Failure(QStringLiteral("History needs a source and destination for each move."));
        result.emplace_back(std::move(*from), std::move(*to));
    }
    return result;
}

std::expected<std::vector<std::string>, QString> paths(const QJsonValue& value, const char* key)
{
    if (!value.isArray())
        return Failure(missing(key));
    std::vector<std::string> result;
    const QJsonArray array = value.toArray();
    result.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        auto bytes = path(element, key);
        if (!bytes)
            return Failure(bytes.error());
        if (bytes->empty())
            return Failure(QStringLiteral("History paths cannot be empty."));
        result.push_back(std::move(*bytes));
    }
    return result;
}

std::expected<HistoryIdentity, QString> identity(const QJsonValue& value)
{
    if (!value.isObject())
        return Failure(missing("ownership"));
    const QJsonObject object = value.toObject();
    // The single key is what tells the cases apart. An empty object or one with both cases is
    // refused before begin() is read, so there is always a member to read.
    if (object.size() != 1)
        return Failure(QStringLiteral("Invalid number of keys found, expected one."));
    const QString which = object.begin().key();
    const QJsonValue payload = object.begin().value();
    if (which == QLatin1String("unavailable") && payload.isObject())
        return HistoryIdentity::unavailable();
    if (which == QLatin1String("recorded") && payload.isObject()) {
        const QJsonValue key = payload.toObject().value(QLatin1String("_0"));
        if (key.isString())
            return HistoryIdentity::recorded(key.toString().toStdString());
    }
    return Failure(missing("ownership"));
}

std::optional<QUuid> uuid(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Only the plain 36-character form, without braces.
    if (text.size() != 36 || text.startsWith(QLatin1Char('{')))
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // QUuid::fromString answers unreadable text with the null id, which is also the proper result
    // for the all-zero text. Comparing the text separates the two.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace

QByteArray encode(const std::vector<HistoryEntry>& entries)
{
    QByteArray out;
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out += ',';
        appendEntry(out, entries[i]);
    }
    out += ']';
    return out;
}

// The pointers are followed without a check, so each must point to an entry. The output is the
// same as for a vector of the entries themselves.
QByteArray encode(const std::vector<std::shared_ptr<const HistoryEntry>>& entries)
{
    QByteArray out;
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out += ',';
        appendEntry(out, *entries[i]);
    }
    out += ']';
    return out;
}

QByteArray encode(const HistoryEntry& entry)
{
    QByteArray out;
    appendEntry(out, entry);
    return out;
}

// Checks the fields one after another and returns at the first that fails, so a caller gets a
// complete entry or a message, never a partly filled entry.
std::expected<HistoryEntry, QString> decode(const QJsonValue& value)
{
    if (!value.isObject())
        return Failure(QStringLiteral("History entry is not an object."));
    const QJsonObject object = value.toObject();
    HistoryEntry entry;

    const auto id = uuid(object.value(QLatin1String("id")));
    if (!id)
        return Failure(missing("id"));
    entry.id = *id;

    auto recordedAt = date(object.value(QLatin1String("date")), "date");
    if (!recordedAt)
        return Failure(recordedAt.error());
    entry.date = *recordedAt;

    const QJsonValue name = object.value(QLatin1String("name"));
    if (!name.isString())
        return Failure(missing("name"));
    entry.name = name.toString();

    const QJsonValue kind = object.value(QLatin1String("kind"));
    // Compared as JSON values, so a missing kind or one of another type matches neither name and
    // ends in the error.
    if (kind == QJsonValue(QLatin1String("move")))
        entry.kind = HistoryEntry::Kind::move;
    else if (kind == QJsonValue(QLatin1String("create")))
        entry.kind = HistoryEntry::Kind::create;
    else
        return Failure(missing("kind"));

    auto moved = moves(object.value(QLatin1String("moves")), "moves");
    if (!moved)
        return Failure(moved.error());
    entry.moves = std::move(*moved);
    auto created = paths(object.value(QLatin1String("created")), "created");
    if (!created)
        return Failure(created.error());
    entry.created = std::move(*created);
    auto replaced = moves(object.value(QLatin1String("replacements")), "replacements");
    if (!replaced)
        return Failure(replaced.error());
    entry.replacements = std::move(*replaced);
    auto containers = paths(object.value(QLatin1String("containers")), "containers");
    if (!containers)
        return Failure(containers.error());
    entry.containers = std::move(*containers);

    const QJsonValue ownership = object.value(QLatin1String("ownership"));
    if (!ownership.isObject())
        return Failure(missing("ownership"));
    const QJsonObject owned = ownership.toObject();
    // Member names are paths in text form and need the same conversion back to bytes as path
    // values do.
    for (auto member = owned.begin(); member != owned.end(); ++member) {
        auto at = bytesOfText(member.key());
        if (!at)
            return Failure(missing("ownership"));
        auto recorded = identity(member.value());
        if (!recorded)
            return Failure(recorded.error());
        // Different member names can give the same bytes: the character é and the units U+DCC3
        // U+DCA9 both become C3 A9. The one visited later then replaces the earlier.
        entry.ownership.insert_or_assign(std::move(*at), std::move(*recorded));
    }

    const QJsonValue undone = object.value(QLatin1String("undone"));
    if (!undone.isBool())
        return Failure(missing("undone"));
    entry.undone = undone.toBool();

    const QJsonValue changed = object.value(QLatin1String("changed"));
    // An explicit null counts as absent. Any other value must be a valid date, or the entry is
    // refused.
    if (!changed.isUndefined() && !changed.isNull()) {
        auto changedAt = date(changed, "changed");
        if (!changedAt)
            return Failure(changedAt.error());
        entry.changed = *changedAt;
    }
    // Absent or not a boolean both read as false, so this field cannot make an entry unreadable.
    entry.partlyUndone = object.value(QLatin1String("partlyUndone")).toBool(false);
    return entry;
}

// An unreadable entry costs only itself: with three elements and a bad second one, the result has
// two entries in their stored order and dropped is 1. An empty array gives a result without
// entries, which differs from the empty optional for data that is no array.
std::optional<Decoded> decodeAll(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    Decoded result;
    const QJsonArray array = document.array();
    result.entries.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        auto entry = decode(element);
        if (entry)
            result.entries.push_back(std::move(*entry));
        else
            ++result.dropped;
    }
    return result;
}

// The same escape as in appendString, but as UTF-16 units: the bytes 61 FF become "a" and U+DCFF.
QString textOfBytes(std::string_view bytes)
{
    QString text;
    // Enough for the whole text, since no sequence gives more units than it has bytes; four bytes
    // give two units and a stray byte gives one.
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, at);
        if (length == 0) {
            text += QChar(static_cast<char16_t>(0xDC00u + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        text += QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length));
        at += length;
    }
    return text;
}

std::optional<std::string> bytesOfText(const QString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    // Writes UTF-8 by hand so that escaped bytes can go in between unchanged. U+1F600 takes the
    // last branch and becomes F0 9F 98 80. Surrogates must not reach it, which the order of the
    // tests below sees to.
    const auto appendUtf8 = [&bytes](char32_t value) {
        if (value < 0x80) {
            bytes += static_cast<char>(value);
        } else if (value < 0x800) {
            bytes += static_cast<char>(0xC0 | (value >> 6));
            bytes += static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            bytes += static_cast<char>(0xE0 | (value >> 12));
            bytes += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (value >> 18));
            bytes += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (value & 0x3F));
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A pair is tested before the escape, as its second half may lie in the escape range.
        // U+10080 is D800 DC80, and taken singly its second unit would be read as the byte 80.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            appendUtf8(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            // Skips the second half, which has already been used.
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += static_cast<char>(unit - 0xDC00);
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate outside the escape range stands for no byte, so the whole text is
            // refused instead of yielding a path that names something else.
            return std::nullopt;
        } else {
            appendUtf8(unit);
        }
    }
    return bytes;
}

// Dates before 2001 come out negative. One and a half seconds after the start of 2001 gives 1.5.
double referenceSeconds(HistoryDate date)
{
    const std::int64_t microseconds = date.time_since_epoch().count() - kReferenceEpochMicroseconds;
    return static_cast<double>(microseconds) / 1e6;
}

HistoryDate dateOfReferenceSeconds(double seconds)
{
    // Rounds instead of truncating, because a decimal fraction is seldom exact as a double and a
    // product just under a whole number would lose a microsecond. The caller must keep the value
    // in range, as date does; 1.5 becomes 1500000 before the epoch is added.
    const auto microseconds = static_cast<std::int64_t>(std::llround(seconds * 1e6));
    return HistoryDate(std::chrono::microseconds(microseconds + kReferenceEpochMicroseconds));
}

} // namespace vf::HistoryCoding
