/*
 * Turns a file into normalized, length-limited text with an optional title. The extension, or the
 * content type it implies, picks one reader: PDF, rich text, HTML, plain text or, with OCR on,
 * pictures. extractNow checks cancellation, limits and size first, calls that reader and sends
 * what it read through finish(), which applies the same whitespace, length and title rules to each
 * kind. extract() runs the same work on a thread of its own. canExtract and readsWithWorker answer
 * from name and type without opening the file, so their tests have to change along with the choice
 * in extractNow.
 */
#include "AI/TextExtractor.h"

#include "Footprints/FolderSizer.h"
#include "Model/ContentTypeConformance.h"
#include "Support/DatalessFile.h"
#include "Support/OwnThread.h"
#include "Support/TextFile.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <array>
#include <limits>
#include <sys/stat.h>

namespace vf {

namespace {

using Source = ExtractedText::Source;

// In the order of the Source enumerators: rawValue uses the enumerator as an index and sourceNamed
// turns the index back into one, so a new source needs its name at the matching place.
constexpr std::array<const char*, 7> kSourceNames = {"plain", "markdown", "code", "rich", "html", "pdf", "ocr"};

const QSet<QString>& plainTextExtensions()
{
    static const QSet<QString> extensions = {
        "txt",  "text", "md",    "markdown", "mdown", "mkd",    "log",   "csv",    "tsv",    "json",       "yaml",
        "yml",  "toml", "ini",   "cfg",      "conf",  "swift",  "py",    "js",     "mjs",    "cjs",        "ts",
        "tsx",  "jsx",  "go",    "rs",       "rb",    "java",   "kt",    "kts",    "c",      "h",          "m",
        "mm",   "cc",   "cpp",   "hpp",      "cs",    "php",    "pl",    "lua",    "r",      "scala",      "sh",
        "zsh",  "bash", "fish",  "sql",      "css",   "scss",   "less",  "xml",    "tex",    "org",        "rst",
        "adoc", "gradle", "properties", "env", "graphql", "proto", "vue", "svelte", "dart", "ex", "exs"};
    return extensions;
}

// A subset of the plain-text extensions; these files also get a title from their first heading.
const QSet<QString>& markdownExtensions()
{
    static const QSet<QString> extensions = {"md", "markdown", "mdown", "mkd"};
    return extensions;
}

const QSet<QString>& htmlExtensions()
{
    static const QSet<QString> extensions = {"html", "htm", "xhtml"};
    return extensions;
}

const QSet<QString>& imageExtensions()
{
    static const QSet<QString> extensions = {"png", "jpg", "jpeg", "heic", "tiff", "tif", "gif", "bmp", "webp"};
    return extensions;
}

// Plain-text files that are prose or data rather than code.
const QSet<QString>& proseExtensions()
{
    static const QSet<QString> extensions = {"txt", "text", "log", "csv", "tsv"};
    return extensions;
}

// Lower case, because the extension sets and richType compare exactly: "Report.PDF" gives "pdf".
QString lowerExtension(const URL& url)
{
    return QString::fromUtf8(url.pathExtension()).toLower();
}

// The type the extension alone gives, as a kind of data.
ContentType typeForExtension(const QString& extension)
{
    if (extension.isEmpty())
        return {};
    // The lookup wants a file name, so a made-up one carries the extension. A default type says
    // nothing about the content and is returned as no type.
    const ContentType type = ContentType::forFileName(("x." + extension).toStdString());
    return type.isDefault() ? ContentType() : type;
}

bool isRTF(ContentType type)
{
    if (!type)
        return false;
    const QMimeType& mime = type.mimeType();
    return mime.name() == "application/rtf" || mime.inherits("application/rtf") || mime.name() == "text/rtf"
        || mime.inherits("text/rtf");
}

bool conformsToPDF(ContentType type) { return conforms(type, AbstractContentType::pdf); }
bool conformsToHTML(ContentType type) { return conforms(type, AbstractContentType::html); }
bool conformsToCode(ContentType type) { return conforms(type, AbstractContentType::sourceCode); }
bool conformsToPlain(ContentType type) { return conforms(type, AbstractContentType::plainText); }
bool conformsToImage(ContentType type) { return conforms(type, AbstractContentType::image); }

// The spaces normalizeWhitespace folds, the no-break space among them. Other Unicode spaces, such
// as U+3000, are kept as text.
bool isSpace(char32_t c) { return c == 0x09 || c == 0x0B || c == 0x0C || c == 0x20 || c == 0xA0; }
bool isBreak(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

// Spaces, tabs and line breaks only: what trimming "whitespace and newlines" removes.
bool isBlank(const QString& text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// The length in UTF-16 units of the first `count` user-perceived characters, or none when the
// text has no more than that many.
std::optional<qsizetype> graphemePrefix(const QString& text, std::int64_t count)
{
    // A character takes at least one UTF-16 unit, so a text of no more than count units cannot be
    // too long and needs no boundary search.
    if (text.size() <= count)
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::int64_t seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        position = finder.toNextBoundary();
        // Reaching the end within count steps means nothing has to be cut. Two letters with a
        // combining accent each are 4 units: with a count of 1 the result is 2, with a count of 2
        // there is none.
        if (position < 0 || position >= text.size())
            return std::nullopt;
        ++seen;
    }
    return position;
}

std::int64_t graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::int64_t count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

bool cancelled(const CancelToken& token) { return token.isCancelled(); }

// The rules every reader's result passes through.
std::optional<ExtractedText> finish(std::optional<ExtractedText> read, const TextExtractor::Options& options,
                                    const CancelToken& token)
{
    if (cancelled(token) || !read)
        return std::nullopt;
    ExtractedText result = std::move(*read);
    // Whitespace is folded before the cut, so that maxCharacters counts characters that are kept
    // and not runs of blanks.
    result.text = TextExtractor::normalizeWhitespace(result.text);
    if (const auto cut = graphemePrefix(result.text, options.maxCharacters)) {
        result.text.truncate(*cut);
        result.truncated = true;
    }
    if (result.title) {
        const QString title = result.title->trimmed();
        // A title is dropped rather than shortened: 199 characters are kept, 200 are too many.
        if (title.isEmpty() || graphemePrefix(title, 199))
            result.title.reset();
        else
            result.title = title;
    }
    // A reader that found nothing but white space counts as having read nothing, even if it had a
    // title.
    if (isBlank(result.text))
        return std::nullopt;
    return result;
}

} // namespace

QString ExtractedText::rawValue(Source source)
{
    return QString::fromLatin1(kSourceNames[std::size_t(source)]);
}

std::optional<ExtractedText::Source> ExtractedText::sourceNamed(const QString& raw)
{
    for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
        if (raw == QLatin1String(kSourceNames[i]))
            return Source(i);
    }
    return std::nullopt;
}

// The 1-based number of the page holding an offset: a binary search for the last start not above
// it, so pageStarts must ascend. With starts 0, 100 and 250, offset 120 tries 100, then 250, and
// gives page 2. An offset before the first start gives page 1.
std::optional<std::int64_t> ExtractedText::page(std::int64_t atUTF16Offset) const
{
    if (pageStarts.empty())
        return std::nullopt;
    std::int64_t low = 0;
    std::int64_t high = std::int64_t(pageStarts.size()) - 1;
    while (low < high) {
        // Rounded up, because low moves to middle itself: with low 1 and high 2, rounding down
        // would give 1 again and the loop would not end.
        const std::int64_t middle = (low + high + 1) / 2;
        if (atUTF16Offset < pageStarts[std::size_t(middle)])
            high = middle - 1;
        else
            low = middle;
    }
    return low + 1;
}

namespace TextExtractor {

// Qt finds this overload through the namespace of its argument, so it has to stay next to Options.
std::size_t qHash(const Options& options, std::size_t seed) noexcept
{
    return qHashMulti(seed, options.maxCharacters, options.maxPDFPages, options.ocr, options.maxOCRPages,
                      options.maxFileBytes);
}

// Expects the extension in lower case and without its dot, as lowerExtension gives it.
std::optional<RichType> richType(const QString& extension)
{
    static const QHash<QString, RichType> types = {
        {"rtf", RichType::rtf},           {"rtfd", RichType::rtfd},
        {"doc", RichType::doc},           {"docx", RichType::officeOpenXML},
        {"odt", RichType::openDocumentText}, {"wordml", RichType::wordML}};
    const auto found = types.constFind(extension);
    if (found == types.constEnd())
        return std::nullopt;
    return *found;
}

bool canExtract(const URL& url, const std::optional<ContentType>& contentType, const Options& options)
{
    const QString extension = lowerExtension(url);
    if (extension == "pdf" || plainTextExtensions().contains(extension) || richType(extension)
        || htmlExtensions().contains(extension) || (options.ocr && imageExtensions().contains(extension)))
        return true;
    // The caller's type counts when it is set and not empty; otherwise the extension has to supply
    // one.
    const ContentType type = contentType && *contentType ? *contentType : typeForExtension(extension);
    if (!type)
        return false;
    if (conformsToPDF(type) || conformsToHTML(type) || isRTF(type) || conformsToPlain(type) || conformsToCode(type))
        return true;
    return options.ocr && conformsToImage(type);
}

bool readsWithWorker(const URL& url, const Options& options)
{
    // The order of extractNow's choice: PDF first, then the kinds read here, then pictures.
    const QString extension = lowerExtension(url);
    const ContentType type = typeForExtension(extension);
    if (extension == "pdf" || conformsToPDF(type))
        return true;
    // Word-processing documents, package folders' among them, are parsed by the worker; Word's
    // binary format is not read.
    if (const std::optional<RichType> rich = richType(extension))
        return rich != RichType::doc;
    if (isRTF(type))
        return true;
    // These kinds are read in this process. The test stands before the picture test, as in
    // extractNow, so a type that fits both gets the same answer in both places.
    if (htmlExtensions().contains(extension) || conformsToHTML(type)
        || plainTextExtensions().contains(extension) || conformsToPlain(type) || conformsToCode(type))
        return false;
    return options.ocr && (imageExtensions().contains(extension) || conformsToImage(type));
}

// Decodes at most limit bytes from the start of the file: UTF-16 when marked, else UTF-8, else
// Windows-1252. Nothing is returned for a file that is empty, cannot be read or looks binary.
std::optional<QString> readPlain(const URL& url, std::int64_t limit)
{
    QByteArray data;
    try {
        data = DatalessFile::withoutMaterializing([&] { return TextFile::readPrefix(url, limit).bytes; });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (data.isEmpty())
        return std::nullopt;
    const auto first = static_cast<unsigned char>(data[0]);
    const auto second = data.size() > 1 ? static_cast<unsigned char>(data[1]) : 0;
    // UTF-16 is recognised by its byte order mark, which is then skipped. This has to precede the
    // zero-byte test, since ASCII text in UTF-16 has a zero in every second byte.
    if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) {
        QStringDecoder decoder(first == 0xFF ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        QString text = decoder.decode(QByteArrayView(data).sliced(2));
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    // A zero byte near the start is taken as a sign of binary data.
    if (QByteArrayView(data).first(std::min<qsizetype>(data.size(), 8192)).contains('\0'))
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next call. The read limit can cut a character in two, which the tolerance below
    // allows for.
    QStringDecoder strict(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = strict.decode(data);
    if (!strict.hasError())
        return text;
    std::int64_t bad = text.count(QChar(0xFFFD));
    const std::int64_t n = graphemeCount(text);
    // A few bad sequences do not rule out UTF-8: up to 3 in a text under 400 characters, beyond
    // that fewer than one in a hundred. With 1000 characters 9 are accepted and 10 are not.
    if ((n <= 399 && bad < 4) || (n >= 400 && bad < n / 100))
        return text;
    QString latin(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        const char16_t unit = TextFile::windows1252(byte);
        // Each byte gives one unit, hence the size fixed above. A 0 from the table means an
        // unassigned byte, except for byte 0 itself.
        latin[i] = QChar(unit == 0 && byte != 0 ? char16_t(0xFFFD) : unit);
    }
    return latin;
}

std::optional<QString> markdownTitle(const QString& text)
{
    // Spaces and tabs, not line breaks.
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    int looked = 0;
    for (const QString& piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A heading counts among the first 12 non-empty lines; lines of blanks alone use up a
        // place.
        if (looked++ == 12)
            break;
        qsizetype begin = 0;
        qsizetype end = piece.size();
        while (begin < end && blank(piece[begin]))
            ++begin;
        while (end > begin && blank(piece[end - 1]))
            --end;
        const QString line = piece.mid(begin, end - begin);
        // First-level headings only: "## Part" does not match. From "  #  Plan " trimming leaves
        // "#  Plan", and the loop below takes off the second space.
        if (!line.startsWith(QLatin1String("# ")))
            continue;
        QString rest = line.mid(2);
        qsizetype start = 0;
        while (start < rest.size() && blank(rest[start]))
            ++start;
        return rest.mid(start);
    }
    return std::nullopt;
}

// Folds each run of white space into one separator: a space, one line break, or two for a run with
// several breaks. "a", a space, three line breaks, a space and "b" come out as "a", two breaks and
// "b".
QString normalizeWhitespace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // What has been seen since the last visible character. It is written out just before the next
    // one, so white space at the start and end of the text disappears.
    int breaks = 0;
    bool space = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (isSpace(c)) {
            space = true;
        } else if (isBreak(c)) {
            ++breaks;
            space = false;
        } else {
            if (breaks > 0 && !out.isEmpty())
                out += breaks == 1 ? QStringLiteral("\n") : QStringLiteral("\n\n");
            else if (space && !out.isEmpty())
                out += QLatin1Char(' ');
            // Both halves of a surrogate pair are copied together, and the index then steps over
            // the second.
            out.append(text.constData() + i, width);
            breaks = 0;
            space = false;
        }
        i += width - 1;
    }
    return out;
}

std::optional<ExtractedText> extractNow(const URL& url, const Options& options, const CancelToken& token)
{
    if (cancelled(token) || options.maxCharacters < 1 || options.maxFileBytes < 0
        || DatalessFile::isDataless(url.path()))
        return std::nullopt;
    const QString extension = lowerExtension(url);
    const ContentType type = typeForExtension(extension);

    // The size gate: a file by its size, a package folder by the sizes of everything inside.
    struct stat status {};
    // Follows symbolic links, so the target's size counts. If the file cannot be examined the gate
    // is passed over, and the reader has to cope with it.
    if (::stat(url.path().c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            const std::optional<FolderSize> measured
                = FolderSizer::measure(url.path(), [&token] { return token.isCancelled(); });
            if (measured && measured->bytes > options.maxFileBytes)
                return std::nullopt;
        } else if (status.st_size > options.maxFileBytes) {
            return std::nullopt;
        }
    }

    if (extension == "pdf" || conformsToPDF(type))
        return finish(pdf(url, options, token), options, token);
    std::optional<RichType> richKind = richType(extension);
    // RTF content under another extension still goes to the rich reader; without this it could
    // fall through to the plain-text branch and show its control words.
    if (!richKind && isRTF(type))
        richKind = RichType::rtf;
    if (richKind)
        return finish(rich(url, *richKind, options.maxFileBytes, options.maxCharacters, token), options, token);

    // Two bytes are read for each character wanted: 1000 characters allow 2000 bytes. The cap is
    // half the largest 64-bit value, so that doubling cannot overflow.
    const std::int64_t readLimit = std::min<std::int64_t>(options.maxCharacters, 4'611'686'018'427'387'903) * 2;
    if (htmlExtensions().contains(extension) || conformsToHTML(type)) {
        const std::optional<QString> text = readPlain(url, readLimit);
        if (!text)
            return std::nullopt;
        return finish(html(*text), options, token);
    }
    if (plainTextExtensions().contains(extension) || conformsToPlain(type) || conformsToCode(type)) {
        std::optional<QString> text = readPlain(url, readLimit);
        if (!text)
            return std::nullopt;
        ExtractedText read;
        if (markdownExtensions().contains(extension)) {
            read.source = Source::markdown;
            read.title = markdownTitle(*text);
        } else if (conformsToCode(type)) {
            read.source = Source::code;
        } else {
            // A plain-text extension outside the prose set, "json" for one, is labelled code even
            // when its type does not say so.
            read.source = proseExtensions().contains(extension) ? Source::plain : Source::code;
        }
        read.text = std::move(*text);
        return finish(std::move(read), options, token);
    }
    if (options.ocr && (imageExtensions().contains(extension) || conformsToImage(type))) {
        std::optional<QString> text = ocrImage(url, options.maxFileBytes, token);
        if (!text)
            return std::nullopt;
        return finish(ExtractedText{std::move(*text), std::nullopt, Source::ocr, {}, std::nullopt, false}, options,
                      token);
    }
    return std::nullopt;
}

// Parameters are taken by value, because a coroutine may outlive the caller's variables while it
// is suspended.
QCoro::Task<std::optional<ExtractedText>> extract(URL url, Options options, CancelToken token)
{
    auto work = [url = std::move(url), options, token] { return extractNow(url, options, token); };
    std::optional<std::optional<ExtractedText>> result = co_await OwnThread::runUnlessCancelled(token, std::move(work));
    // The outer optional is empty when the work gave no result, the inner one when extractNow
    // found no text; callers see both as no text.
    co_return result ? std::move(*result) : std::nullopt;
}

} // namespace TextExtractor

} // namespace vf
