/*
 * Connects the pane with the tile map and the legend under it. Entries come in through apply or
 * setEntries and go on to setItems, late folder sizes through updateFolderSize, and the map calls
 * back through selectionChanged, activate and handleKey. The widgets are built on first need, so
 * the accessors that return them may create them.
 */
#pragma once

#include "Browser/TreemapController.h"
#include "Views/FileViewKey.h"
#include "Views/Treemap.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <string>
#include <unordered_map>
#include <vector>

class QWidget;

namespace vf {

class FileCollectionViewDelegate;
class TreemapLegendView;
class TreemapView;

// The disk-usage mode: the pane's entries as tiles sized by what they take, with a legend of
// kinds below. Folder sizes that come in late are shown by one relayout 0.15 s after the first.
class TreemapViewController final : public QObject, public TreemapController {
    Q_OBJECT
public:
    using IconOf = std::function<QIcon(const TreemapItem&)>;
    static constexpr int relayoutDelayMs = 150;

    TreemapViewController(BrowserServices& services, IconOf iconOf);
    ~TreemapViewController() override;

    std::vector<FileEntry> selectedEntries() const override;
    void apply(FileCollectionContent content, const FileCollectionMetadata& metadata, bool animated) override;
    bool insetsContentToSafeArea() const override { return false; }
    void select(const std::vector<URL>& urls, bool scroll) override;
    QWidget* view() override;
    QWidget* focusView() override;
    std::optional<QRect> screenRect(const URL& url) const override;
    void updateFolderSize(const std::optional<FolderSize>& size, const URL& url) override;

    // Either callback may be empty. Without a size callback, files use their own size and
    // directories stay without bytes.
    void setEntries(const std::vector<FileEntry>& entries,
                    const std::function<std::optional<std::int64_t>(const FileEntry&)>& size,
                    const std::function<bool(const FileEntry&)>& canMeasure, bool animated);
    // Leaves m_entries untouched, so selectedEntries and opening a file find only entries set
    // earlier.
    void setItems(std::vector<TreemapItem> items, bool animated);

    // From the view.
    void selectionChanged();
    void activate(const TreemapTile& tile);
    bool handleKey(const FileViewKey& key);

    const std::vector<TreemapItem>& items() const noexcept { return m_items; }
    TreemapView* treemapView();
    TreemapLegendView* legend();
    bool showsAllocatedSize() const noexcept { return m_showsAllocatedSize; }
    std::int64_t unmeasured() const noexcept { return m_unmeasured; }
    bool relayoutPending() const { return m_relayoutWork.isActive(); }

private:
    void loadView();
    void setEntries(const std::vector<FileEntry>& entries, std::vector<TreemapItem> items, bool animated);
    void relayout(bool animated);
    FileCollectionViewDelegate* delegate() const;

    IconOf m_iconOf;
    std::vector<TreemapItem> m_items;
    // Positions in m_items by path key, valid until the items are replaced.
    std::unordered_map<std::string, std::size_t> m_indexByKey;
    std::unordered_map<std::string, FileEntry> m_entries;
    // Guarded pointers, since a parent widget may destroy the tree before the controller goes;
    // they then read null.
    QPointer<QWidget> m_root;
    QPointer<TreemapView> m_treemapView;
    QPointer<TreemapLegendView> m_legend;
    QTimer m_relayoutWork;
    // Also decides which of a FolderSize's two sizes updateFolderSize reads.
    bool m_showsAllocatedSize = false;
    std::int64_t m_unmeasured = 0;
};

} // namespace vf
