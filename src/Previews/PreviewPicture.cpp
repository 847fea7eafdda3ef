/*
 * Opens an embedded picture once, in the constructor, and decodes it afresh for each thumbnail or
 * re-encoding; a refusal by the reader becomes an exception.
 */
#include "Previews/PreviewPicture.h"

#include "Previews/PreviewError.h"

#include <algorithm>

namespace vf {

PreviewPicture::PreviewPicture(const QByteArray& data)
{
    auto opened = WQImageReader::openData(data, byteLimit, pixelLimit, frameLimit);
    if (!opened)
        throw PreviewError::unsupported();
    m_reader = std::move(*opened);
    m_width = int(m_reader->metadata().width);
    m_height = int(m_reader->metadata().height);
}

WQDecodedImage PreviewPicture::image(int pixels)
{
    // Clamped while still signed, so a negative side can't turn into a huge unsigned one: -5
    // becomes 32 and 5,000 becomes 2,048.
    auto decoded = m_reader->thumbnailWithMaximumSide(quint64(std::clamp(pixels, smallestSide, largestSide)));
    if (!decoded)
        throw PreviewError::unsupported();
    return std::move(*decoded);
}

bool PreviewPicture::isJPEG() const
{
    return m_reader->metadata().typeIdentifier.value_or(QString()) == u"image/jpeg";
}

QImage PreviewPicture::thumbnail(int pixels)
{
    return image(pixels).image();
}

QByteArray PreviewPicture::encoded(int pixels, qint64 maximumBytes)
{
    // Tested before the cast to unsigned, where -1 would become the largest limit there is.
    if (maximumBytes < 0)
        throw PreviewError::unsupported();
    auto bytes = image(pixels).encodedAsJPEG(isJPEG(), quint64(maximumBytes));
    if (!bytes)
        throw PreviewError::unsupported();
    return std::move(*bytes);
}

} // namespace vf
