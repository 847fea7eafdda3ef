#pragma once

#include "Copies/CopyProviders.h"
#include "Views/Treemap.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QDrag;
class QTimer;

namespace vf {

class TreemapViewController;

// The drawing surface of the disk-usage mode: lays the items out as tiles, glides from one
// layout to the next in 0.32 s, paints the tiles and takes the pointer and the keys.
class TreemapView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double padding = 8;
    static constexpr double minArea = 884;
    static constexpr int maxTiles = 300;
    static constexpr double duration = 0.32;

    // One thing the draw pass paints: a tile on its way from one frame and opacity to another.
    struct Drawn {
        TreemapTile tile;
        QRectF from;
        QRectF to;
        double fromAlpha = 1;
        double toAlpha = 1;
    };

    // What a tile's labels take, worked out for its rectangle (the tile's frame inset by 1).
    struct LabelLayout {
        QRectF area;
        bool large = false;
        std::optional<QRectF> icon;
        QString name;
        std::optional<QRectF> nameRect;
        bool nameFits = false;   // drawn whole, without cutting its middle
        QString size;
        std::optional<QRectF> sizeRect;
    };

    // A tile with its colours and labels worked out, as a frame paints it.
    struct PaintedTile;

    explicit TreemapView(CopyProviders copies, QWidget* parent = nullptr);
    ~TreemapView() override;

    QPointer<TreemapViewController> controller;
    std::set<std::string> selectedKeys;
    std::int64_t totalBytes = 0;
    // Seconds on a monotonic clock; tests set their own.
    std::function<double()> clock;
    // Runs a drag out; by default QDrag::exec. Tests replace it.
    std::function<void(QDrag&, Qt::DropActions)> execDrag;
    std::function<QIcon(const TreemapItem&)> iconOf;

    void setItems(const std::vector<TreemapItem>& items, bool animated);
    std::optional<TreemapTile> tile(const QPointF& point) const;
    std::optional<TreemapTile> tile(const std::string& key) const;

    const std::vector<TreemapItem>& items() const noexcept { return m_items; }
    const std::vector<TreemapTile>& tiles() const noexcept { return m_tiles; }
    const std::vector<Drawn>& drawn() const noexcept { return m_drawn; }
    const std::optional<std::string>& hoveredKey() const noexcept { return m_hoveredKey; }
    bool isAnimating() const noexcept { return m_link != nullptr; }
    std::size_t itemListsReceived() const noexcept { return m_itemListsReceived; }
    // Eased progress of the running transition at `now`; 1 when none runs.
    double currentProgress(double now) const;
    // A record's frame and opacity at progress p.
    static QRectF frameAt(const Drawn& drawn, double p);
    static double alphaAt(const Drawn& drawn, double p);

    // Painting, for one tile's rectangle: none when the tile is too small to paint.
    static std::optional<QRectF> paintedRect(const QRectF& frame, double alpha);
    static double cornerRadius(const QRectF& rect);
    static QColor folderShade(const std::string& key, bool dark);
    static std::optional<LabelLayout> labelLayout(const TreemapTile& tile, const QRectF& rect, std::int64_t totalBytes);
    // The line shown when nothing is drawn; none for a folder with no items.
    static std::optional<QString> placeholderText(const std::vector<TreemapItem>& items);
    // Name, size with share and kind on separate lines; empty over no tile.
    QString toolTipText(const QPointF& point) const;
    QString accessibleText(const TreemapTile& tile) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class TreemapAccessible;

    QRectF layoutRect() const;
    void startLink();
    void tick();
    void finishAnimation();
    void dropAccessibility();
    void setHovered(const std::optional<std::string>& key);
    void press(QMouseEvent* event, int clickCount);
    void startDrag();
    void moveSelection(double dx, double dy);
    void reportSelection();
    bool isDark() const;
    void prepareTile(const Drawn& drawn, double p, bool dark, bool emphasized, double pixelRatio,
                     std::vector<PaintedTile>& out) const;
    void drawPlaceholder(QPainter& painter) const;
    QIcon icon(const TreemapItem& item) const;

    CopyProviders m_copies;
    std::vector<TreemapItem> m_items;
    std::vector<TreemapTile> m_tiles;
    std::vector<Drawn> m_drawn;
    double m_animationStart = 0;
    std::unique_ptr<QTimer> m_link;
    std::optional<std::string> m_hoveredKey;
    std::optional<TreemapTile> m_mouseDownTile;
    QPointF m_mouseDownPoint;
    QSize m_lastSize;
    std::size_t m_itemListsReceived = 0;

public:
    // Accessibility children, one per tile, made on first request and dropped with the layout.
    const std::vector<int>& accessibilityTiles();
    bool hasAccessibilityTiles() const noexcept { return m_accessibilityTiles.has_value(); }

private:
    std::optional<std::vector<int>> m_accessibilityTiles;
};

} // namespace vf
