#include "Support/TextFile.h"

#include "Platform/SmallFile.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace vf {

namespace {

constexpr qsizetype kSampleLength = 8'192;
enum class ByteOrder { none, little, big };

ByteOrder utf16Mark(QByteArrayView bytes) noexcept
{
    if (bytes.size() >= 2) {
        const auto a = static_cast<unsigned char>(bytes[0]);
        const auto b = static_cast<unsigned char>(bytes[1]);
        if (a == 0xFF && b == 0xFE)
            return ByteOrder::little;
        if (a == 0xFE && b == 0xFF)
            return ByteOrder::big;
    }
    return ByteOrder::none;
}

char16_t unitAt(QByteArrayView bytes, qsizetype i, ByteOrder order) noexcept
{
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return order == ByteOrder::little ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
}

bool isHighSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

// A truncated prefix ends before its last line. In UTF-16 a line feed is a whole code unit
// (00 0A or 0A 00), and a 0x0A byte may be half of another character, so the cut goes by units.
QByteArray cutBeforeLastLine(const QByteArray& bytes)
{
    const ByteOrder order = utf16Mark(bytes);
    if (order == ByteOrder::none) {
        const auto lineFeed = bytes.lastIndexOf('\n');
        return lineFeed < 0 ? bytes : bytes.left(lineFeed);
    }
    const qsizetype units = (bytes.size() - 2) / 2;
    for (qsizetype u = units - 1; u >= 0; --u) {
        const qsizetype at = 2 + 2 * u;
        if (unitAt(bytes, at, order) == u'\n')
            return bytes.left(at);
    }
    // No line to cut at: keep whole code units and not the first half of a cut pair.
    qsizetype end = 2 + 2 * units;
    if (units > 0 && isHighSurrogate(unitAt(bytes, end - 2, order)))
        end -= 2;
    return bytes.left(end);
}

std::optional<QString> decodeUtf16(QByteArrayView body, ByteOrder order)
{
    if (body.size() % 2 != 0)
        return std::nullopt;
    QString text(body.size() / 2, Qt::Uninitialized);
    QChar* out = text.data();
    bool wantLow = false;
    for (qsizetype i = 0; i < body.size(); i += 2) {
        const char16_t unit = unitAt(body, i, order);
        if (wantLow != isLowSurrogate(unit))
            return std::nullopt;
        wantLow = isHighSurrogate(unit);
        out[i / 2] = QChar(unit);
    }
    if (wantLow)
        return std::nullopt;
    return text;
}

// More than one control byte in 50 (other than tab, line feed, form feed, carriage return and
// escape), or any zero byte, in the first 8 KiB marks binary data.
bool looksBinary(QByteArrayView bytes) noexcept
{
    const QByteArrayView sample = bytes.first(std::min(bytes.size(), kSampleLength));
    qsizetype controls = 0;
    for (const char c : sample) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            return true;
        if (byte < 0x20 && byte != 9 && byte != 10 && byte != 12 && byte != 13 && byte != 27)
            ++controls;
    }
    return controls * 50 > sample.size();
}

// Windows-1252 at 0x80–0x9F; 0 marks the five bytes the code page leaves unassigned. Every
// other byte is the Unicode code point of the same value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Absent when a byte is unassigned in Windows-1252: such bytes mean another encoding, and
// showing them as something else would misrepresent the file.
std::optional<QString> decodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const char16_t unit = TextFile::windows1252(byte);
        if (unit == 0 && byte != 0)
            return std::nullopt;
        out[i] = QChar(unit);
    }
    return text;
}

// The bytes are the start of a multi-byte UTF-8 character that lacks its last bytes.
bool isCutCharacter(QByteArrayView tail) noexcept
{
    const auto lead = static_cast<unsigned char>(tail[0]);
    const qsizetype length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length <= tail.size())
        return false;
    return std::all_of(tail.begin() + 1, tail.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
}

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    const std::string_view view(bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (!isValidUTF8(view))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

} // namespace

QString TextFile::NotText::message() const
{
    return QCoreApplication::translate("TextFile", "The file isn’t text.");
}

TextFile::Prefix TextFile::readPrefix(const URL& url, std::int64_t limit)
{
    if (limit < 0 || limit == std::numeric_limits<std::int64_t>::max() || !url.isFileURL())
        throw NotText();
    // Linux has no cloud placeholder flag to test: the file is read as it is.

    auto read = SmallFile::prefix(url.path(), limit, SmallFile::Links::follow);
    if (!read) {
        const SmallFile::Failure& failure = read.error();
        if (failure.reason == SmallFile::Failure::Reason::missing || failure.reason == SmallFile::Failure::Reason::error)
            throw PosixError(failure.error > 0 ? failure.error : EIO);
        throw NotText();
    }
    return Prefix {std::move(read->bytes), read->isTruncated};
}

TextFile TextFile::read(const URL& url, std::int64_t limit)
{
    Prefix prefix = readPrefix(url, limit);
    if (prefix.isTruncated)
        prefix.bytes = cutBeforeLastLine(prefix.bytes);
    std::optional<QString> text = decode(prefix.bytes);
    if (!text)
        throw NotText();
    if (text->contains(QLatin1Char('\r')))
        *text = normalizeNewlines(*text);
    return TextFile{std::move(*text), prefix.isTruncated};
}

char16_t TextFile::windows1252(unsigned char byte) noexcept
{
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char16_t(byte);
}

std::optional<QString> TextFile::decode(QByteArrayView bytes)
{
    if (const ByteOrder order = utf16Mark(bytes); order != ByteOrder::none)
        return decodeUtf16(bytes.sliced(2), order);
    if (looksBinary(bytes))
        return std::nullopt;
    QByteArrayView body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    if (auto text = decodeUtf8(body))
        return text;
    // A prefix may end inside a character: drop it when the last one, two or three bytes can
    // be the start of one. Other trailing bytes are text of another encoding and are kept.
    for (qsizetype drop = 1; drop <= 3 && body.size() > drop; ++drop) {
        if (!isCutCharacter(body.last(drop)))
            continue;
        if (auto text = decodeUtf8(body.chopped(drop)))
            return text;
    }
    return decodeWindows1252(body);
}

QString TextFile::normalizeNewlines(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QString TextFile::limitDescription()
{
    // The memory style: units of 1,024 bytes written "KB" (Qt's own formats write "kB" or "KiB").
    return QLocale().toString(limit / 1024) + QStringLiteral(" KB");
}

} // namespace vf
