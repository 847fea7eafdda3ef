// The visible text of an HTML page without a parser: one forward scan over the bytes.
#include "AI/TextExtractor.h"

#include "Support/TextFile.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <string_view>

namespace vf::TextExtractor {

namespace {

// The contents of these go along with their tags. Names are lower case and compared whole, so
// "head" does not cover "header".
const QSet<QByteArray>& droppedElements()
{
    static const QSet<QByteArray> names = {"script", "style", "noscript", "svg", "template", "head"};
    return names;
}

const QSet<QByteArray>& blockElements()
{
    static const QSet<QByteArray> names = {"p",  "div", "br", "li", "ul", "ol", "tr", "td", "th", "h1", "h2",
                                           "h3", "h4", "h5", "h6", "section", "article", "header", "footer",
                                           "blockquote", "pre", "table"};
    return names;
}

// Keys keep their case, as the lookup is exact: "&AMP;" is found, "&Amp;" is not and stays as
// typed.
const QHash<QByteArray, QByteArray>& namedEntities()
{
    static const QHash<QByteArray, QByteArray> entities = {
        {"amp", "&"},          {"lt", "<"},           {"gt", ">"},           {"quot", "\""},
        {"apos", "'"},         {"nbsp", " "},         {"mdash", "\u2014"},   {"ndash", "\u2013"},
        {"hellip", "\u2026"},  {"rsquo", "\u2019"},   {"lsquo", "\u2018"},   {"rdquo", "\u201D"},
        {"ldquo", "\u201C"},   {"copy", "\u00A9"},    {"reg", "\u00AE"},     {"trade", "\u2122"},
        {"euro", "\u20AC"},    {"pound", "\u00A3"},   {"middot", "\u00B7"},  {"bull", "\u2022"},
        {"deg", "\u00B0"},     {"times", "\u00D7"},   {"AMP", "&"},          {"LT", "<"},
        {"GT", ">"},           {"QUOT", "\""},        {"COPY", "\u00A9"},    {"REG", "\u00AE"},
        {"TRADE", "\u2122"}};
    return entities;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// An opening or closing tag as HTMLScanner::tag() reads it: a lower-case name, and in end the
// position just past its ">".
struct Tag {
    QByteArray name;
    bool closing = false;
    qsizetype end = 0;
};

// Works on UTF-8 bytes, which is sound because "<", ">" and ASCII letters do not occur inside a
// multi-byte character. It keeps a reference to the bytes, so they must outlive the scanner.
class HTMLScanner {
public:
    explicit HTMLScanner(const QByteArray& bytes)
        : m_bytes(bytes)
        , m_count(bytes.size())
    {
    }

    // Copies text and replaces each piece of markup with a space or a line break, so that words on
    // its two sides do not run together. "<p>One</p><p>Two</p>" gives a break, "One", two breaks,
    // "Two" and a break; normalizeWhitespace later settles how many remain. Entities are left
    // encoded.
    QByteArray visibleText()
    {
        QByteArray out;
        out.reserve(m_count);
        qsizetype p = 0;
        while (p < m_count) {
            if (m_bytes[p] != '<') {
                // The run of text up to the next markup is copied whole.
                qsizetype next = m_bytes.indexOf('<', p);
                if (next < 0)
                    next = m_count;
                out.append(m_bytes.constData() + p, next - p);
                p = next;
                continue;
            }
            if (p + 3 < m_count && m_bytes[p + 1] == '!' && m_bytes[p + 2] == '-' && m_bytes[p + 3] == '-') {
                const std::optional<qsizetype> end = find("-->", p + 4);
                // A comment without its end swallows the rest of the page.
                p = end ? *end + 3 : m_count;
                out += ' ';
                continue;
            }
            const std::optional<Tag> found = tag(p);
            if (!found) {
                // Not a tag, as in "a < b": the sign is text, and the scan moves on by one byte so
                // that a tag right after it is still seen.
                out += '<';
                ++p;
                continue;
            }
            if (!found->closing && droppedElements().contains(found->name)) {
                // Markup inside a dropped element is not looked at, so a "<p>" within a script
                // adds nothing. Without an end tag the rest of the page is dropped.
                const std::optional<qsizetype> endTag = find("</" + found->name, found->end);
                if (endTag) {
                    const std::optional<qsizetype> close = this->close(*endTag);
                    p = close ? *close + 1 : m_count;
                } else {
                    p = m_count;
                }
                out += ' ';
                continue;
            }
            out += blockElements().contains(found->name) ? '\n' : ' ';
            p = found->end;
        }
        return out;
    }

    // The raw bytes between the first opening tag of that name and its end tag, or the end of the
    // page when there is none; nested tags and entities are still in them. The name must be lower
    // case, as find() and tag() compare it that way.
    std::optional<QByteArray> firstElement(const QByteArray& name)
    {
        // This search starts again at the top, while close() remembers a position from an earlier
        // scan. Kept, that position would be taken as the end of a tag near the start.
        m_nextClose = -1;
        qsizetype d = 0;
        for (;;) {
            const std::optional<qsizetype> i = find("<" + name, d);
            if (!i)
                return std::nullopt;
            const std::optional<Tag> found = tag(*i);
            // find() matches a prefix, so a search for "title" also stops at "<titlebar>";
            // comparing the whole name rejects it, and the search resumes one byte on.
            if (!found || found->name != name || found->closing) {
                d = *i + 1;
                continue;
            }
            const std::optional<qsizetype> end = find("</" + name, found->end);
            return m_bytes.mid(found->end, (end ? *end : m_count) - found->end);
        }
    }

private:
    // Reads the tag whose "<" is at p. A name is a letter followed by letters or digits, which
    // takes in "h1"; without a name or a later ">" there is no tag. Attributes are skipped by
    // jumping to that ">".
    std::optional<Tag> tag(qsizetype p)
    {
        Tag result;
        qsizetype start = p + 1;
        if (start < m_count && m_bytes[start] == '/') {
            result.closing = true;
            ++start;
        }
        qsizetype end = start;
        if (end < m_count && isAsciiLetter(m_bytes[end])) {
            ++end;
            while (end < m_count && (isAsciiLetter(m_bytes[end]) || isDigit(m_bytes[end])))
                ++end;
        }
        if (end == start)
            return std::nullopt;
        const std::optional<qsizetype> close = this->close(end);
        if (!close)
            return std::nullopt;
        result.name.reserve(end - start);
        for (qsizetype i = start; i < end; ++i)
            result.name += lower(m_bytes[i]);
        result.end = *close + 1;
        return result;
    }

    // The position of the next ">" at or after s. Start positions only grow within one scan, so
    // the remembered answer keeps a page full of "<" without ">" linear.
    std::optional<qsizetype> close(qsizetype s)
    {
        if (m_nextClose < s) {
            const qsizetype found = m_bytes.indexOf('>', s);
            // m_count stands for "no more", so later calls answer at once instead of searching to
            // the end again.
            m_nextClose = found < 0 ? m_count : found;
        }
        if (m_nextClose < m_count)
            return m_nextClose;
        return std::nullopt;
    }

    // Case-insensitive for the document (A to Z); needles are lower case.
    std::optional<qsizetype> find(const QByteArray& needle, qsizetype s) const
    {
        const qsizetype n = needle.size();
        // An empty needle has no first byte to compare below.
        if (n == 0 || n > m_count)
            return std::nullopt;
        const char first = needle[0];
        for (qsizetype j = std::max<qsizetype>(s, 0); j <= m_count - n; ++j) {
            if (lower(m_bytes[j]) != first)
                continue;
            qsizetype k = 1;
            while (k < n && lower(m_bytes[j + k]) == needle[k])
                ++k;
            if (k == n)
                return j;
        }
        return std::nullopt;
    }

    const QByteArray& m_bytes;
    const qsizetype m_count;
    qsizetype m_nextClose = -1;
};

// The character of a numeric reference; none for 0, values that do not fit 32 bits, surrogates,
// values beyond Unicode and the five bytes Windows-1252 leaves unassigned.
std::optional<QByteArray> character(std::string_view digits, int radix)
{
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = isDigit(c) ? c - '0' : lower(c) - 'a' + 10;
        value = value * std::uint64_t(radix) + std::uint64_t(digit);
        // Checked after each digit, so the next multiplication, by 16 at most, cannot overflow 64
        // bits. The digits must already suit the radix; reference() sees to that.
        if (value > 0xFFFF'FFFFu)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    char32_t scalar = char32_t(value);
    // Numbers 128 to 159 are read as Windows-1252 bytes, not as the control characters Unicode has
    // there: "&#128;" gives the euro sign.
    if (value >= 128 && value <= 159) {
        const char16_t unit = TextFile::windows1252(static_cast<unsigned char>(value));
        if (unit == 0)
            return std::nullopt;
        scalar = unit;
    } else if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return QString::fromUcs4(&scalar, 1).toUtf8();
}

struct Reference {
    QByteArray replacement;
    qsizetype after = 0;
};

// Reads the reference whose "&" is at p; the closing ";" is required. For "&#x41;" at 0 the body
// starts at 3, the digits end at 5 and after is 6, with "A" as the replacement. Nothing is
// returned for an unknown name or a refused number, and the caller then keeps the text as it
// stands.
std::optional<Reference> reference(const QByteArray& bytes, qsizetype p)
{
    const qsizetype count = bytes.size();
    qsizetype body = p + 1;
    bool numeric = false;
    bool hex = false;
    if (body < count && bytes[body] == '#') {
        numeric = true;
        ++body;
        if (body < count && (bytes[body] == 'x' || bytes[body] == 'X')) {
            hex = true;
            ++body;
        }
    }
    if (body >= count)
        return std::nullopt;
    qsizetype end = body;
    auto accepts = [&](char c) {
        if (!numeric)
            return isAsciiLetter(c);
        if (hex)
            return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f');
        return isDigit(c);
    };
    while (end < count && accepts(bytes[end]))
        ++end;
    if (end >= count || end == body || bytes[end] != ';')
        return std::nullopt;
    const std::string_view digits(bytes.constData() + body, std::size_t(end - body));
    std::optional<QByteArray> replacement;
    if (numeric) {
        replacement = character(digits, hex ? 16 : 10);
    } else {
        const auto found = namedEntities().constFind(QByteArray(digits.data(), qsizetype(digits.size())));
        if (found != namedEntities().constEnd())
            replacement = *found;
    }
    if (!replacement)
        return std::nullopt;
    return Reference{std::move(*replacement), end + 1};
}

// Tags in a title become single spaces; a tag never closed stays as typed.
QString strip(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Holds the "<" and what follows it until a ">" shows that it was a tag; at the end of the
    // text it is put back.
    std::optional<QString> pending;
    for (QChar c : text) {
        if (!pending) {
            if (c == QLatin1Char('<'))
                pending = QString(c);
            else
                out += c;
        } else if (c == QLatin1Char('>')) {
            pending.reset();
            out += QLatin1Char(' ');
        } else {
            *pending += c;
        }
    }
    if (pending)
        out += *pending;
    return out;
}

} // namespace

// One pass, and replacements are not read again: "&amp;lt;" becomes "&lt;", not "<".
QByteArray decodeEntities(const QByteArray& bytes)
{
    if (!bytes.contains('&'))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype p = 0;
    while (p < bytes.size()) {
        if (bytes[p] == '&') {
            if (std::optional<Reference> found = reference(bytes, p)) {
                out += found->replacement;
                p = found->after;
                continue;
            }
        }
        out += bytes[p];
        ++p;
    }
    return out;
}

QString decodeEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    return QString::fromUtf8(decodeEntities(text.toUtf8()));
}

// Tags are removed before entities are decoded, in the title as in the text; the other way round,
// an escaped "&lt;b&gt;" would turn into a tag and vanish.
ExtractedText html(const QString& source)
{
    const QByteArray bytes = source.toUtf8();
    HTMLScanner scanner(bytes);
    ExtractedText result;
    result.source = ExtractedText::Source::html;
    const QByteArray visible = scanner.visibleText();
    // Searched in the page itself, since the visible text has lost the head and with it the title.
    // The first h1 stands in when there is no title element.
    std::optional<QByteArray> rawTitle = scanner.firstElement("title");
    if (!rawTitle)
        rawTitle = scanner.firstElement("h1");
    if (rawTitle) {
        QString title = strip(QString::fromUtf8(*rawTitle));
        result.title = decodeEntities(title);
    }
    result.text = QString::fromUtf8(decodeEntities(visible));
    return result;
}

} // namespace vf::TextExtractor
