#pragma once

#include <QImage>

#include <optional>

class QIODevice;

namespace vf::EmbeddedThumbnail {

// The small picture a camera keeps in a JPEG photo's EXIF block, turned as the photo is, when
// its longer side reaches `pixels` and it has the photo's shape; none otherwise or when it is
// damaged, and the photo itself has to be decoded. The shape matters: some cameras keep a 4:3
// picture with black bars for a 3:2 photo. The device is left where it was.
std::optional<QImage> read(QIODevice& device, int pixels);

} // namespace vf::EmbeddedThumbnail
