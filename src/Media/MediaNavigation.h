#pragma once

#include "Platform/Cancel.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <optional>
#include <vector>

namespace vf {

class MediaContainer;

// One chapter of a sound or film: where it starts and its one-line title (may be empty).
struct MediaChapter {
    double start = 0;   // seconds, finite and not negative
    QString title;

    // None unless the start is finite and not negative and the title has at most
    // MediaNavigation::titleByteLimit UTF-8 bytes; the title is kept on one line.
    static std::optional<MediaChapter> make(double start, const QString& title);

    friend bool operator==(const MediaChapter&, const MediaChapter&) = default;
};

// A GPS position in degrees, north and east positive.
struct MediaLocation {
    double latitude = 0;
    double longitude = 0;

    // None unless both are finite, |latitude| ≤ 90 and |longitude| ≤ 180.
    static std::optional<MediaLocation> make(double latitude, double longitude);

    // "latitude, longitude" with six decimals and a point, whatever the user's locale.
    QString coordinates() const;
    // A web map centred on the position.
    std::optional<QUrl> mapsURL() const;

    friend bool operator==(const MediaLocation&, const MediaLocation&) = default;
};

// Chapters and subtitle names of a sound or film. A list that is present is complete: absent
// means it could not be read or broke a limit, empty means the file has none.
struct MediaNavigation {
    static constexpr std::size_t chapterLimit = 512;
    static constexpr std::size_t trackLimit = 128;
    static constexpr qsizetype titleByteLimit = 1024;

    std::optional<std::vector<MediaChapter>> chapters;
    std::optional<std::vector<QString>> subtitles;

    MediaNavigation() = default;
    // Drops a chapter list that is too long or out of order, and a subtitle list that is too
    // long or has an over-long name; subtitle names are made one-line.
    MediaNavigation(std::optional<std::vector<MediaChapter>> chapters, std::optional<std::vector<QString>> subtitles);

    // Blocking: the chapters and subtitle names of an opened container.
    static MediaNavigation read(const MediaContainer& asset, const CancelToken& token);

    friend bool operator==(const MediaNavigation&, const MediaNavigation&) = default;

private:
    static std::optional<std::vector<MediaChapter>> readChapters(const MediaContainer& asset, const CancelToken& token);
    static std::optional<std::vector<QString>> readSubtitles(const MediaContainer& asset, const CancelToken& token);
};

} // namespace vf
