/*
 * Reads one picture of a film through the media worker's reader and turns its raw RGBA bytes into
 * an image that owns its memory. A file that doesn't open, a failed read and bytes that don't
 * match their size end alike, as no picture.
 */
#include "Previews/VideoFrame.h"

#include "Files/FileReadSource.h"
#include "Model/MediaTypeIdentifier.h"
#include "Previews/MediaAnalysisReader.h"

#include <algorithm>

namespace vf::VideoFrame {

namespace {

std::optional<QImage> rows(const MediaByteBuffer& rgba, int width, int height)
{
    // Four bytes a pixel and no padding between rows: 320 by 180 needs exactly 230,400 bytes. The
    // product is taken in std::size_t, not int, and the sides are tested first because a negative
    // one would convert to a huge value.
    if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4)
        return std::nullopt;
    // A deep copy: the picture outlives the frame's bytes.
    QImage picture = QImage(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied).copy();
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

} // namespace

std::optional<QImage> image(const MediaFrame& frame)
{
    return rows(frame.rgba, frame.width, frame.height);
}

std::optional<QImage> image(const MediaPicture& picture)
{
    return rows(picture.rgba, picture.width, picture.height);
}

QCoro::Task<std::optional<QImage>> read(MediaAnalysisReader& reader, URL url, ContentType type, int pixels,
                                        CancelToken token)
{
    try {
        std::shared_ptr<FileReadSource> source = co_await FileReadSource::opening(std::move(url));
        if (!source)
            co_return std::nullopt;
        const int side = std::clamp(pixels, 1, MediaPicture::sideLimit);
        const MediaPicture picture =
            co_await reader.thumbnail(std::move(source), mediaTypeIdentifier(type, false), side, token);
        co_return image(picture);
    } catch (const std::exception&) {
        // Anything not derived from std::exception passes on to the awaiting caller.
        co_return std::nullopt;
    }
}

} // namespace vf::VideoFrame
