/*
 * Validates and collects the chapters, subtitle names and positions that come with media. The
 * make() functions refuse values out of range, and the readers drop a whole list at its first bad
 * entry, because a list that is present promises to be complete. read() passes both lists through
 * the constructor, which applies the list limits again for callers who bring their own.
 */
#include "Media/MediaNavigation.h"

#include "Media/MediaContainer.h"
#include "Support/DisplayText.h"

#include <QUrlQuery>

#include <cmath>

namespace vf {

// The title is measured in UTF-8 bytes before it is put on one line: 600 letters of two bytes each
// make 1200 and are refused.
std::optional<MediaChapter> MediaChapter::make(double start, const QString& title)
{
    if (!std::isfinite(start) || start < 0 || title.toUtf8().size() > MediaNavigation::titleByteLimit)
        return std::nullopt;
    return MediaChapter {start, DisplayText::oneLine(title)};
}

std::optional<MediaLocation> MediaLocation::make(double latitude, double longitude)
{
    // The finite checks are needed on their own, since NaN compares false with every bound and
    // would pass the range tests.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90 || std::abs(longitude) > 180)
        return std::nullopt;
    return MediaLocation {latitude, longitude};
}

QString MediaLocation::coordinates() const
{
    // QString::number formats like the C locale; printf would follow the user's LC_NUMERIC.
    return QString::number(latitude, 'f', 6) + QStringLiteral(", ") + QString::number(longitude, 'f', 6);
}

std::optional<QUrl> MediaLocation::mapsURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("maps.google.com"));
    url.setPath(QStringLiteral("/"));
    QUrlQuery query;
    // Uses the text of coordinates(), whose decimal point does not depend on the locale; a decimal
    // comma would blur the comma between the two numbers.
    query.addQueryItem(QStringLiteral("ll"), coordinates());
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// The lists are judged separately, so a bad one does not cost the other. Chapters may share a
// start time. All subtitle names are measured before one is rewritten.
MediaNavigation::MediaNavigation(std::optional<std::vector<MediaChapter>> chapters,
                                 std::optional<std::vector<QString>> subtitles)
{
    if (chapters && chapters->size() <= chapterLimit) {
        bool ordered = true;
        for (std::size_t i = 1; i < chapters->size() && ordered; ++i)
            ordered = (*chapters)[i - 1].start <= (*chapters)[i].start;
        if (ordered)
            this->chapters = std::move(chapters);
    }
    if (subtitles && subtitles->size() <= trackLimit) {
        bool fits = true;
        for (const QString& name : *subtitles)
            fits = fits && name.toUtf8().size() <= titleByteLimit;
        if (fits) {
            for (QString& name : *subtitles)
                name = DisplayText::oneLine(name);
            this->subtitles = std::move(subtitles);
        }
    }
}

MediaNavigation MediaNavigation::read(const MediaContainer& asset, const CancelToken& token)
{
    auto chapters = readChapters(asset, token);
    auto subtitles = readSubtitles(asset, token);
    return MediaNavigation(std::move(chapters), std::move(subtitles));
}

std::optional<std::vector<MediaChapter>> MediaNavigation::readChapters(const MediaContainer& asset,
                                                                       const CancelToken& token)
{
    if (token.isCancelled())
        return std::nullopt;
    const std::size_t count = asset.chapterCount();
    // Checked before reserve(), so an inflated count from the container allocates nothing.
    if (count > chapterLimit)
        return std::nullopt;
    std::vector<MediaChapter> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (token.isCancelled())
            return std::nullopt;
        const MediaContainer::Chapter found = asset.chapter(i);
        if (found.itemCount > trackLimit)
            return std::nullopt;
        // A missing title is allowed and becomes an empty one; a bad start or an over-long title
        // ends the whole list.
        std::optional<MediaChapter> chapter = MediaChapter::make(found.start, found.title.value_or(QString()));
        if (!chapter || (!list.empty() && chapter->start < list.back().start))
            return std::nullopt;
        list.push_back(std::move(*chapter));
    }
    return list;
}

std::optional<std::vector<QString>> MediaNavigation::readSubtitles(const MediaContainer& asset,
                                                                   const CancelToken& token)
{
    // The count is asked first, so an oversized list is refused before its names are fetched.
    if (token.isCancelled() || asset.subtitleCount() > trackLimit)
        return std::nullopt;
    std::vector<QString> names;
    for (const QString& name : asset.subtitleNames()) {
        if (token.isCancelled() || name.toUtf8().size() > titleByteLimit)
            return std::nullopt;
        // The constructor measures these one-line names again, so the byte limit holds for the
        // text finally stored as well as for the raw name.
        names.push_back(DisplayText::oneLine(name));
    }
    return names;
}

} // namespace vf
