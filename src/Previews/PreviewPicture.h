#pragma once

#include "NativeReaders/WQImageReader.h"

#include <QByteArray>
#include <QImage>

#include <memory>

namespace vf {

// A picture embedded in a document (a book's cover, a page's image, an archive member), opened
// within fixed limits and decoded only as a bounded thumbnail. Every refusal throws
// PreviewError::unsupported. One caller at a time.
class PreviewPicture {
public:
    static constexpr quint64 byteLimit = 8'388'608;
    static constexpr quint64 pixelLimit = 40'000'000;
    static constexpr quint64 frameLimit = 256;
    static constexpr int smallestSide = 32;
    static constexpr int largestSide = 2'048;

    explicit PreviewPicture(const QByteArray& data);

    int width() const noexcept { return m_width; }
    int height() const noexcept { return m_height; }

    // The picture with its longer side at most `pixels` (clamped to 32…2,048), never enlarged.
    QImage thumbnail(int pixels);
    // That thumbnail encoded again: JPEG for a JPEG source, else PNG; refused when longer than
    // maximumBytes. There is no second attempt at a smaller size.
    QByteArray encoded(int pixels, qint64 maximumBytes);

private:
    WQDecodedImage image(int pixels);
    bool isJPEG() const;

    std::unique_ptr<WQImageReader> m_reader;
    int m_width = 0;
    int m_height = 0;
};

} // namespace vf
