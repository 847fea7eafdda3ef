/*
 * Builds an icon that paints itself on demand instead of holding a bitmap. image() wraps a key in
 * an engine; a request for a pixmap goes through scaledPixmap() to paint(), which maps an 18-unit
 * square onto the target, and draw() then chooses between a lone symbol and the ring. The engine
 * keeps its own copy of the key and does not change it, so a new state needs a new icon.
 */
#include "TransfersView/TransferRing.h"

#include "Icons/Symbols.h"
#include "Theme/SystemColors.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace vf::TransferRing {

namespace {

constexpr double side = 18;

// A symbol drawn at `points` in one colour, centred on `centre`.
void drawSymbol(QPainter& painter, const QString& name, double points, const QColor& colour, QPointF centre)
{
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int pixels = std::max(1, int(std::lround(points * scale)));
    std::optional<QImage> image = Symbols::image(name, QSize(pixels, pixels));
    if (!image)
        return;
    QPainter tint(&*image);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image->rect(), colour);
    tint.end();
    painter.drawImage(QRectF(centre.x() - points / 2, centre.y() - points / 2, points, points), *image);
}

class RingEngine final : public QIconEngine {
public:
    explicit RingEngine(const Key& key) : m_key(key) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The drawing is made for 18 by 18 and scaled into the rectangle asked for.
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / side, rect.height() / side);
        draw(*painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The size counts as logical and the pixmap is allocated in device pixels: 18 by 18 at a
        // scale of 2 makes 36 by 36. With the ratio set before the painter opens, paint() can go
        // on using logical coordinates.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap starts with undefined contents, and the drawing leaves gaps.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Asked for 32 by 32 it answers 18 by 18, and for an empty size 1 by 1.
        return size.boundedTo(QSize(int(side), int(side))).expandedTo(QSize(1, 1));
    }

    QIconEngine* clone() const override { return new RingEngine(m_key); }
    QString key() const override { return QStringLiteral("TransferRing"); }

private:
    void draw(QPainter& painter) const
    {
        const QPalette palette = QApplication::palette();
        const QColor label = palette.color(QPalette::WindowText);
        const QPointF centre(side / 2, side / 2);
        // Step 0 is still a value and takes the ring branch below; only a missing step ends here.
        if (!m_key.step) {
            drawSymbol(painter, m_key.hasFailures ? QStringLiteral("exclamationmark.circle")
                                                  : QStringLiteral("checkmark.circle"),
                       15, m_key.hasFailures ? SystemColors::orange() : label, centre);
            return;
        }
        // The pen is 2 wide and straddles the outline, so an inset of 1.5 leaves half a unit free
        // at the edge for antialiasing.
        const QRectF ring = QRectF(0, 0, side, side).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SystemColors::withAlpha(label, 0.2), 2));
        painter.drawEllipse(ring);
        // An active transfer always shows a short arc.
        const double fraction = std::max(double(*m_key.step) / Key::steps, 0.04);
        QPen arc(palette.color(QPalette::Highlight), 2);
        arc.setCapStyle(Qt::RoundCap);
        // Qt counts arcs in sixteenths of a degree: step 12 of 48 is a fraction of 0.25 and a span
        // of -1440. Steps 0 and 1 both fall to the 0.04 floor, a span of -230.
        painter.setPen(arc);
        // Qt's angles turn anticlockwise; a negative span runs clockwise from the top.
        painter.drawArc(ring, 90 * 16, -int(std::lround(360 * 16 * fraction)));
        drawSymbol(painter, QStringLiteral("arrow.right"), 8, label, centre);
    }

    Key m_key;
};

} // namespace

Key::Key(std::optional<double> progress, bool failures)
    : hasFailures(failures)
{
    if (!progress)
        return;
    // NaN compares false with both bounds, so the clamp would pass it on to std::lround, which has
    // no specified result for it. Infinity also becomes step 0, not a full ring.
    if (!std::isfinite(*progress)) {
        step = 0;
        return;
    }
    const double clamped = std::clamp(*progress, 0.0, 1.0);
    // std::lround rounds halves away from zero.
    step = int(std::lround(clamped * steps));
}

// The icon takes ownership of the engine.
QIcon image(const Key& key)
{
    return QIcon(new RingEngine(key));
}

} // namespace vf::TransferRing
