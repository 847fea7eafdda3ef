#include "Icons/Symbols.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

namespace vf::Symbols {

QString themeName(const QString& symbol)
{
    // Symbols a freedesktop theme has; the others are shipped as SVGs under :/symbols.
    static const QHash<QString, QString> table = {
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-bullet-symbolic")},
    };
    return table.value(symbol);
}

std::optional<QImage> image(const QString& symbol, QSize size)
{
    if (size.isEmpty())
        return std::nullopt;
    const QString resource = QStringLiteral(":/symbols/%1.svg").arg(symbol);
    if (QFile::exists(resource)) {
        QSvgRenderer renderer(resource);
        if (!renderer.isValid())
            return std::nullopt;
        QImage out(size, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        return out;
    }
    const QString name = themeName(symbol);
    if (name.isEmpty() || !QIcon::hasThemeIcon(name))
        return std::nullopt;
    const QPixmap pixmap = QIcon::fromTheme(name).pixmap(size, 1.0);
    if (pixmap.isNull())
        return std::nullopt;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage drawn = pixmap.toImage();
    const QSize fitted = drawn.size().scaled(size, Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted),
                      drawn);
    return out;
}

} // namespace vf::Symbols
