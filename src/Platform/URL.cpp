/*
 * Holds a location as raw path bytes for local files, or as a QUrl for anything else, and does
 * path arithmetic on both. File names need not be valid UTF-8, so file paths stay byte strings;
 * displayString turns them into text with escapes that bytesOfShown reads back. In a file path a
 * closing slash marks a folder: path() strips it, hasDirectoryPath() tests it, and methods that
 * derive a new location hand it on through fileURL. Comparison and hashing see that slash, so "/a"
 * and "/a/" are different locations.
 */
#include "Platform/URL.h"

#include <QDir>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace vf {

namespace {

// Length of the valid UTF-8 sequence starting at i, or 0.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) noexcept
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    std::size_t n;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 0x02, grows to 0x82 and ends
        // as 0x20AC.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // `minimum` is indexed by length. C0 AF would decode to 0x2F in two bytes, below the 0x80 that
    // length 2 needs, so it is refused.
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The scalar of the valid sequence of length n at i.
char32_t scalarAt(std::string_view s, std::size_t i, std::size_t n) noexcept
{
    // Masks, indexed by length, that keep the payload bits of the lead byte. Nothing is checked
    // here, so n must be a nonzero result of utf8SequenceLength.
    static constexpr unsigned char lead[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(s[i]) & lead[n];
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// Scalars that would hide, reorder or break a shown name: controls, line and paragraph
// separators, format characters (bidirectional controls, zero-width spaces and joiners, the byte
// order mark, tags) and the Hangul fillers, which render as nothing.
bool hiddenScalar(char32_t scalar) noexcept
{
    switch (QChar::category(scalar)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return scalar == 0x115F || scalar == 0x1160 || scalar == 0x3164 || scalar == 0xFFA0;
    }
}

// By hand: Qt's UTF-32 decoding takes a leading U+FEFF for a byte order mark and drops it.
void appendUTF8(std::string& out, unsigned scalar)
{
    if (scalar < 0x80) {
        out += char(scalar);
    } else if (scalar < 0x800) {
        out += char(0xC0 | (scalar >> 6));
        out += char(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += char(0xE0 | (scalar >> 12));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    } else {
        out += char(0xF0 | (scalar >> 18));
        out += char(0x80 | ((scalar >> 12) & 0x3F));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    }
}

std::string currentDirectory()
{
    std::string buffer(4096, '\0');
    // ERANGE means the buffer is too small, so it doubles and tries again. Any other failure, such
    // as a working directory that was removed, falls back to the root, which keeps the result
    // absolute.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    // Cuts the buffer at the terminator getcwd wrote, since the rest is padding.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

std::string_view withoutTrailingSlashes(std::string_view path) noexcept
{
    // The size test keeps "/" itself, which would otherwise become empty.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

} // namespace

bool isValidUTF8(std::string_view bytes) noexcept
{
    for (std::size_t i = 0; i < bytes.size();) {
        // Runs of ASCII, most of any XML or text, eight bytes at a time.
        std::uint64_t word;
        if (i + sizeof word <= bytes.size()) {
            // Copied because the offset may be unaligned. If no byte has its top bit set, all
            // eight are ASCII; otherwise one sequence is checked below and the fast test is tried
            // again after it.
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += sizeof word;
                continue;
            }
        }
        const auto n = utf8SequenceLength(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Looks for invalid bytes and hidden scalars. A backslash alone does not count, although
// displayString doubles it.
bool needsEscapes(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto n = utf8SequenceLength(bytes, i);
        if (n == 0 || hiddenScalar(scalarAt(bytes, i, n)))
            return true;
        i += n;
    }
    return false;
}

// Plain text is gathered as a run from `runStart` and converted in one go. Each escape first
// flushes the run before it and then restarts the run behind itself. The bytes 61 FF 62 come out
// as a\xFFb.
QString displayString(std::string_view bytes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t runStart = 0;
    auto flush = [&](std::size_t end) {
        if (end > runStart)
            out += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(end - runStart));
    };
    auto hex = [](unsigned value, int width) {
        return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto n = utf8SequenceLength(bytes, i);
        if (n == 0) {
            flush(i);
            out += QLatin1String("\\x") + hex(static_cast<unsigned char>(bytes[i]), 2);
            // Skips just the one bad byte, because the next may begin a valid sequence.
            runStart = ++i;
            continue;
        }
        const char32_t scalar = scalarAt(bytes, i, n);
        // Doubled so that a name really containing the four characters \xFF is shown differently
        // from one holding the byte FF.
        if (scalar == U'\\') {
            flush(i);
            out += QLatin1String("\\\\");
            runStart = i + n;
        } else if (scalar < 0x80 && hiddenScalar(scalar)) {
            flush(i);
            out += QLatin1String("\\x") + hex(unsigned(scalar), 2);
            runStart = i + n;
        } else if (hiddenScalar(scalar)) {
            flush(i);
            out += scalar < 0x10000 ? QLatin1String("\\u") + hex(unsigned(scalar), 4)
                                    : QLatin1String("\\U") + hex(unsigned(scalar), 8);
            runStart = i + n;
        }
        i += n;
    }
    flush(bytes.size());
    return out;
}

// Reverses displayString. Text typed by hand may hold a backslash that begins no complete escape;
// it is then kept as it stands, and so is a lone one at the end.
std::string bytesOfShown(const QString& shown)
{
    const std::string text = shown.toStdString();
    std::string out;
    out.reserve(text.size());
    auto hexValue = [&](std::size_t at, std::size_t width) -> std::optional<unsigned> {
        // An escape cut off by the end of the text gives no value, the same as one with a wrong
        // digit.
        if (at + width > text.size())
            return std::nullopt;
        unsigned value = 0;
        for (std::size_t k = 0; k < width; ++k) {
            const char c = text[at + k];
            const int digit = hexDigitValue(c);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + unsigned(digit);
        }
        return value;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i++];
            continue;
        }
        const char kind = text[i + 1];
        if (kind == '\\') {
            out += '\\';
            i += 2;
            continue;
        }
        const std::size_t width = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        const auto value = width ? hexValue(i + 2, width) : std::nullopt;
        if (value && kind == 'x') {
            // Appended as a raw byte without encoding, even above 0x7F: this is how bytes that
            // were never valid UTF-8 come back.
            out += char(*value);
        } else if (value && *value <= 0x10FFFF && (*value < 0xD800 || *value > 0xDFFF)) {
            appendUTF8(out, *value);
        } else {
            // Not one of the escapes names are shown with: the backslash is an ordinary character.
            out += text[i++];
            continue;
        }
        i += 2 + width;
    }
    return out;
}

// Takes the text literally: unlike bytesOfShown, it reads no escapes.
std::string bytesOf(const QString& text)
{
    return text.toStdString();
}

URL URL::fileURL(std::string_view path, bool isDirectory)
{
    URL url;
    url.m_isFile = true;
    // A relative path is joined to the working directory of this moment, and an empty one gives
    // that directory itself. Nothing is standardized: "../a" in /home becomes "/home/../a".
    if (path.empty() || path.front() != '/') {
        std::string absolute = currentDirectory();
        if (!path.empty()) {
            if (absolute.back() != '/')
                absolute += '/';
            absolute += path;
        }
        url.m_path = std::move(absolute);
    } else {
        url.m_path = std::string(path);
    }
    // Only adds a slash. A path that already ends in one stays a folder even when `isDirectory` is
    // false.
    if (isDirectory && url.m_path.back() != '/')
        url.m_path += '/';
    return url;
}

URL URL::fileURL(const QString& path, bool isDirectory)
{
    return fileURL(bytesOf(path), isDirectory);
}

URL URL::fromQUrl(const QUrl& qurl)
{
    if (qurl.isLocalFile() || qurl.scheme() == QLatin1String("file")) {
        // The encoded form is pure ASCII, so toLatin1 loses nothing, and decoding it to bytes
        // keeps a %FF that would not survive as text. A closing slash passes through and still
        // marks a folder.
        const QByteArray encoded = qurl.path(QUrl::FullyEncoded).toLatin1();
        const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
        return fileURL(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    URL url;
    url.m_url = qurl;
    return url;
}

URL URL::fromString(const QString& text)
{
    // Text starting with a slash is a plain path, in which '%', '#' and '?' are ordinary
    // characters. Anything else is parsed as a URL, where they have their special meaning.
    if (text.startsWith(QLatin1Char('/')))
        return fileURL(text, text.endsWith(QLatin1Char('/')));
    return fromQUrl(QUrl(text));
}

QString URL::scheme() const
{
    return m_isFile ? QStringLiteral("file") : m_url.scheme();
}

std::string URL::path() const
{
    if (m_isFile)
        return std::string(withoutTrailingSlashes(m_path));
    // Decoded through bytes for the same reason as in fromQUrl.
    const QByteArray bytes = QByteArray::fromPercentEncoding(m_url.path(QUrl::FullyEncoded).toLatin1());
    return std::string(withoutTrailingSlashes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

bool URL::hasDirectoryPath() const noexcept
{
    if (m_isFile)
        return !m_path.empty() && m_path.back() == '/';
    return m_url.path().endsWith(QLatin1Char('/'));
}

std::string URL::lastPathComponent() const
{
    const std::string p = path();
    if (p.empty())
        return {};
    // The root has no name after its last slash, so it stands for itself.
    if (p == "/")
        return p;
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const
{
    const std::string name = lastPathComponent();
    const auto dot = name.rfind('.');
    // A dot that starts or ends the name makes no extension: ".profile" and "name." have none,
    // while "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name == "/")
        return {};
    return name.substr(dot + 1);
}

std::vector<std::string> URL::pathComponents() const
{
    std::vector<std::string> parts;
    const std::string p = path();
    if (p.empty())
        return parts;
    if (p.front() == '/')
        parts.emplace_back("/");
    // "/usr/lib" gives "/", "usr" and "lib". Empty pieces from doubled slashes are skipped, and
    // after the last piece start is size + 1, which ends the loop.
    std::size_t start = 0;
    while (start <= p.size()) {
        auto end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        if (end > start)
            parts.emplace_back(p.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const
{
    // QUrl gives and takes the decoded path here, so a '%' in the component is an ordinary
    // character. The component is not checked in either branch: one with a slash inside adds
    // several levels.
    if (!m_isFile) {
        URL url = *this;
        QString p = url.m_url.path();
        if (!p.endsWith(QLatin1Char('/')))
            p += QLatin1Char('/');
        p += QString::fromUtf8(component.data(), static_cast<qsizetype>(component.size()));
        if (isDirectory)
            p += QLatin1Char('/');
        url.m_url.setPath(p);
        return url;
    }
    std::string p = m_path;
    if (p.empty() || p.back() != '/')
        p += '/';
    p += component;
    return fileURL(p, isDirectory);
}

URL URL::appendingPathExtension(std::string_view extension) const
{
    // Asked first, because path() drops the closing slash so that the extension lands on the name:
    // "/a/b/" with "zip" becomes "/a/b.zip/".
    const bool directory = hasDirectoryPath();
    std::string p = path();
    p += '.';
    p += extension;
    if (!m_isFile) {
        URL url = *this;
        url.m_url.setPath(QString::fromStdString(p) + (directory ? QStringLiteral("/") : QString()));
        return url;
    }
    return fileURL(p, directory);
}

URL URL::deletingLastPathComponent() const
{
    const std::string p = path();
    // The root is its own parent, so a loop that climbs must stop when the location no longer
    // changes.
    if (p.empty() || p == "/")
        return *this;
    const auto slash = p.rfind('/');
    // "/a/b" gives "/a", and "/a", whose only slash is at 0, gives "/". The result is marked as a
    // folder below.
    std::string parent = slash == std::string::npos || slash == 0 ? std::string("/") : p.substr(0, slash);
    if (!m_isFile) {
        URL url = *this;
        url.m_url.setPath(QString::fromStdString(parent == "/" ? parent : parent + "/"));
        return url;
    }
    return fileURL(parent, true);
}

URL URL::deletingPathExtension() const
{
    const std::string extension = pathExtension();
    if (extension.empty())
        return *this;
    std::string p = path();
    // The extra one is the dot: "/a/x.tar.gz" loses three bytes and the dot and becomes
    // "/a/x.tar". This fits because path() and pathExtension() both work without the closing
    // slash.
    p.resize(p.size() - extension.size() - 1);
    if (!m_isFile) {
        URL url = *this;
        url.m_url.setPath(QString::fromStdString(p) + (hasDirectoryPath() ? QStringLiteral("/") : QString()));
        return url;
    }
    return fileURL(p, hasDirectoryPath());
}

// Works on the text alone: "/a/./b//../c" becomes "/a/c", and ".." at the root is ignored.
// Symbolic links are not looked up, so when a piece before ".." is a link, the system may reach
// another folder. The kept pieces are views into the argument and are copied only at the end.
std::string URL::lexicalPath(std::string_view absolutePath)
{
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= absolutePath.size()) {
        auto end = absolutePath.find('/', start);
        if (end == std::string_view::npos)
            end = absolutePath.size();
        const auto piece = absolutePath.substr(start, end - start);
        if (piece.empty() || piece == ".") {
        } else if (piece == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else {
            kept.push_back(piece);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& piece : kept) {
        out += '/';
        out += piece;
    }
    return out.empty() ? std::string("/") : out;
}

namespace {

// Whether lexicalPath would give a path below the root back unchanged: absolute, and no piece
// empty, "." or "..". A folder's one closing slash is the caller's to strip.
bool isLexical(std::string_view path) noexcept
{
    if (path.size() < 2 || path.front() != '/')
        return false;
    // A closing slash would give an empty last piece and fail the test, which is why the caller
    // strips one first.
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

URL URL::lexicallyStandardized() const
{
    if (!m_isFile || m_path.empty())
        return *this;
    // Most locations are standard already (validators ask for every key), so they are not rebuilt.
    std::string_view body = m_path;
    if (body.back() == '/')
        body.remove_suffix(1);
    if (m_path == "/" || isLexical(body))
        return *this;
    // lexicalPath drops a closing slash, so the folder mark is passed along separately.
    return fileURL(lexicalPath(m_path), hasDirectoryPath());
}

QUrl URL::toQUrl() const
{
    if (!m_isFile)
        return m_url;
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Encodes bytes, not text, so names that are not UTF-8 survive the way back through fromQUrl.
    // '%', '?' and '#' are missing from the list of kept characters and are escaped: "/a%b"
    // becomes "/a%25b".
    const QByteArray encoded = QByteArray(m_path.data(), static_cast<qsizetype>(m_path.size()))
                                   .toPercentEncoding("/!$&'()*+,;=:@~");
    // Strict mode takes the string as already encoded.
    url.setPath(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

QString URL::displayPath() const
{
    if (m_isFile)
        return displayString(path());
    return m_url.toDisplayString(QUrl::RemovePassword);
}

QString URL::displayName() const
{
    return displayString(lastPathComponent());
}

bool operator==(const URL& a, const URL& b) noexcept
{
    return a.m_isFile == b.m_isFile && a.m_path == b.m_path && a.m_url == b.m_url;
}

std::strong_ordering operator<=>(const URL& a, const URL& b) noexcept
{
    // false sorts before true, so other locations come before files.
    if (auto c = a.m_isFile <=> b.m_isFile; c != 0)
        return c;
    if (auto c = a.m_path <=> b.m_path; c != 0)
        return c;
    // Compared by encoded bytes, so the order does not depend on the locale.
    const QByteArray ea = a.m_url.toEncoded();
    const QByteArray eb = b.m_url.toEncoded();
    const int c = ea.compare(eb);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::size_t URL::hash() const noexcept
{
    // For files the path alone is hashed, which is enough for equal locations to get equal hashes.
    if (m_isFile)
        return std::hash<std::string>()(m_path);
    return qHash(m_url);
}

} // namespace vf
