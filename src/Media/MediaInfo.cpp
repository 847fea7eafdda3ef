/*
 * Reads the few facts that file lists show, size and playing time, and formats them as text.
 * read() chooses by content type between the image reader's metadata and an opened container, and
 * runs either through OwnThread. Both ways end in the same record, with orientation or track
 * transform already applied, so the text methods need not know where the numbers came from.
 */
#include "Media/MediaInfo.h"

#include "Media/MediaContainer.h"
#include "NativeReaders/WQImageReader.h"
#include "Support/OwnThread.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace vf {

namespace {

// Ancestors count too, so a type named "application/…" still matches when it inherits from a type
// with a wanted prefix. An invalid type matches nothing.
bool hasTopLevel(const QMimeType& type, std::initializer_list<QLatin1String> prefixes)
{
    if (!type.isValid())
        return false;
    auto matches = [&prefixes](const QString& name) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&name](QLatin1String p) { return name.startsWith(p); });
    };
    if (matches(type.name()))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), matches);
}

MediaInfo readAudiovisualFile(const URL& url, const CancelToken& token)
{
    const std::unique_ptr<MediaContainer> asset = MediaContainer::open(url, token);
    if (!asset)
        return {};
    return MediaInfo::readAsset(*asset, token);
}

} // namespace

std::optional<QString> MediaInfo::dimensions() const
{
    if (!width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return QStringLiteral("%1 × %2").arg(*width).arg(*height);
}

std::optional<QString> MediaInfo::durationText() const
{
    if (!duration || !std::isfinite(*duration) || *duration < 0 || *duration >= 4611686018427387904.0)
        return std::nullopt;
    // Rounding comes before the choice of form, so 3599.6 becomes 3600 and reads "1:00:00", not
    // "59:60". The upper bound above keeps llround within long long.
    const long long s = std::llround(*duration);
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool MediaInfo::isImage(const QMimeType& type)
{
    return hasTopLevel(type, {QLatin1String("image/")});
}

bool MediaInfo::isAudiovisual(const QMimeType& type)
{
    return hasTopLevel(type, {QLatin1String("audio/"), QLatin1String("video/")});
}

// The descriptor serves only to answer the question and is closed at once; without that each
// successful call would leak one.
bool MediaInfo::isRegularFile(const URL& url)
{
    const int fd = MediaContainer::openRegular(url);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A quarter turn {0, 1, -1, 0} of 1920 × 1080 gives |-1 × 1080| = 1080 wide and |1 × 1920| = 1920
// high. The absolute values are needed because turns and mirrorings make sides negative.
MediaInfo::Size MediaInfo::displayedSize(double width, double height, const std::array<double, 4>& transform)
{
    const auto [a, b, c, d] = transform;
    const double shownWidth = std::abs(a * width + c * height);
    const double shownHeight = std::abs(b * width + d * height);
    // The limit also keeps llround in range. One bad side discards both, so a size is never half
    // known.
    auto believable = [](double side) { return std::isfinite(side) && side != 0 && side < sideLimit; };
    if (!believable(shownWidth) || !believable(shownHeight))
        return {};
    return {std::llround(shownWidth), std::llround(shownHeight)};
}

MediaInfo MediaInfo::readAsset(const MediaContainer& asset, const CancelToken& token)
{
    if (token.isCancelled())
        return {};
    MediaInfo info;
    if (const std::optional<double> seconds = asset.duration(); seconds && std::isfinite(*seconds) && *seconds >= 0)
        info.duration = *seconds;
    if (token.isCancelled())
        return {};
    const std::optional<MediaContainer::VideoTrack> track = asset.firstVideo();
    // A sound without a picture track is normal, so the duration already found is returned and
    // only the size stays absent.
    if (!track || token.isCancelled())
        return info;
    const Size size = displayedSize(track->width, track->height, track->transform);
    info.width = size.width;
    info.height = size.height;
    return info;
}

MediaInfo MediaInfo::fromImageMetadata(const WQImageMetadata& metadata)
{
    // With orientation 6, a stored 4000 × 3000 becomes 3000 × 4000.
    const bool turned = metadata.orientation >= 5 && metadata.orientation <= 8;
    return MediaInfo {turned ? metadata.height : metadata.width, turned ? metadata.width : metadata.height, std::nullopt};
}

QCoro::Task<MediaInfo> MediaInfo::read(URL url, std::optional<QMimeType> contentType, CancelToken token)
{
    if (token.isCancelled())
        co_return MediaInfo {};
    // Pictures: their metadata, read without decoding pixels.
    if (contentType && isImage(*contentType)) {
        auto work = [url] {
            const std::expected<WQImageMetadata, NativeReadError> metadata = WQImageReader::metadataAtURL(url);
            if (!metadata || metadata->width < 1 || metadata->height < 1)
                return MediaInfo {};
            return fromImageMetadata(*metadata);
        };
        co_return co_await OwnThread::run(std::move(work));
    }
    if (!contentType || !isAudiovisual(*contentType))
        co_return MediaInfo {};
    auto work = [url, token] { return readAudiovisualFile(url, token); };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf
