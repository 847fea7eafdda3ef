#pragma once

#include "MediaProtocol/MediaProtocol.h"
#include "Model/ContentType.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QImage>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vf {

class MediaAnalysisReader;

// One picture of a film for its thumbnail, read by the media worker.
namespace VideoFrame {

// The film's cover when it has one of about `pixels` (clamped to 1…512) on its longer side, else
// a frame near the start (the storyboard's second picture; the very first is often black); none
// when the film cannot be read.
QCoro::Task<std::optional<QImage>> read(MediaAnalysisReader& reader, URL url, ContentType type, int pixels,
                                        CancelToken token = {});
// The worker's premultiplied rows as a picture of their own; none when they don't fit its size.
std::optional<QImage> image(const MediaFrame& frame);
std::optional<QImage> image(const MediaPicture& picture);

} // namespace VideoFrame

} // namespace vf
