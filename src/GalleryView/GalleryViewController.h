#pragma once

#include "Browser/GalleryController.h"
#include "GalleryView/GalleryStripLayout.h"
#include "GalleryView/GalleryStripView.h"
#include "GalleryView/GalleryThumbnailItem.h"
#include "GridView/FileItemCollection.h"
#include "GridView/SelectionReports.h"
#include "GridView/InlineRenameField.h"
#include "Thumbnails/FileThumbnails.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <unordered_map>

class QDropEvent;
class QFrame;
class QLabel;
class QMenu;
class QTimer;

namespace vf {

class DropHighlightView;
class FileCollectionViewDelegate;
class GalleryRootView;
class QuickLookPreviewView;
class SpringLoader;

// The gallery mode: one item large, with its name and a detail line, above a strip of all the
// folder's items. The large view shows the lead's thumbnail or icon at once and the preview card
// once the selection rests.
class GalleryViewController final : public QObject, public GalleryController, private GalleryStripHost {
    Q_OBJECT
public:
    using IconOf = std::function<QIcon(const FileEntry&)>;

    static constexpr double stripBase = 104;
    static constexpr double previewSize = 256;
    static constexpr double thumbnailSize = 64;
    static constexpr int previewDelay = 120;   // ms of rest before the card is asked for
    static constexpr double dimmedAlpha = 0.45;

    GalleryViewController(BrowserServices& services, IconOf iconOf);
    ~GalleryViewController() override;

    std::vector<FileEntry> selectedEntries() const override;
    void visitSelectedEntries(const std::function<void(const FileEntry&)>& visit) const override;
    std::size_t selectionCount() const override;
    std::optional<std::int64_t> selectionRevision() const override { return m_selectionRevision; }
    bool selectsEveryItem() const override;
    void selectEveryItem(bool scroll) override;
    void apply(FileCollectionContent content, const FileCollectionMetadata& metadata, bool animated) override;
    bool applyChanges(const FileCollectionChanges& changes) override;
    bool followsChanges() const override { return true; }
    void select(const std::vector<URL>& urls, bool scroll) override;
    QWidget* view() override;
    QWidget* focusView() override;
    std::optional<QRect> screenRect(const URL& url) const override;
    bool beginRename(const URL& url) override;
    void cancelRename() override;
    void stopBackgroundWork() override;
    void refreshVisibleItems(bool reconfigure) override;

    void setEntries(std::vector<FileEntry> entries, bool incremental);
    // The visible items take their dimming and emphasis afresh; with `reconfigure` their pictures
    // too, and the preview is redone when it shows one of `paths` (all when none are given).
    void refreshVisibleItems(bool reconfigure, const std::optional<std::vector<URL>>& paths);
    void schedulePreview(bool now, bool force);
    void openSelection();
    std::optional<int> indexOf(const URL& url) const;
    // The rows of these items, with or without a trailing "/"; none for an item not shown.
    std::vector<std::optional<int>> rowsOf(const std::vector<URL>& urls) const;
    bool move(FileCollectionView::Direction direction, bool extend) override;
    QMenu* contextMenu(std::optional<int> row) override;
    Qt::DropAction validateBackgroundDrop(const QDropEvent& event);
    bool acceptBackgroundDrop(const QDropEvent& event);
    void endDrop() override;
    // Lays the views out in the root view's rectangle; the strip's height follows the style.
    void layOut();
    double stripHeight() const;

    const FileItemCollection& items() const noexcept { return m_items; }
    GalleryStripView* strip() const noexcept { return m_strip; }
    const GalleryStripLayout& stripLayout() const noexcept { return m_layout; }
    std::optional<int> lead() const noexcept { return m_lead; }
    std::optional<int> anchor() const noexcept { return m_anchor; }
    QuickLookPreviewView* preview() const noexcept { return m_preview; }
    QLabel* iconView() const noexcept { return m_iconView; }
    QLabel* nameLabel() const noexcept { return m_nameLabel; }
    QLabel* detailLabel() const noexcept { return m_detailLabel; }
    QWidget* previewBox() const noexcept { return m_previewBox; }
    DropHighlightView* dropHighlight() const noexcept { return m_dropHighlight; }
    InlineRenameField* renameField() const noexcept { return m_renameField; }
    const std::optional<FileEntry>& previewed() const noexcept { return m_previewed; }
    bool previewPending() const;
    // How long the pending card waits, in ms.
    int previewWait() const;
    bool previewRequested() const noexcept { return m_previewTicket.has_value(); }
    // The item drawing of a shown entry, if it was made.
    const GalleryThumbnailItem* item(const URL& url) const;
    SpringLoader& springLoader();
    // The rename field's width under a name label of the given width.
    static double renameFieldWidth(double labelWidth);
    // The detail line under the preview: kind, size, date and the item's result group.
    QString detailText(const FileEntry& entry) const;

private:
    bool handleKey(const FileViewKey& key) override;
    void focusChanged() override;
    void selectionChangedByView() override;
    void noteClick(int row, Qt::KeyboardModifiers modifiers) override;
    std::vector<URL> dragItems() override;
    Qt::DropActions dragMask(const std::vector<URL>& urls) override;
    CopyProviders dragCopies() override;
    ContainerDragItem::Fetch dragFetch() override;
    Qt::DropAction validateDrop(const FileDrop::DragInfo& info, std::optional<int> row) override;
    bool acceptDrop(const FileDrop::DragInfo& info, std::optional<int> row) override;

    FileCollectionViewDelegate* delegate() const;
    void setSelectedRows(const std::vector<int>& rows);
    void paintItem(QPainter& painter, int row, const QRectF& frame);
    GalleryThumbnailItem& itemFor(int row);
    void configure(GalleryThumbnailItem& item, const FileEntry& entry);
    bool isDimmed(const FileEntry& entry) const;
    bool isEmphasized() const;
    void updateLabels(const std::optional<FileEntry>& entry);
    void showPreviewCard(const FileEntry& entry);
    double scale() const;
    void scheduleSelectionReport();
    SelectionReports& reports();
    void endRename();
    // Drops the drawings of items no longer shown.
    void forgetItemsGone();

    IconOf m_iconOf;
    GalleryStripLayout m_layout;
    FileItemCollection m_items;
    QPointer<GalleryRootView> m_root;
    GalleryStripView* m_strip = nullptr;
    QWidget* m_previewBox = nullptr;
    QuickLookPreviewView* m_preview = nullptr;
    QLabel* m_iconView = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_detailLabel = nullptr;
    QFrame* m_separator = nullptr;
    DropHighlightView* m_dropHighlight = nullptr;
    QString m_name;
    std::optional<URL> m_directory;
    std::optional<FileCollectionDetails> m_details;
    std::optional<int> m_lead;
    std::optional<int> m_anchor;
    QTimer* m_previewWork = nullptr;
    std::optional<FileThumbnails::Ticket> m_previewTicket;
    std::optional<FileEntry> m_previewed;
    qint64 m_previewIcon = 0;   // cache key of the icon the large view shows, 0 for none
    std::unordered_map<URL, std::unique_ptr<GalleryThumbnailItem>> m_pool;
    QPointer<InlineRenameField> m_renameField;
    std::optional<std::vector<FileEntry>> m_deferredEntries;
    bool m_hasPartialListing = false;
    SpringLoader* m_springLoader = nullptr;
    SelectionReports* m_reports = nullptr;
    bool m_selecting = false;
    std::int64_t m_selectionRevision = 0;
    void followSelectionRevision();
};

} // namespace vf
