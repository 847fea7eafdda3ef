/*
 * Copies a page through byte by byte and drops or rewrites three kinds of start tag. prepare()
 * drives the scan: at each `<` it classifies the name with tagNamed(), finds the closing `>` with
 * tagEnd(), and skips the whole tag when it is a meta, base or link. For a link, stylesheet()
 * parses the attribute bytes, and only a successful parse puts anything back, written afresh by
 * appendLink() with its values passed through escaped(). The functions share no state; each works
 * on its arguments alone.
 */
#include "PreviewWeb/HTMLPreviewMarkup.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>
#include <optional>

namespace vf {

namespace {

// Measured in bytes from the end of the tag name up to, not including, the closing `>`.
constexpr qsizetype attributesLimit = 8'192;
constexpr std::size_t attributeCountLimit = 32;

// The five bytes HTML calls whitespace; vertical tab is not one of them.
bool isSpace(char c) noexcept
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isLetter(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct StyleSheet {
    QString href;
    std::optional<QString> media;
};

// The style sheet reference of one link tag's attribute bytes. Every attribute must carry a
// value and appear once; anything else makes the whole link unusable.
std::optional<StyleSheet> stylesheet(QByteArrayView bytes)
{
    if (bytes.size() > attributesLimit)
        return std::nullopt;
    std::map<QByteArray, QString> attributes;
    const qsizetype n = bytes.size();
    qsizetype p = 0;
    const auto skipSpace = [&] {
        while (p < n && isSpace(bytes[p]))
            ++p;
    };
    while (true) {
        skipSpace();
        // A slash where a name would begin ends the list, so whatever follows it is ignored.
        if (p == n || bytes[p] == '/')
            break;
        const qsizetype nameStart = p;
        while (p < n && !isSpace(bytes[p]) && bytes[p] != '=')
            ++p;
        const QByteArray name = bytes.sliced(nameStart, p - nameStart).toByteArray().toLower();
        // The name is empty when a stray `=` stands where a name should begin. Names are
        // lower-cased first, so `HREF` and `href` count as a repeat. The size is tested before
        // insertion: 32 attributes pass and the next one fails.
        if (name.isEmpty() || attributes.contains(name) || attributes.size() == attributeCountLimit)
            return std::nullopt;
        skipSpace();
        // A bare attribute such as `disabled` fails here, and so does a final `=` with nothing
        // behind it.
        if (p == n || bytes[p] != '=' || p + 1 == n)
            return std::nullopt;
        ++p;
        skipSpace();
        if (p == n)
            return std::nullopt;
        QByteArrayView value;
        if (bytes[p] == '"' || bytes[p] == '\'') {
            const char quote = bytes[p];
            const qsizetype close = bytes.indexOf(quote, p + 1);
            if (close < 0)
                return std::nullopt;
            value = bytes.sliced(p + 1, close - p - 1);
            // No space is required after the closing quote, so `rel="stylesheet"href="a.css"`
            // still gives two attributes.
            p = close + 1;
        } else {
            const qsizetype start = p;
            // An unquoted value runs to the next space, slashes included: `href=a.css/` gives
            // `a.css/`, not `a.css`.
            while (p < n && !isSpace(bytes[p]))
                ++p;
            value = bytes.sliced(start, p - start);
        }
        attributes.emplace(name, QString::fromUtf8(value));
    }
    const auto rel = attributes.find("rel");
    const auto href = attributes.find("href");
    // The whole value is compared, ignoring case, so a list such as `alternate stylesheet` does
    // not match.
    if (rel == attributes.end() || rel->second.toLower() != QLatin1String("stylesheet") || href == attributes.end())
        return std::nullopt;
    StyleSheet sheet {href->second, std::nullopt};
    if (const auto media = attributes.find("media"); media != attributes.end())
        sheet.media = media->second;
    return sheet;
}

void appendLink(QByteArray& out, const StyleSheet& sheet)
{
    out += R"(<link rel="stylesheet" href=")";
    out += HTMLPreviewMarkup::escaped(sheet.href).toUtf8();
    out += '"';
    if (sheet.media) {
        out += R"( media=")";
        out += HTMLPreviewMarkup::escaped(*sheet.media).toUtf8();
        out += '"';
    }
    out += '>';
}

// The position of the `>` that ends a tag whose attributes start at `from`, quotes respected.
qsizetype tagEnd(QByteArrayView bytes, qsizetype from)
{
    char quote = 0;
    for (qsizetype k = from; k < bytes.size(); ++k) {
        const char c = bytes[k];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return k;
        }
    }
    // Also reached when a quote is never closed, because every later `>` then counts as quoted
    // text.
    return -1;
}

// What prepare() does with a start tag: copy it, drop it, or drop it and perhaps write a new one.
enum class Tag { other, removed, link };

Tag tagNamed(QByteArrayView name)
{
    const QByteArray lower = name.toByteArray().toLower();
    if (lower == "meta" || lower == "base")
        return Tag::removed;
    return lower == "link" ? Tag::link : Tag::other;
}

} // namespace

bool HTMLPreviewMarkup::isWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty()
        && url.userName().isEmpty() && url.password().isEmpty();
}

QString HTMLPreviewMarkup::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the input, so the ampersand of a reference just written is not escaped a
    // second time.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QLatin1String("&quot;"); break;
        case u'&': out += QLatin1String("&amp;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

QString HTMLPreviewMarkup::prepare(const QString& text)
{
    // Scanning bytes is enough: the characters looked for are ASCII, and in UTF-8 their bytes do
    // not occur inside a longer sequence.
    const QByteArray source = text.toUtf8();
    const QByteArrayView bytes(source);
    const qsizetype n = bytes.size();
    QByteArray out;
    out.reserve(n);
    qsizetype j = 0;
    while (j < n) {
        if (bytes[j] != '<') {
            out += bytes[j++];
            continue;
        }
        qsizetype i = j + 1;
        while (i < n && isLetter(bytes[i]))
            ++i;
        const Tag tag = tagNamed(bytes.sliced(j + 1, i - j - 1));
        // The name must end at a space, slash or `>`, so `link-x` is not taken for a link. Only
        // the `<` is copied here, and scanning resumes at the byte after it, so in `<<meta` the
        // second `<` is still examined.
        if (tag == Tag::other || i == n || !(isSpace(bytes[i]) || bytes[i] == '/' || bytes[i] == '>')) {
            out += '<';
            ++j;
            continue;
        }
        const qsizetype f = tagEnd(bytes, i);
        if (f < 0)
            break;
        if (tag == Tag::link) {
            if (const auto sheet = stylesheet(bytes.sliced(i, f - i)))
                appendLink(out, *sheet);
        }
        // The scan goes on behind the source tag; a rebuilt link exists only in `out` and is not
        // read again.
        j = f + 1;
    }
    return QString::fromUtf8(out);
}

} // namespace vf
