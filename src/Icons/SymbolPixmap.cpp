#include "Icons/SymbolPixmap.h"

#include "Icons/Symbols.h"

#include <QPainter>

namespace vf {

QPixmap symbolPixmap(const QString& symbol, int size, const QColor& tint)
{
    std::optional<QImage> image = Symbols::image(symbol, QSize(size, size));
    if (!image)
        return {};
    QPainter painter(&*image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image->rect(), tint);
    painter.end();
    return QPixmap::fromImage(*image);
}

} // namespace vf
