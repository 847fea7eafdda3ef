/*
 * Sorts file extensions into fixed sets of comics, books and pictures, and decides from a URL's
 * extension whether the file has a cover. Each set is built on its first use and handed out by
 * reference, so callers share one copy.
 */
#include "Prefs/BookFormat.h"

#include "Platform/URL.h"

namespace vf::BookFormat {

const QSet<QString>& comics()
{
    static const QSet<QString> set{QStringLiteral("cbz"), QStringLiteral("cbr"), QStringLiteral("cb7"),
                                   QStringLiteral("cbt")};
    return set;
}

const QSet<QString>& books()
{
    static const QSet<QString> set{QStringLiteral("epub"), QStringLiteral("mobi"), QStringLiteral("azw"),
                                   QStringLiteral("azw3"), QStringLiteral("djvu"), QStringLiteral("djv"),
                                   QStringLiteral("fb2")};
    return set;
}

const QSet<QString>& images()
{
    static const QSet<QString> set{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                   QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("avif"),
                                   QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("tif"),
                                   QStringLiteral("tiff"), QStringLiteral("bmp")};
    return set;
}

// The sets hold lower-case text and lookups are exact, so the extension is lowered first: "CBZ"
// matches as "cbz". Of the e-books only EPUB passes; "mobi" gives false.
bool hasCover(const URL& url)
{
    const std::string extension = url.pathExtension();
    // Conversion to QString would replace invalid bytes, so such an extension is turned away
    // before it.
    if (!isValidUTF8(extension))
        return false;
    const QString lower = QString::fromStdString(extension).toLower();
    return comics().contains(lower) || lower == QLatin1String("epub");
}

} // namespace vf::BookFormat
