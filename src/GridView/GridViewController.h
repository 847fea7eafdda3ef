/*
 * Declares the controller that sits between a pane and its grid widget: the pane drives it through
 * the public GridController calls, while the widget reaches it through the privately inherited
 * FileCollectionHost callbacks. Content handed to apply or applyChanges concerns the same m_items,
 * m_layout and pool of GridItem objects that painting, selection and renaming refer to. Pool
 * entries are keyed by URL rather than by row, and an entry cancels its outstanding loads when it
 * is destroyed. Selection reports go through SelectionReports, for which m_selectionRevision
 * stands in for the URLs of a big selection.
 */
#pragma once

#include "Browser/GridController.h"
#include "GridView/FileCollectionView.h"
#include "GridView/FileCollectionViewDelegate.h"
#include "GridView/InlineRenameField.h"
#include "GridView/DropHighlightView.h"
#include "GridView/FileItemCollection.h"
#include "GridView/GridItemView.h"
#include "GridView/GridLayout.h"
#include "GridView/SelectionReports.h"
#include "Previews/ItemInfoLoader.h"
#include "Thumbnails/FileThumbnails.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <unordered_map>

// Only named here as references and pointers, so a declaration is enough; code that calls into
// these types has to include their headers itself.
class QPainter;
class QTimer;

namespace vf {
class SpringLoader;
}

namespace vf {


// The icon grid mode: the pane's items as cells of icons or pictures with wrapped names and a
// detail line. Only the visible rows have item objects; they are reused as the grid scrolls.
class GridViewController final : public QObject, public GridController, private FileCollectionHost {
    Q_OBJECT
public:
    using IconOf = std::function<QIcon(const FileEntry&)>;

    GridViewController(BrowserServices& services, IconOf iconOf);
    ~GridViewController() override;

    std::vector<FileEntry> selectedEntries() const override;
    void visitSelectedEntries(const std::function<void(const FileEntry&)>& visit) const override;
    std::size_t selectionCount() const override;
    // This mode has a revision to give at any time, so the optional is never empty here. A
    // selection too big to compare by URL can then be compared by its count and this number.
    std::optional<std::int64_t> selectionRevision() const override { return m_selectionRevision; }
    void apply(FileCollectionContent content, const FileCollectionMetadata& metadata, bool animated) override;
    bool applyChanges(const FileCollectionChanges& changes) override;
    bool followsChanges() const override { return true; }
    void select(const std::vector<URL>& urls, bool scroll) override;
    bool selectsEveryItem() const override;
    void selectEveryItem(bool scroll) override;
    QWidget* view() override;
    std::optional<QRect> screenRect(const URL& url) const override;
    bool beginRename(const URL& url) override;
    void cancelRename() override;
    void stopBackgroundWork() override;

    void setIconSize(double size, bool animated) override;
    void refreshVisibleItems(bool reconfigure) override;
    void restyle() override;
    void selectAll() override;

    // A reference to the live collection, not a copy: rows or entries read through it describe the
    // grid only until its content next changes.
    const FileItemCollection& items() const noexcept { return m_items; }
    const GridLayout& layout() const noexcept { return m_layout; }
    FileCollectionView* collectionView() const noexcept { return m_view; }
    InlineRenameField* renameField() const noexcept { return m_renameField; }
    // Empty means there is no lead; 0 could not say that, being a usable index. The anchor works
    // the same way.
    std::optional<int> lead() const noexcept { return m_lead; }
    std::optional<int> anchor() const noexcept { return m_anchor; }
    bool move(FileCollectionView::Direction direction, bool extend) override;
    void openSelection();
    SpringLoader& springLoader();
    DropHighlightView* dropHighlight() const noexcept { return m_dropHighlight; }
    // The cell drawing of a shown item, laid out for its current frame.
    const GridItemView* itemView(const URL& url) const;

private:
    // Each loader pointer is kept beside its ticket so that the destructor knows whom to ask for
    // the cancellation. The loaders must therefore outlive the items that point to them.
    struct GridItem {
        std::optional<FileEntry> entry;
        GridItemView view;
        bool configured = false;
        FileThumbnails* thumbnails = nullptr;
        std::optional<FileThumbnails::Ticket> thumbnailTicket;
        ItemInfoLoader* itemInfo = nullptr;
        std::optional<ItemInfoLoader::Ticket> infoTicket;
        std::int64_t infoRevision = 0;
        // Declaring the deleted copy constructor removes the implicit default one, so it is asked
        // for here.
        GridItem() = default;
        // A copy would share the tickets, and destroying it would cancel loads the first item
        // still waits for. No move exists either, which is why the pool holds items by unique_ptr.
        GridItem(const GridItem&) = delete;
        GridItem& operator=(const GridItem&) = delete;
        ~GridItem()
        {
            // The pointer stays null until a loader is assigned, and an item without one has
            // nothing to cancel.
            if (thumbnails)
                thumbnails->cancel(thumbnailTicket);
            if (itemInfo)
                itemInfo->cancel(infoTicket);
        }
    };
    // Holds content and its metadata as one value, so that they are stored and dropped together;
    // the animated flag of apply is not part of it.
    struct Held {
        FileCollectionContent content;
        FileCollectionMetadata metadata;
    };

    bool handleKey(const FileViewKey& key) override;
    void focusChanged() override;
    void selectionChangedByView() override;
    bool keepsBackspace() const override;
    bool nameClicked(const QPointF& point, Qt::KeyboardModifiers modifiers, int row) override;
    void renameClicked(int row) override;
    // Makes the rows the selection without the view's own bookkeeping.
    void setSelectedRows(int first, int last);
    void endDrop() override;
    std::vector<URL> dragItems() override;
    Qt::DropActions dragMask(const std::vector<URL>& urls) override;
    CopyProviders dragCopies() override;
    ContainerDragItem::Fetch dragFetch() override;
    Qt::DropAction validateDrop(const FileDrop::DragInfo& info, std::optional<int> row) override;
    bool acceptDrop(const FileDrop::DragInfo& info, std::optional<int> row) override;

    FileCollectionViewDelegate* delegate() const;
    void paintItem(QPainter& painter, int row, const QRectF& frame);
    GridItem& itemFor(int row);
    void configure(GridItem& item);
    void loadImage(GridItem& item, bool keepCurrent);
    void loadDetail(GridItem& item);
    std::optional<QString> detailLine(const FileEntry& entry) const;
    void trimItems();
    // Redraws while a newly arrived picture fades in.
    void fadeIn();
    void scheduleSelectionReport();
    void applyNow(FileCollectionContent content, bool animated);
    void endRename();

    IconOf m_iconOf;
    FileItemCollection m_items;
    GridLayout m_layout;
    QPointer<FileCollectionView> m_view;
    // The map owns the items through pointers, so a reference to an item survives a rehash and
    // ends only when its entry is erased or replaced.
    std::unordered_map<URL, std::unique_ptr<GridItem>> m_pool;
    std::optional<URL> m_directory;
    std::optional<FileCollectionDetails> m_details;
    std::unordered_map<URL, std::vector<int>> m_matches;
    // The field deletes itself some time after it finishes, and this pointer then turns null.
    // Between the two it still points to a hidden, finished field, which isFinished tells apart
    // from one being edited.
    QPointer<InlineRenameField> m_renameField;
    std::optional<Held> m_held;
    SelectionReports* m_reports = nullptr;
    std::optional<int> m_lead;
    std::optional<int> m_anchor;
    // The item changes keep on screen, while the grid stays scrolled where they left it.
    struct KeptTop {
        int row = 0;
        QPointF offset;
        int scroll = 0;
    };
    std::optional<KeptTop> m_keptTop;
    bool m_selecting = false;
    std::int64_t m_selectionRevision = 0;
    void followSelectionRevision();
    // The pane's listing is still coming in.
    bool m_streaming = false;
    QPointer<DropHighlightView> m_dropHighlight;
    SpringLoader* m_springLoader = nullptr;
    QTimer* m_fadeTimer = nullptr;
};

} // namespace vf
