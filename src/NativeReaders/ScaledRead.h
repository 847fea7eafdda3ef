#pragma once

#include <QImage>
#include <QSize>

class QImageReader;

namespace vf::ScaledRead {

// The reader's image at `size` (its own size when `size` is not valid). A two-colour image is read
// whole and shrunk by averaging its pixels: scaled as it is read, each pixel stays one of the two
// colours, and a scan or a line drawing shrunk below half its size turns to noise.
QImage read(QImageReader& reader, QSize size);

// A two-colour image (Format_Mono or Format_MonoLSB) shrunk by averaging each `block` × `block`
// square of pixels: the share of the second colour in a square mixes the two colours.
QImage averaged(const QImage& twoColour, int block);

} // namespace vf::ScaledRead
