/*
 * Reads an image at a requested size, with a separate path for two-colour pictures. Other formats
 * get the size through the reader. A two-colour one is read whole, averaged in the largest
 * whole-number block that fits both sides, then scaled smoothly over the fraction that remains. A
 * null image stands for failure on both paths.
 */
#include "NativeReaders/ScaledRead.h"

#include <QImageReader>

#include <algorithm>
#include <vector>

namespace vf::ScaledRead {

namespace {

bool isTwoColour(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
}

} // namespace

QImage averaged(const QImage& twoColour, int block)
{
    // The bit test below takes the highest bit of a byte as the leftmost pixel, which holds for
    // Format_Mono but not for Format_MonoLSB.
    const QImage mono = twoColour.format() == QImage::Format_Mono ? twoColour
                                                                  : twoColour.convertToFormat(QImage::Format_Mono);
    block = std::max(block, 1);
    const int w = mono.width();
    const int h = mono.height();
    if (w <= 0 || h <= 0)
        return {};
    // Qt's own reading of a table that lacks colours: the first black, the second white.
    QList<QRgb> table = mono.colorTable();
    if (table.isEmpty())
        table.push_back(qRgb(0, 0, 0));
    if (table.size() < 2)
        table.push_back(qRgb(255, 255, 255));
    // Mixing premultiplied values keeps a transparent colour from tinting the average, and suits
    // the output format.
    const QRgb first = qPremultiply(table[0]);
    const QRgb second = qPremultiply(table[1]);
    // Rounded up so that a partial block at the edge still gets a pixel: 10 pixels in blocks of 4
    // give 3 columns, the last averaging only 2 pixels across.
    const int outWidth = (w + block - 1) / block;
    const int outHeight = (h + block - 1) / block;
    QImage out(outWidth, outHeight, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    std::vector<int> seconds(std::size_t(outWidth), 0);
    // Adding half the total rounds to nearest: with 4 of 16 pixels in the second colour, 255 and 0
    // give (255 * 12 + 8) / 16 = 191.
    const auto mix = [](int a, int b, int share, int total) { return (a * (total - share) + b * share + total / 2) / total; };
    for (int outY = 0; outY < outHeight; ++outY) {
        std::fill(seconds.begin(), seconds.end(), 0);
        const int top = outY * block;
        const int bottom = std::min(h, top + block);
        for (int y = top; y < bottom; ++y) {
            const uchar* line = mono.constScanLine(y);
            for (int x = 0; x < w; ++x)
                seconds[std::size_t(x / block)] += (line[x >> 3] >> (7 - (x & 7))) & 1;
        }
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(outY));
        for (int outX = 0; outX < outWidth; ++outX) {
            const int total = (std::min(w, (outX + 1) * block) - outX * block) * (bottom - top);
            const int share = seconds[std::size_t(outX)];
            row[outX] = qRgba(mix(qRed(first), qRed(second), share, total), mix(qGreen(first), qGreen(second), share, total),
                              mix(qBlue(first), qBlue(second), share, total),
                              mix(qAlpha(first), qAlpha(second), share, total));
        }
    }
    return out;
}

QImage read(QImageReader& reader, QSize size)
{
    if (!size.isValid() || !isTwoColour(reader.imageFormat())) {
        if (size.isValid())
            reader.setScaledSize(size);
        return reader.read();
    }
    // Compared with the picture's size after the read to notice a quarter turn, such as 100 × 200
    // stored and 200 × 100 read.
    const QSize stored = reader.size();
    const QImage whole = reader.read();
    if (whole.isNull() || !isTwoColour(whole.format()))
        return whole.isNull() || whole.size() == size ? whole
                                                      : whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A picture the reader turned upright is asked for the other way round.
    if (stored.isValid() && whole.size() == stored.transposed() && stored.width() != stored.height())
        size.transpose();
    // The smaller ratio keeps both sides at or above the target: 2480 × 3508 for 600 × 850 gives
    // block 4, so 620 × 877 is left for the smooth scaling. When enlarging, the block is 1.
    const int block = std::max(1, std::min(whole.width() / std::max(size.width(), 1), whole.height() / std::max(size.height(), 1)));
    const QImage shrunk = averaged(whole, block);
    if (shrunk.isNull() || shrunk.size() == size)
        return shrunk;
    return shrunk.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace vf::ScaledRead
