#pragma once

#include "GridView/FileCollectionViewDelegate.h"
#include "GridView/GridLayout.h"
#include "Previewing/PreviewItem.h"
#include "PreviewingView/PreviewGridItem.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QMenu;
class QTimer;

namespace vf {

class FileThumbnails;
class Prefs;
class PreviewArchiveThumbnails;
class PreviewCollectionView;
class PreviewThumbnails;

// The panel's icons mode: a read-only grid of the items it is given, one selected at most. It
// keeps no model beyond those items; the browser drives it, and it answers only through its
// callbacks. Cells are filled, and ask for thumbnails, only while it is active. Main thread only.
class PreviewGridController final : public QObject, public FileCollectionHost {
    Q_OBJECT
public:
    using Item = std::shared_ptr<PreviewItem>;

    // Without a thumbnail service every cell shows its icon.
    PreviewGridController(Prefs& preferences, FileThumbnails* thumbnails, PreviewGridItem::IconOf iconOf,
                          QObject* parent = nullptr);
    ~PreviewGridController() override;

    // Thumbnails of archive members; without it members show their icons.
    PreviewArchiveThumbnails* archiveThumbnails = nullptr;
    // Missing callbacks make their events do nothing.
    std::function<void(const Item& item)> onSelection;
    std::function<void(const Item& item)> onActivate;
    std::function<void()> onClose;
    // A new menu the grid shows and then deletes.
    std::function<QMenu*()> onContextMenu;
    // The file a dragged item carries; none starts no drag.
    std::function<std::optional<URL>(const PreviewItem& item)> onDrag;

    // The scrolling grid, made on first use.
    PreviewCollectionView* view();
    void apply(std::vector<Item> items, const Item& selected, bool resetScroll);
    // Selects the item (by identity) or nothing, without reporting.
    void select(const PreviewItem* item);
    void updateAppearance();
    // Stops all thumbnail work; the items and the selection stay.
    void pause();
    // Final: empties the grid and refuses further items.
    void close();

    const std::vector<Item>& items() const noexcept { return m_items; }
    bool isActive() const noexcept { return m_active; }
    bool isClosed() const noexcept { return m_closed; }
    const GridLayout& layout() const noexcept { return m_layout; }
    PreviewThumbnails* requests() const noexcept { return m_requests.get(); }
    // The cell now showing the item, if it is in view.
    const PreviewGridItem* cell(const PreviewItem* item) const;

    // The host of the collection view.
    bool handleKey(const FileViewKey& key) override;
    bool move(FileCollectionView::Direction direction, bool extend) override;
    void focusChanged() override;
    void endDrop() override {}
    std::vector<URL> dragItems() override;
    Qt::DropActions dragMask(const std::vector<URL>& urls) override;

private:
    class Rows;
    void reload();
    void selectionChanged();
    void activate();
    std::optional<int> selectedRow() const;
    void paintCell(QPainter& painter, int row, const QRectF& frame);
    PreviewGridItem::Context context();
    double scale() const;
    void refreshVisible(bool reconfigure);
    void pictureArrived(bool animated);

    Prefs& m_preferences;
    FileThumbnails* m_thumbnails;
    PreviewGridItem::IconOf m_iconOf;
    std::unique_ptr<PreviewThumbnails> m_requests;
    GridLayout m_layout;
    std::unique_ptr<Rows> m_rows;
    QPointer<PreviewCollectionView> m_view;
    std::vector<Item> m_items;
    std::unordered_map<const PreviewItem*, std::unique_ptr<PreviewGridItem>> m_cells;
    QTimer* m_fadeTimer = nullptr;
    bool m_applying = false;
    bool m_closed = false;
    bool m_active = false;
};

} // namespace vf
