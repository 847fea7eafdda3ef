/*
 * Builds file names that fit the file system's limits and do not clash with what is already on
 * disk. available() tries numbered or copy-style candidates, each made by name(), which shortens
 * the stem through fitting() so that suffix and extension survive. nameText() checks translated
 * words before they become part of a name. Nothing is reserved here: a returned URL was free only
 * when it was looked up, so callers still need a create call that fails on an existing item.
 */
#include "FileOps/FileOps.h"

#include <QChar>
#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <sys/stat.h>

namespace vf::FileOps {

namespace {

// Length of the well-formed UTF-8 sequence at the position, 0 when none starts there.
std::size_t sequenceLength(const std::string& text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte only proposes a length: 0x80 to 0xC1 and 0xF5 upward can start no sequence and
    // give 0. isValidUTF8 then judges the whole slice, so a good lead byte with bad followers also
    // yields 0.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                        : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    return isValidUTF8(std::string_view(text).substr(at, length)) ? length : 0;
}

// The characters of a name as byte lengths: grapheme clusters of its UTF-8 runs, and each byte
// that is not part of one on its own.
std::vector<std::size_t> characterLengths(const std::string& text)
{
    std::vector<std::size_t> lengths;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size()) {
            const std::size_t length = sequenceLength(text, end);
            if (length == 0)
                break;
            end += length;
        }
        // The byte at this position starts no valid sequence. Stepping over it by one keeps the
        // outer loop moving.
        if (end == at) {
            lengths.push_back(1);
            ++at;
            continue;
        }
        const QString run = QString::fromUtf8(text.data() + at, static_cast<qsizetype>(end - at));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run);
        qsizetype start = 0;
        for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
            lengths.push_back(static_cast<std::size_t>(QStringView(run).mid(start, next - start).toUtf8().size()));
            start = next;
        }
        at = end;
    }
    return lengths;
}

bool isExistingPath(const std::string& path)
{
    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link whose target is gone still occupies its
    // name.
    return ::lstat(path.c_str(), &status) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string nameBytes(const QString& localized, const QString& english)
{
    return nameText(localized, english).toStdString();
}

} // namespace

// Cuts after the last whole character that fits, so neither a UTF-8 sequence nor a letter with its
// combining accents is split. With maxBytes 4, "abcé" (5 bytes) becomes "abc". The result is empty
// when the first character alone exceeds maxBytes.
std::string fitting(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t used = 0;
    for (const std::size_t length : characterLengths(text)) {
        if (used + length > maxBytes)
            break;
        used += length;
    }
    return text.substr(0, used);
}

QString nameText(const QString& localized, const QString& english)
{
    if (localized.contains(QLatin1Char('/')) || localized.contains(QLatin1Char(':')))
        return english;
    for (const char32_t scalar : localized.toUcs4()) {
        if (scalar == 0 || QChar::category(scalar) == QChar::Other_Control)
            return english;
    }
    // The trimmed copy serves the tests only. The text is returned untrimmed, since a suffix such
    // as " copy" needs its leading space.
    const QString trimmed = localized.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('.')) || trimmed.startsWith(QLatin1Char('~')))
        return english;
    // Together with the 64-byte cap on extensions in name(), this leaves the stem at least 255 -
    // 100 - 65 = 90 bytes when a translated suffix is added.
    if (localized.toUtf8().size() > 100)
        return english;
    return localized;
}

std::string name(const std::string& fileName, const std::string& adding, bool keepingExtension)
{
    std::string extension;
    if (keepingExtension) {
        extension = URL::fileURL("/" + fileName).pathExtension();
        // An overlong extension is treated as part of the stem, so it may be cut and the suffix
        // lands at the very end.
        if (extension.size() > 64)
            extension.clear();
    }
    const std::string tail = extension.empty() ? std::string() : "." + extension;
    // For "report.txt" with " copy", the tail is 4 bytes and fixed is 9, so the stem "report" may
    // use 246 bytes and the result is "report copy.txt".
    const std::string stem = fileName.substr(0, fileName.size() - tail.size());
    const std::size_t fixed = adding.size() + tail.size();
    const std::size_t budget = fixed >= 255 ? 1 : std::max<std::size_t>(255 - fixed, 1);
    return fitting(stem, budget) + adding + tail;
}

URL available(const URL& wanted, bool copyStyle)
{
    if (!isExistingPath(wanted.path()))
        return wanted;
    // Linux has no packages: every folder takes the suffix at the end of its whole name.
    const bool keepingExtension = !isDirectory(wanted.path());
    const URL folder = wanted.deletingLastPathComponent();
    const std::string wantedName = wanted.lastPathComponent();
    // Copy style yields " copy", then " copy 2". The plain style starts at " 2", because the
    // wanted name itself counts as the first.
    for (long long n = 1;; ++n) {
        std::string suffix;
        if (copyStyle) {
            suffix = n == 1 ? nameBytes(QCoreApplication::translate("FileOps", " copy"), QStringLiteral(" copy"))
                            : nameBytes(QCoreApplication::translate("FileOps", " copy %1").arg(n),
                                        QStringLiteral(" copy %1").arg(n));
        } else {
            suffix = " " + std::to_string(n + 1);
        }
        const URL candidate =
            folder.appendingPathComponent(name(wantedName, suffix, keepingExtension), wanted.hasDirectoryPath());
        if (!isExistingPath(candidate.path()))
            return candidate;
    }
}

std::string newFileName(const std::string& extension, const std::optional<std::string>& stem)
{
    const std::string base = stem ? *stem : nameBytes(QCoreApplication::translate("FileOps", "untitled"), QStringLiteral("untitled"));
    return extension.empty() ? base : base + "." + extension;
}

// Gives nullopt for refused input, but an empty string for blank input or a lone dot, which
// newFileName() turns into a name without extension. One leading dot is dropped: ".txt" gives
// "txt", while "tar.gz" is refused for its inner dot.
std::optional<std::string> newFileExtension(const QString& typed)
{
    QString text = typed.trimmed();
    if (text.startsWith(QLatin1Char('.')))
        text.remove(0, 1);
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > 32)
        return std::nullopt;
    for (const char32_t scalar : text.toUcs4()) {
        const bool allowed = QChar::isLetterOrNumber(scalar) || scalar == U'-' || scalar == U'_' || scalar == U'+';
        if (!allowed)
            return std::nullopt;
    }
    return bytes.toStdString();
}

} // namespace vf::FileOps
