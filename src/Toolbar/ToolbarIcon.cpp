/*
 * Makes icons whose colour is settled when they are painted rather than when they are made. A
 * QIcon engine gets a shape from the icon theme or from Symbols, then scaledPixmap() tints it with
 * the palette's current button text colour or leaves a full-colour icon's colours alone. Both
 * paint() and pixmap() go through scaledPixmap(), which keeps its last result for repeated paints.
 */
#include "Toolbar/ToolbarIcon.h"

#include "Icons/Symbols.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vf {

namespace {

// The size an icon names when asked for its sizes: twice the toolbar's, sharp on dense screens.
constexpr int drawnSize = 32;
// The style's own disabled look leaves dark symbolic icons dark; a faded ink reads as off.
constexpr double disabledOpacity = 0.35;

// A symbol drawn in the application palette's button text colour at every paint, so that it
// follows light, dark and high contrast without being made again. A full-colour theme icon (a
// folder) is shown as the theme draws it.
class InkIconEngine final : public QIconEngine {
public:
    // Whether a theme icon is used is settled once, here; a theme name ending in -symbolic marks
    // an icon whose colours may be replaced.
    explicit InkIconEngine(QString symbol) : m_symbol(std::move(symbol))
    {
        const QString themed = Symbols::themeName(m_symbol);
        if (!themed.isEmpty() && QIcon::hasThemeIcon(themed)) {
            m_theme = QIcon::fromTheme(themed);
            m_symbolic = themed.endsWith(QLatin1String("-symbolic"));
        }
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap drawn = scaledPixmap(rect.size(), mode, state, scale);
        if (drawn.isNull())
            return;
        // Back to logical units for centring: a 24 by 16 rect at ratio 2 gives a 32 pixel square
        // shown as 16 by 16, placed 4 in from the left.
        const QSizeF shown = QSizeF(drawn.size()) / drawn.devicePixelRatioF();
        const QPointF at(rect.x() + (rect.width() - shown.width()) / 2, rect.y() + (rect.height() - shown.height()) / 2);
        painter->drawPixmap(at, drawn);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // The shorter side decides, and a scale below 1 counts as 1: 20 by 16 at 1.5 gives 24
        // pixels.
        const int side = int(std::lround(std::min(size.width(), size.height()) * std::max<qreal>(scale, 1.0)));
        if (side <= 0)
            return {};
        // Read on each drawing call and compared with the kept ink, so a palette change leads to a
        // new drawing. The Active group serves disabled icons too, whose ink is faded below.
        const QColor ink = QGuiApplication::palette().color(QPalette::Active, QPalette::ButtonText);
        if (m_kept && m_keptSide == side && m_keptMode == mode && m_keptInk == ink)
            return *m_kept;
        std::optional<QImage> image = draw(side);
        if (!image)
            return {};
        if (!m_theme.isNull() && !m_symbolic) {
            if (mode == QIcon::Disabled)
                fade(*image);
        } else {
            QPainter painter(&*image);
            // SourceIn keeps the drawing's alpha and replaces its colour, so only the shape of the
            // symbol matters. The painter's block ends before the image is moved into the pixmap.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor shown = ink;
            if (mode == QIcon::Disabled)
                shown.setAlphaF(float(shown.alphaF() * disabledOpacity));
            painter.fillRect(image->rect(), shown);
        }
        QPixmap made = QPixmap::fromImage(std::move(*image));
        made.setDevicePixelRatio(std::max<qreal>(scale, 1.0));
        m_kept = made;
        m_keptSide = side;
        m_keptMode = mode;
        m_keptInk = ink;
        return made;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(drawnSize, drawnSize)}; }
    bool isNull() override { return m_theme.isNull() && !Symbols::image(m_symbol, QSize(drawnSize, drawnSize)); }
    QString key() const override { return QStringLiteral("vf.ink"); }
    QIconEngine* clone() const override { return new InkIconEngine(*this); }

private:
    std::optional<QImage> draw(int side) const
    {
        if (!m_theme.isNull()) {
            // Ratio 1 asks the theme for real pixels. A pixmap of another size is fitted and
            // centred: 24 by 12 in a side of 32 becomes 32 by 16, 8 down.
            const QPixmap themed = m_theme.pixmap(QSize(side, side), 1.0);
            if (!themed.isNull()) {
                QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
                out.fill(Qt::transparent);
                QPainter painter(&out);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                const QImage drawn = themed.toImage();
                const QSize fitted = drawn.size().scaled(out.size(), Qt::KeepAspectRatio);
                painter.drawImage(QRect(QPoint((side - fitted.width()) / 2, (side - fitted.height()) / 2), fitted), drawn);
                return out;
            }
        }
        std::optional<QImage> own = Symbols::image(m_symbol, QSize(side, side));
        // The tint works through alpha, so the image needs a format that has it.
        if (own)
            *own = own->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return own;
    }

    static void fade(QImage& image)
    {
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(disabledOpacity);
        painter.drawImage(0, 0, image);
        painter.end();
        image = std::move(faded);
    }

    QString m_symbol;
    QIcon m_theme;
    bool m_symbolic = false;
    // The last drawing, for the paints that follow it.
    std::optional<QPixmap> m_kept;
    int m_keptSide = 0;
    QIcon::Mode m_keptMode = QIcon::Normal;
    QColor m_keptInk;
};

} // namespace

QIcon toolbarIcon(const QString& symbol)
{
    // The QIcon takes ownership of the engine, and its isNull() asks the engine whether there is
    // anything to draw.
    QIcon icon(new InkIconEngine(symbol));
    return icon.isNull() ? QIcon() : icon;
}

} // namespace vf
