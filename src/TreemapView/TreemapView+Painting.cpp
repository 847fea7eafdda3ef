#include "TreemapView/TreemapView.h"

#include "TreemapView/TreemapTileRaster.h"

#include "Platform/CpuPool.h"
#include "Platform/ThreadSanitizer.h"

#include "Support/Format.h"
#include "Views/FileKindGroup.h"
#include "Views/TreemapTexts.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <memory>

namespace vf {

namespace {

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The label fonts with their metrics, made once per application font: a frame paints hundreds of
// tiles, and making a font's metrics is far dearer than drawing its text. The widths of the texts
// measured are kept too: every frame of a transition measures the same names and sizes again.
// Used on the GUI thread alone.
struct LabelFont {
    QFont font;
    QFontMetricsF metrics;
    double lineHeight;
    mutable QHash<QString, double> widths;

    explicit LabelFont(QFont made)
        : font(std::move(made)), metrics(font), lineHeight(std::ceil(metrics.ascent() + metrics.descent()))
    {
    }

    double width(const QString& text) const
    {
        if (const auto found = widths.constFind(text); found != widths.cend())
            return *found;
        if (widths.size() >= 8192)
            widths.clear();
        return *widths.insert(text, metrics.horizontalAdvance(text));
    }
};

struct LabelFonts {
    QFont from;
    LabelFont largeName {systemFont(13, QFont::DemiBold)};
    LabelFont folderName {systemFont(11, QFont::DemiBold)};
    LabelFont name {systemFont(11, QFont::Medium)};
    LabelFont largeDetail {systemFont(12, QFont::Normal)};
    LabelFont detail {systemFont(10.5, QFont::Normal)};

    static const LabelFonts& current()
    {
        static std::unique_ptr<LabelFonts> fonts;
        if (!fonts || fonts->from != QApplication::font()) {
            fonts = std::make_unique<LabelFonts>();
            fonts->from = QApplication::font();
        }
        return *fonts;
    }
};

const LabelFont& nameFont(bool large, bool folder)
{
    const LabelFonts& fonts = LabelFonts::current();
    if (large)
        return fonts.largeName;
    return folder ? fonts.folderName : fonts.name;
}

const LabelFont& detailFont(bool large)
{
    const LabelFonts& fonts = LabelFonts::current();
    return large ? fonts.largeDetail : fonts.detail;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * alpha, 0.0, 1.0)));
    return color;
}

} // namespace

std::optional<QRectF> TreemapView::paintedRect(const QRectF& frame, double alpha)
{
    // The 1-point inset leaves a 2-point gap between neighbours.
    const QRectF r = frame.adjusted(1, 1, -1, -1);
    if (r.width() < 1 || r.height() < 1 || alpha <= 0.01)
        return std::nullopt;
    return r;
}

double TreemapView::cornerRadius(const QRectF& rect)
{
    return std::min(std::min(rect.width(), rect.height()) / 3, 6.0);
}

QColor TreemapView::folderShade(const std::string& key, bool dark)
{
    struct Shade {
        double hue;
        double saturation;
    };
    static constexpr Shade shades[] = {
        {0.585, 0.78}, {0.62, 0.62}, {0.55, 0.70}, {0.66, 0.55}, {0.60, 0.48}, {0.53, 0.60}, {0.635, 0.72},
    };
    const Shade& shade = shades[Treemap::folderShadeIndex(key)];
    return QColor::fromHsvF(float(shade.hue), float(shade.saturation), dark ? 0.95f : 0.85f);
}

std::optional<TreemapView::LabelLayout> TreemapView::labelLayout(const TreemapTile& tile, const QRectF& r,
                                                                  std::int64_t totalBytes)
{
    const double pad = r.width() > 120 && r.height() > 60 ? 8 : 5;
    const QRectF area = r.adjusted(pad, pad - 1, -pad, -(pad - 1));
    if (area.width() < 40 || area.height() < 13)
        return std::nullopt;
    LabelLayout layout;
    layout.area = area;
    layout.large = r.width() >= 150 && r.height() >= 64;
    const bool folder = tile.item && tile.item->isFolder;
    const LabelFont& name = nameFont(layout.large, folder);
    layout.name = tile.item ? tile.item->name : TreemapTexts::otherLabel(tile.otherCount);
    const double h = name.lineHeight;
    double x = area.left();
    double y = area.top();

    if (tile.item && (layout.large || folder) && area.width() >= 90) {
        const double s = layout.large ? 18 : 14;
        if (s <= area.height()) {
            layout.icon = QRectF(x, y + (h - s) / 2, s, s);
            x += s + 4;
        }
    }

    const double avail = area.right() - x;
    const double nameWidth = std::ceil(name.width(layout.name));
    if (nameWidth <= avail || avail >= 56) {
        layout.nameRect = QRectF(x, y, avail, h);
        layout.nameFits = nameWidth <= avail;
        y += h + (layout.large ? 2 : 1);
    }

    const LabelFont& detail = detailFont(layout.large);
    const double d = detail.lineHeight;
    if (y + d <= area.bottom() + 2) {
        QString text = Format::bytes(tile.bytes);
        if (tile.item && tile.item->sizeIncomplete)
            text += QLatin1Char('+');
        QString withShare = text;
        if (layout.large && totalBytes > 0)
            withShare += QStringLiteral("  \u00B7  ") + TreemapTexts::share(double(tile.bytes) / double(totalBytes));
        if (detail.width(withShare) <= area.width())
            layout.size = withShare;
        else if (detail.width(text) <= area.width())
            layout.size = text;
        if (!layout.size.isEmpty())
            layout.sizeRect = QRectF(area.left(), y, area.width(), d);
    }
    return layout;
}

std::optional<QString> TreemapView::placeholderText(const std::vector<TreemapItem>& items)
{
    if (items.empty())
        return std::nullopt;
    const bool measuring = std::any_of(items.begin(), items.end(), [](const TreemapItem& item) {
        return !item.bytes && !item.sizeUnavailable;
    });
    if (measuring)
        return tr("Calculating sizes…");
    const bool unavailable =
        std::any_of(items.begin(), items.end(), [](const TreemapItem& item) { return item.sizeUnavailable; });
    if (unavailable)
        return tr("Sizes unavailable", "Disk Usage: no allocated sizes could be read");
    return tr("Nothing here takes up space");
}

bool TreemapView::isDark() const
{
    return palette().color(QPalette::Window).lightness() < 128;
}

QIcon TreemapView::icon(const TreemapItem& item) const
{
    return iconOf ? iconOf(item) : QIcon();
}

// A tile as the frame paints it, worked out on the GUI thread from the widget's state: painting
// it needs nothing of the widget, so the frame is painted on the pool's threads.
struct TreemapView::PaintedTile {
    QRectF rect;
    double radius = 0;
    QColor fill;   // none when invalid
    QColor border;
    QColor ring;   // none when invalid
    bool labelled = false;
    double alpha = 1;
    QImage icon;   // the icon as it paints itself, at iconAt
    QPointF iconAt;
    const QFont* nameFont = nullptr;
    QColor nameColor;
    QPointF nameAt;
    QString name;
    const QFont* sizeFont = nullptr;
    QColor sizeColor;
    QPointF sizeAt;
    QString size;
};

namespace {

// The fill and the border are written into the band's pixels straight away; a tile too small for
// a concentric inner edge goes through the painter's paths.
void paintTile(QPainter& painter, const TreemapTileRaster::Canvas& canvas, const QPointF& origin, double ratio,
               const TreemapView::PaintedTile& tile)
{
    painter.save();
    const TreemapTileRaster::Tile raster {QRectF((tile.rect.topLeft() - origin) * ratio, tile.rect.size() * ratio),
                                          tile.radius * ratio, ratio, tile.fill, tile.border};
    if (TreemapTileRaster::fits(raster)) {
        TreemapTileRaster::paint(canvas, raster);
    } else {
        if (tile.fill.isValid()) {
            QPainterPath path;
            path.addRoundedRect(tile.rect, tile.radius, tile.radius);
            painter.fillPath(path, tile.fill);
        }
        QPainterPath border;
        const double borderRadius = std::max(tile.radius - 0.5, 0.0);
        border.addRoundedRect(tile.rect.adjusted(0.5, 0.5, -0.5, -0.5), borderRadius, borderRadius);
        painter.strokePath(border, QPen(tile.border, 1));
    }
    if (tile.ring.isValid()) {
        QPainterPath ring;
        const double ringRadius = std::max(tile.radius - 1, 0.0);
        ring.addRoundedRect(tile.rect.adjusted(1.25, 1.25, -1.25, -1.25), ringRadius, ringRadius);
        painter.strokePath(ring, QPen(tile.ring, 2.5));
    }
    if (tile.labelled) {
        // The labels stay inside the rounded corners by their padding: a rectangle clip is enough,
        // and far cheaper than clipping to the path.
        painter.setClipRect(tile.rect);
        if (!tile.icon.isNull()) {
            painter.setOpacity(tile.alpha);
            painter.drawImage(tile.iconAt, tile.icon);
            painter.setOpacity(1);
        }
        if (tile.nameFont) {
            painter.setFont(*tile.nameFont);
            painter.setPen(tile.nameColor);
            painter.drawText(tile.nameAt, tile.name);
        }
        if (tile.sizeFont) {
            painter.setFont(*tile.sizeFont);
            painter.setPen(tile.sizeColor);
            painter.drawText(tile.sizeAt, tile.size);
        }
    }
    painter.restore();
}

// The raster engine hands every fill of more than about a hundred spans to the global thread
// pool and waits for it: a frame of a few hundred tiles made hundreds of such hand-overs, and on
// a busy machine the frame was mostly waiting for threads to wake. Painted on the pool's own
// threads the engine fills in place, so the frame is painted there, in a few horizontal bands at
// once, each into an image of its own, and the images are then drawn in order.
void paintInBands(QPainter& painter, const QRect& dirty, const QColor& base,
                  const std::vector<TreemapView::PaintedTile>& tiles, double ratio)
{
    const int width = int(std::ceil(dirty.width() * ratio));
    const int height = int(std::ceil(dirty.height() * ratio));
    if (width <= 0 || height <= 0)
        return;
    const int bands = std::clamp(height / 128, 1, std::clamp(QThread::idealThreadCount(), 1, 4));
    std::vector<QImage> images(static_cast<std::size_t>(bands));
    const auto top = [&](int band) { return height * band / bands; };
    const auto paintBand = [&](int band) {
        QImage image(width, top(band + 1) - top(band), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(base);
        const TreemapTileRaster::Canvas canvas {reinterpret_cast<std::uint32_t*>(image.bits()),
                                                image.bytesPerLine() / 4, image.width(), image.height()};
        const QRectF area(dirty.left(), dirty.top() + top(band) / ratio, dirty.width(), image.height() / ratio);
        QPainter bandPainter(&image);
        bandPainter.setRenderHint(QPainter::Antialiasing);
        bandPainter.translate(-area.topLeft());
        for (const TreemapView::PaintedTile& tile : tiles) {
            if (tile.rect.adjusted(-1, -1, 1, 1).intersects(area))
                paintTile(bandPainter, canvas, area.topLeft(), ratio, tile);
        }
        bandPainter.end();
        images[std::size_t(band)] = std::move(image);
    };
    QSemaphore done;
    for (int band = 0; band < bands; ++band) {
        startOnPool(*QThreadPool::globalInstance(), [&, band] {
            paintBand(band);
            // The semaphore's lock is Qt's, unseen by the thread sanitizer: the band is handed back here.
            VF_TSAN_RELEASE(&done);
            done.release();
        });
    }
    done.acquire(bands);
    VF_TSAN_ACQUIRE(&done);
    for (int band = 0; band < bands; ++band)
        painter.drawImage(QPointF(dirty.left(), dirty.top() + top(band) / ratio), images[std::size_t(band)]);
}

} // namespace

void TreemapView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect().intersected(rect());
    const QColor base = palette().color(QPalette::Base);
    const double p = currentProgress(clock());
    if (m_drawn.empty()) {
        painter.fillRect(dirty, base);
        drawPlaceholder(painter);
        return;
    }
    const bool dark = isDark();
    const bool emphasized = window() && window()->isActiveWindow() && hasFocus();
    const double ratio = painter.device()->devicePixelRatioF();
    std::vector<PaintedTile> tiles;
    tiles.reserve(m_drawn.size());
    for (const Drawn& drawn : m_drawn) {
        if (frameAt(drawn, p).intersects(QRectF(dirty)))
            prepareTile(drawn, p, dark, emphasized, ratio, tiles);
    }
    paintInBands(painter, dirty, base, tiles, ratio);
}

void TreemapView::prepareTile(const Drawn& drawn, double p, bool dark, bool emphasized, double pixelRatio,
                              std::vector<PaintedTile>& out) const
{
    const double alpha = alphaAt(drawn, p);
    const std::optional<QRectF> painted = paintedRect(frameAt(drawn, p), alpha);
    if (!painted)
        return;
    const TreemapTile& tile = drawn.tile;
    PaintedTile& made = out.emplace_back();
    made.rect = *painted;
    made.radius = cornerRadius(made.rect);
    made.alpha = alpha;

    const bool folder = tile.item && tile.item->isFolder;
    const FileKindGroup kind = tile.item ? TreemapTexts::kindOf(*tile.item) : FileKindGroup::other;
    const QColor base = folder ? folderShade(tile.key, dark) : FileKindGroups::color(kind);
    const bool hovered = m_hoveredKey == tile.key;
    const bool selected = selectedKeys.contains(tile.key);
    double v = (dark ? 0.36 : 0.22) + (folder ? 0.06 : 0);
    if (!tile.item)
        v = dark ? 0.26 : 0.2;
    if (hovered)
        v += 0.12;

    // The underlay hides whatever was painted beneath, fading tiles included. Underlay and tint
    // are mixed ahead into one colour and opacity that composite to the same result in one fill.
    const QColor underlay = palette().color(QPalette::Base);
    const double tint = alpha * (selected ? v + 0.14 : v);
    const double coverage = 1 - (1 - alpha) * (1 - tint);
    if (coverage > 0) {
        const auto channel = [&](float under, float over) {
            return float((under * alpha * (1 - tint) + over * tint) / coverage);
        };
        made.fill = QColor::fromRgbF(channel(underlay.redF(), base.redF()), channel(underlay.greenF(), base.greenF()),
                                     channel(underlay.blueF(), base.blueF()));
        made.fill.setAlphaF(float(coverage));
    }
    made.border = withAlpha(base, alpha * (dark ? 0.5 : 0.42) * (hovered ? 1.5 : 1));
    if (selected) {
        const QColor ringColor = emphasized ? palette().color(QPalette::Highlight)
                                            : palette().color(QPalette::PlaceholderText);
        made.ring = withAlpha(ringColor, alpha);
    }

    const std::optional<LabelLayout> labels = labelLayout(tile, made.rect, totalBytes);
    if (!labels)
        return;
    made.labelled = true;
    if (labels->icon && tile.item) {
        // Painted here, where the icon may make pixmaps, as it would paint itself in place.
        const QRect at = labels->icon->toAlignedRect();
        made.icon = QImage((QSizeF(at.size()) * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
        made.icon.setDevicePixelRatio(pixelRatio);
        made.icon.fill(Qt::transparent);
        QPainter iconPainter(&made.icon);
        icon(*tile.item).paint(&iconPainter, QRect(QPoint(0, 0), at.size()));
        made.iconAt = at.topLeft();
    }
    if (labels->nameRect) {
        const LabelFont& font = nameFont(labels->large, folder);
        made.nameFont = &font.font;
        made.nameColor = withAlpha(palette().color(QPalette::Text), alpha);
        made.name = labels->nameFits ? labels->name
                                     : font.metrics.elidedText(labels->name, Qt::ElideMiddle, labels->nameRect->width());
        // Drawn at a baseline: a text drawn into a rectangle is laid out anew on every call.
        made.nameAt = QPointF(labels->nameRect->left(), labels->nameRect->top() + font.metrics.ascent());
    }
    if (labels->sizeRect) {
        const LabelFont& font = detailFont(labels->large);
        made.sizeFont = &font.font;
        made.sizeColor = withAlpha(palette().color(QPalette::PlaceholderText), alpha * 0.9);
        made.size = labels->size;
        made.sizeAt = QPointF(labels->sizeRect->left(), labels->sizeRect->top() + font.metrics.ascent());
    }
}

void TreemapView::drawPlaceholder(QPainter& painter) const
{
    const std::optional<QString> text = placeholderText(m_items);
    if (!text)
        return;
    painter.setFont(systemFont(13, QFont::Medium));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(QRectF(0, height() / 2.0 - 10, width(), 20), Qt::AlignCenter | Qt::TextSingleLine, *text);
}

} // namespace vf
