/*
 * Turns an image address and its alternative text into a run for the document: a small decoded
 * picture if the file can be shown, else text. image spends one try and calls localImage, which
 * checks the address with relativePath, opens the file below the base folder, reads it under the
 * byte limit and decodes a thumbnail. A failure at one of these steps ends in an empty optional,
 * never in an exception from the folder open, and image then falls back to the text. The try count
 * is the state that changes from call to call.
 */
#include "Markdown/MarkdownImages.h"

#include "Files/ChosenFile.h"
#include "Markdown/MarkdownAttributes.h"
#include "NativeReaders/WQImageReader.h"
#include "Platform/OpenBeneath.h"

#include <QTextImageFormat>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// Non-blocking: a FIFO named as a picture must not hang the open (the size test refuses it).
constexpr int imageFlags = O_RDONLY | O_NONBLOCK;

// The whole file when it is a regular file of at most the limit; the read stops one byte past it
// so that a file that grew since fstat is refused too.
std::optional<QByteArray> readSmallFile(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > MarkdownImages::byteLimit)
        return std::nullopt;
    // The spare byte lets a file of unchanged size finish with a read that returns 0, without
    // growing the buffer.
    QByteArray bytes(static_cast<qsizetype>(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        filled += count;
        // A full buffer means that the file grew after fstat. A file of 1000 bytes starts with
        // 1001 and goes on to 2002; the cap of byteLimit + 1 lets the loop end with the one byte
        // that proves the file too long.
        if (filled == bytes.size() && filled <= MarkdownImages::byteLimit)
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, MarkdownImages::byteLimit + 1));
    }
    if (filled > MarkdownImages::byteLimit)
        return std::nullopt;
    bytes.truncate(filled);
    return bytes;
}

} // namespace

FileDescriptor openImageByComponents(int folder, const std::string& relative)
{
    return openBeneathByComponents(folder, relative, imageFlags);
}

FileDescriptor openImageBeneath(int folder, const std::string& relative)
{
    return openBeneath(folder, relative, imageFlags);
}

// An empty function is replaced by the default open, so m_openBeneath can be called without a
// test.
MarkdownImages::MarkdownImages(URL baseURL, OpenBeneath openBeneath)
    : m_baseURL(std::move(baseURL)), m_openBeneath(openBeneath ? std::move(openBeneath) : OpenBeneath(openImageBeneath))
{
}

std::optional<std::string> MarkdownImages::relativePath(const URL& url) const
{
    if (!url.isFileURL() || !m_baseURL.isFileURL())
        return std::nullopt;
    const std::string base = m_baseURL.lexicallyStandardized().path();
    // The closing slash keeps "/docs" from matching "/docs2/a.png"; the root already ends in one.
    const std::string prefix = base == "/" ? base : base + "/";
    const std::string path = url.path();
    if (!path.starts_with(prefix) || path.size() == prefix.size())
        return std::nullopt;
    std::string rest = path.substr(prefix.size());
    std::size_t at = 0;
    // "img/a.png" is tested as "img", then "a.png". A doubled or final slash shows up as an empty
    // name and is refused. The address itself isn't standardized, so a ".." in it is met here.
    for (;;) {
        const std::size_t slash = std::min(rest.find('/', at), rest.size());
        const std::string_view name = std::string_view(rest).substr(at, slash - at);
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (slash == rest.size())
            return rest;
        at = slash + 1;
    }
}

std::optional<QImage> MarkdownImages::localImage(const URL& url, std::uint64_t pixelLimit) const
{
    const std::optional<std::string> relative = relativePath(url);
    if (!relative || pixelLimit < 1)
        return std::nullopt;
    // Links in the path of the base folder itself are resolved first; the rule against links holds
    // only for what lies below it. realpath allocates the result with malloc, hence the free
    // deleter.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(m_baseURL.path().c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    FileDescriptor folder;
    try {
        folder = ChosenFile::openDirectory(resolved.get());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const FileDescriptor file = m_openBeneath(folder.get(), *relative);
    if (!file)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readSmallFile(file.get());
    if (!bytes)
        return std::nullopt;
    auto reader = WQImageReader::openData(*bytes, byteLimit, pixelLimit, frameLimit);
    if (!reader)
        return std::nullopt;
    auto thumbnail = (*reader)->thumbnailWithMaximumSide(thumbnailSide);
    if (!thumbnail)
        return std::nullopt;
    return thumbnail->image();
}

QSize MarkdownImages::displaySize(QSize picture)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    // The smaller ratio wins so that both sides fit: 1000 × 500 has ratios 0.32 and 0.48 and is
    // shown at 320 × 160. The 1.0 keeps small pictures at their own size.
    const double scale = std::min({double(maxImageSize.width()) / picture.width(),
                                   double(maxImageSize.height()) / picture.height(), 1.0});
    return {int(std::lround(scale * picture.width())), int(std::lround(scale * picture.height()))};
}

MarkdownImages::Run MarkdownImages::image(const URL& url, const QString& alt, const QTextCharFormat& attributes)
{
    if (imageBudget > 0) {
        // Spent before the file is looked at, so a document full of broken images can't cause more
        // than imageTries attempts.
        --imageBudget;
        if (std::optional<QImage> picture = localImage(url)) {
            QTextCharFormat format = attributes;
            format.setObjectType(QTextFormat::ImageObject);
            QTextImageFormat shown = format.toImageFormat();
            const QSize size = displaySize(picture->size());
            // A fresh name for each picture, since the document looks its resources up by name and
            // equal names would share one picture.
            shown.setName(QStringLiteral("vf-image:") + QUuid::createUuid().toString(QUuid::WithoutBraces));
            shown.setWidth(size.width());
            shown.setHeight(size.height());
            return {QString(QChar::ObjectReplacementCharacter), shown, std::move(*picture)};
        }
    }
    if (alt.isEmpty())
        return {{}, attributes, {}};
    QTextCharFormat format = attributes;
    // The caller has already set the link on the format, so a linked image's text keeps the link
    // colour.
    if (!format.isAnchor()) {
        format.clearForeground();
        format.setProperty(MarkdownAttributes::colorRole, int(MarkdownColorRole::secondary));
        if (secondaryText)
            secondaryText(format);
    }
    return {alt, format, {}};
}

} // namespace vf
