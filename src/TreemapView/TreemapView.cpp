/*
 * Keeps two lists: m_tiles, the current layout, which answers hit tests, tooltips and
 * accessibility, and m_drawn, the records that are painted. New items either settle at once or
 * start a transition, during which m_drawn also holds the tiles fading out and a timer asks for
 * repaints. Progress is worked out from the clock whenever it is needed, and finishAnimation ends
 * a transition by dropping the timer and the faded records.
 */
#include "TreemapView/TreemapView.h"

#include "TreemapView/TreemapAccessible.h"
#include "TreemapView/TreemapViewController.h"

#include "Views/TreemapTexts.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace vf {

namespace {

double monotonicSeconds()
{
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

// Both ends are equal, so the record looks the same at any progress.
TreemapView::Drawn settled(const TreemapTile& tile)
{
    return {tile, tile.frame, tile.frame, 1, 1};
}

} // namespace

TreemapView::TreemapView(CopyProviders copies, QWidget* parent)
    : QWidget(parent), clock(&monotonicSeconds), m_copies(std::move(copies))
{
    TreemapAccessible::install();
    setAccessibleName(tr("Disk usage", "Accessibility label of the disk usage map"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Qt then no longer clears the background, so paintEvent has to fill the whole dirty area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TreemapView::~TreemapView()
{
    // The registered interfaces were made with a pointer to this widget, so they go before it
    // does.
    dropAccessibility();
}

QRectF TreemapView::layoutRect() const
{
    return QRectF(0, 0, width(), height()).adjusted(padding, padding, -padding, -padding);
}

// Eases in and out with a cubic: a quarter of the time gives 4 * 0.25 * 0.25 * 0.25 = 0.0625,
// three quarters give 0.9375, and both halves meet at 0.5. With no timer running the answer is 1,
// the settled state.
double TreemapView::currentProgress(double now) const
{
    if (!m_link)
        return 1;
    double u = (now - m_animationStart) / duration;
    if (u <= 0)
        return 0;
    if (u > 1)
        u = 1;
    if (u < 0.5)
        return 4 * u * u * u;
    const double rest = 2 - 2 * u;
    return 1 - rest * rest * rest / 2;
}

QRectF TreemapView::frameAt(const Drawn& drawn, double p)
{
    const QRectF& a = drawn.from;
    const QRectF& b = drawn.to;
    return QRectF(a.x() + p * (b.x() - a.x()), a.y() + p * (b.y() - a.y()), a.width() + p * (b.width() - a.width()),
                  a.height() + p * (b.height() - a.height()));
}

double TreemapView::alphaAt(const Drawn& drawn, double p)
{
    return drawn.fromAlpha + p * (drawn.toAlpha - drawn.fromAlpha);
}

void TreemapView::setItems(const std::vector<TreemapItem>& items, bool animated)
{
    ++m_itemListsReceived;
    // An equal list is skipped only at rest with something drawn; during a transition it is laid
    // out again.
    if (!m_link && items == m_items && !m_drawn.empty())
        return;
    m_items = items;
    std::vector<TreemapTile> next = Treemap::tiles(m_items, layoutRect(), minArea, maxTiles);
    const double now = clock();
    // Taken before m_drawn and m_animationStart change, since both feed the positions captured
    // below.
    const double p = currentProgress(now);

    // Where everything is on screen now, so an interrupted transition goes on from there.
    struct OnScreen {
        QRectF frame;
        double alpha;
    };
    std::unordered_map<std::string, OnScreen> captured;
    captured.reserve(m_drawn.size());
    for (const Drawn& drawn : m_drawn)
        captured[drawn.tile.key] = {frameAt(drawn, p), alphaAt(drawn, p)};
    const bool hadDrawn = !m_drawn.empty();
    m_tiles = std::move(next);
    // The accessible tiles refer to m_tiles by index.
    dropAccessibility();

    // With no key in common nothing can move into place, so the new layout appears at once.
    const bool shared = std::any_of(m_tiles.begin(), m_tiles.end(),
                                    [&](const TreemapTile& tile) { return captured.contains(tile.key); });
    if (animated && hadDrawn && shared) {
        std::vector<Drawn> records;
        records.reserve(m_tiles.size() + m_drawn.size());
        std::set<std::string> keys;
        for (const TreemapTile& tile : m_tiles) {
            keys.insert(tile.key);
            if (const auto found = captured.find(tile.key); found != captured.end()) {
                // A tile still fading out at 0.4 turns round from there and goes back up to 1.
                records.push_back({tile, found->second.frame, tile.frame, found->second.alpha, 1});
            } else {
                // A new tile grows from 8% in on each side: one 100 wide starts 84 wide and
                // transparent.
                const double dx = tile.frame.width() * 0.08;
                const double dy = tile.frame.height() * 0.08;
                records.push_back({tile, tile.frame.adjusted(dx, dy, -dx, -dy), tile.frame, 0, 1});
            }
        }
        // Vanishing tiles are painted first, beneath the others, in the reverse of their old order.
        std::vector<Drawn> fading;
        for (const Drawn& old : m_drawn) {
            if (keys.contains(old.tile.key))
                continue;
            const OnScreen& at = captured[old.tile.key];
            if (at.alpha <= 0.01)
                continue;
            // It fades where it stands; the target alpha of 0 marks it for removal in
            // finishAnimation.
            fading.push_back({old.tile, at.frame, at.frame, at.alpha, 0});
            keys.insert(old.tile.key);
        }
        std::reverse(fading.begin(), fading.end());
        fading.insert(fading.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
        m_drawn = std::move(fading);
        m_animationStart = now;
        startLink();
        update();
        return;
    }
    m_drawn.clear();
    m_drawn.reserve(m_tiles.size());
    for (const TreemapTile& tile : m_tiles)
        m_drawn.push_back(settled(tile));
    finishAnimation();
}

// Tests the final frames in m_tiles: during a transition a tile is hit where it will end, not
// where it is painted, and fading tiles are not hit.
std::optional<TreemapTile> TreemapView::tile(const QPointF& point) const
{
    for (const TreemapTile& tile : m_tiles) {
        if (Treemap::contains(tile.frame, point))
            return tile;
    }
    return std::nullopt;
}

std::optional<TreemapTile> TreemapView::tile(const std::string& key) const
{
    for (const TreemapTile& tile : m_tiles) {
        if (tile.key == key)
            return tile;
    }
    return std::nullopt;
}

void TreemapView::startLink()
{
    if (m_link)
        return;
    // The timer exists only while a transition runs: an idle map does no periodic work.
    m_link = std::make_unique<QTimer>();
    m_link->setTimerType(Qt::PreciseTimer);
    m_link->setInterval(16);
    connect(m_link.get(), &QTimer::timeout, this, &TreemapView::tick);
    m_link->start();
}

// Painting takes its progress from the clock, so a late tick drops frames rather than slowing the
// movement.
void TreemapView::tick()
{
    update();
    if (clock() - m_animationStart >= duration)
        finishAnimation();
}

void TreemapView::finishAnimation()
{
    // Without the timer currentProgress gives 1, so what is kept is painted at its final frame.
    m_link.reset();
    std::vector<Drawn> kept;
    kept.reserve(m_drawn.size());
    for (const Drawn& drawn : m_drawn) {
        if (drawn.toAlpha > 0)
            kept.push_back({drawn.tile, drawn.to, drawn.to, 1, 1});
    }
    m_drawn = std::move(kept);
    update();
}

void TreemapView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (size() == m_lastSize)
        return;
    m_lastSize = size();
    // A new size jumps straight to its layout: live resizing never animates.
    m_tiles = Treemap::tiles(m_items, layoutRect(), minArea, maxTiles);
    m_drawn.clear();
    for (const TreemapTile& tile : m_tiles)
        m_drawn.push_back(settled(tile));
    dropAccessibility();
    finishAnimation();
}

void TreemapView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Settles at once, so the timer does not go on ticking for a hidden widget.
    if (m_link)
        finishAnimation();
}

void TreemapView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Painting reads the palette and the window's activation afresh, so a repaint is enough.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ActivationChange)
        update();
    // mouseMoveEvent ignores an inactive window, so the old hover would otherwise stay.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        setHovered(std::nullopt);
}

bool TreemapView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The text is escaped before line breaks become tags; the other way round the tags would
        // be shown as text.
        const QString text = toolTipText(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Names are shown as written, never as markup.
            const QString shown = QStringLiteral("<p style='white-space:pre'>")
                + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</p>");
            // Qt hides the tip once the pointer leaves this rectangle.
            const std::optional<TreemapTile> over = tile(QPointF(help->pos()));
            QToolTip::showText(help->globalPos(), shown, this, over ? over->frame.toAlignedRect() : QRect());
        }
        return true;
    }
    return QWidget::event(event);
}

QString TreemapView::toolTipText(const QPointF& point) const
{
    const std::optional<TreemapTile> over = tile(point);
    if (!over)
        return {};
    return TreemapTexts::description(*over, totalBytes, QStringLiteral("\n"));
}

QString TreemapView::accessibleText(const TreemapTile& tile) const
{
    return TreemapTexts::description(tile, totalBytes, QStringLiteral(", "));
}

// Registered on first request, in the order of m_tiles, and kept until dropAccessibility.
const std::vector<int>& TreemapView::accessibilityTiles()
{
    if (!m_accessibilityTiles) {
        std::vector<int> ids;
        ids.reserve(m_tiles.size());
        for (std::size_t i = 0; i < m_tiles.size(); ++i)
            ids.push_back(int(QAccessible::registerAccessibleInterface(new TreemapTileAccessible(this, i))));
        m_accessibilityTiles = std::move(ids);
    }
    return *m_accessibilityTiles;
}

void TreemapView::dropAccessibility()
{
    if (!m_accessibilityTiles)
        return;
    for (int id : *m_accessibilityTiles)
        QAccessible::deleteAccessibleInterface(QAccessible::Id(id));
    // Unset rather than emptied, so the next request registers the new tiles.
    m_accessibilityTiles.reset();
}

} // namespace vf
