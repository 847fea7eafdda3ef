#include "PreviewWeb/WebPreviewContent.h"

#include "Previews/PreviewError.h"
#include "Previews/PreviewPicture.h"
#include "PreviewWeb/HTMLPreviewDocument.h"

namespace vf {

namespace {

constexpr int servedSide = HTMLPreviewDocument::pictureSide;

} // namespace

HTMLPreviewResource HTMLPreviewResource::picture(const QByteArray& data, std::int64_t& pixels, std::int64_t& bytes)
{
    PreviewPicture picture(data);
    const std::int64_t width = picture.width();
    const std::int64_t height = picture.height();
    if (width <= 0 || height <= 0 || pixels / height < width)
        throw PreviewError::unsupported();
    pixels -= width * height;
    QByteArray encoded = picture.encoded(servedSide, bytes);
    bytes -= encoded.size();
    // The encoder keeps a JPEG a JPEG and makes everything else PNG; its output says which.
    const bool isJPEG = encoded.startsWith("\xFF\xD8\xFF");
    return HTMLPreviewResource {std::move(encoded), isJPEG ? u"image/jpeg"_qs : u"image/png"_qs};
}

} // namespace vf
