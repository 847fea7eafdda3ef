/*
 * Tints symbol images and wraps them as icons that put off the drawing until it is needed.
 * symbolIcon() only stores the name, size and colour in an engine; the first call that needs the
 * picture goes through drawn(), which calls symbolPixmap(), and later calls use the kept result.
 * symbolPixmap() itself keeps nothing.
 */
#include "Icons/SymbolPixmap.h"

#include "Icons/Symbols.h"

#include <QIconEngine>
#include <QPainter>

#include <optional>

namespace vf {

namespace {

// Draws the symbol once, when the icon is first painted or asked about, and then answers as a
// plain pixmap icon would.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString symbol, int size, QColor tint)
        : m_symbol(std::move(symbol))
        , m_size(size)
        , m_tint(tint)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        drawn().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return drawn().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return drawn().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return drawn().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return drawn().availableSizes(mode, state);
    }
    bool isNull() override { return drawn().isNull(); }
    QString key() const override { return QStringLiteral("vf.symbol"); }
    // A copy takes m_drawn along, so a picture already made is not drawn again.
    QIconEngine* clone() const override { return new SymbolIconEngine(*this); }

private:
    const QIcon& drawn()
    {
        // Filled even when no image exists: the failure is remembered as a null icon and not tried
        // again at every paint.
        if (!m_drawn) {
            const QPixmap pixmap = symbolPixmap(m_symbol, m_size, m_tint);
            m_drawn = pixmap.isNull() ? QIcon() : QIcon(pixmap);
        }
        return *m_drawn;
    }

    QString m_symbol;
    int m_size;
    QColor m_tint;
    std::optional<QIcon> m_drawn;
};

} // namespace

QPixmap symbolPixmap(const QString& symbol, int size, const QColor& tint)
{
    std::optional<QImage> image = Symbols::image(symbol, QSize(size, size));
    if (!image)
        return {};
    QPainter painter(&*image);
    // SourceIn keeps the image's alpha and replaces its colour: a half transparent pixel under an
    // opaque tint becomes that tint, still half transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image->rect(), tint);
    painter.end();
    return QPixmap::fromImage(*image);
}

QIcon symbolIcon(const QString& symbol, int size, const QColor& tint)
{
    return QIcon(new SymbolIconEngine(symbol, size, tint));
}

} // namespace vf
