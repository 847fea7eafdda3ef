#include "Previews/VideoFrame.h"

#include "Files/FileReadSource.h"
#include "Model/MediaTypeIdentifier.h"
#include "Previews/MediaAnalysisReader.h"

namespace vf::VideoFrame {

std::optional<QImage> image(const MediaFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0
        || frame.rgba.size() != std::size_t(frame.width) * std::size_t(frame.height) * 4)
        return std::nullopt;
    // A deep copy: the picture outlives the frame's bytes.
    QImage picture = QImage(frame.rgba.data(), frame.width, frame.height, frame.width * 4,
                            QImage::Format_RGBA8888_Premultiplied).copy();
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

QCoro::Task<std::optional<QImage>> read(MediaAnalysisReader& reader, URL url, ContentType type, CancelToken token)
{
    try {
        std::shared_ptr<FileReadSource> source = co_await FileReadSource::opening(std::move(url));
        if (!source)
            co_return std::nullopt;
        const MediaFrames frames =
            co_await reader.frames(std::move(source), mediaTypeIdentifier(type, false), std::nullopt, token);
        if (frames.frames.empty())
            co_return std::nullopt;
        co_return image(frames.frames[frames.frames.size() > 1 ? 1 : 0]);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace vf::VideoFrame
