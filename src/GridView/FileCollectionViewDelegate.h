#pragma once

#include "Browser/FileCollectionController.h"
#include "Copies/CopyProviders.h"
#include "GridView/FileCollectionView.h"
#include "Views/FileDrop.h"
#include "Views/FileViewKey.h"

#include <string>
#include <vector>

class QMenu;

namespace vf {

// How a view mode reports to its pane; the pane is the one implementer. Main thread only.
class FileCollectionViewDelegate {
public:
    virtual ~FileCollectionViewDelegate() = default;
    // The selection of `controller` may have changed; the pane reads it from the controller when
    // it needs the items (a mode's million selected URLs are not made for each report).
    virtual void fileViewSelectionDidChange(FileCollectionController& controller) = 0;
    virtual void openEntries(std::vector<FileEntry> entries) = 0;
    virtual bool handleFileViewKey(const FileViewKey& key) = 0;
    virtual QMenu* fileViewContextMenu() = 0;
    virtual void fileViewRenameClicked(const URL& url) = 0;
    virtual void fileViewRename(const URL& url, const std::string& name) = 0;
    // Whether Backspace edits the pane's filter now, rather than going back.
    virtual bool fileViewKeepsBackspace() const { return false; }
    // Where a drop that is not onto a folder item goes; none while results are shown.
    virtual std::optional<URL> fileViewTargetDirectory() const { return std::nullopt; }
    // Dropped files onto a folder item, or into the pane's own folder (none); false when refused.
    virtual bool fileViewDrop(const std::vector<URL>& urls, const std::optional<URL>& onto,
                              const FileDrop::DragInfo& info)
    {
        static_cast<void>(urls);
        static_cast<void>(onto);
        static_cast<void>(info);
        return false;
    }
    // A folder item sprang open during the drag numbered `drag`.
    virtual void fileViewSpringLoadTo(const URL& folder, int drag)
    {
        static_cast<void>(folder);
        static_cast<void>(drag);
    }
};

// What the grid's and the gallery's collection view asks of its controller.
class FileCollectionHost {
public:
    virtual ~FileCollectionHost() = default;
    // A key the view did not use for moving the selection; true when handled.
    virtual bool handleKey(const FileViewKey& key) = 0;
    virtual bool keepsBackspace() const { return false; }
    // Moves the selection one step; false when the host does not move by keys.
    virtual bool move(FileCollectionView::Direction direction, bool extend)
    {
        static_cast<void>(direction);
        static_cast<void>(extend);
        return false;
    }
    // The view's own selection changed: by a click, a rubber band or a platform key.
    virtual void selectionChangedByView() {}
    // Asked before a press changes anything: whether it may start a rename of the row's name.
    virtual bool nameClicked(const QPointF& point, Qt::KeyboardModifiers modifiers, int row)
    {
        static_cast<void>(point);
        static_cast<void>(modifiers);
        static_cast<void>(row);
        return false;
    }
    // The double-click interval passed after a press that may rename the row.
    virtual void renameClicked(int row) { static_cast<void>(row); }
    // The view gained or lost the focus, or its window did.
    virtual void focusChanged() = 0;
    virtual void endDrop() = 0;
    // The files a drag of the selection carries; none starts no drag.
    virtual std::vector<URL> dragItems() { return {}; }
    virtual Qt::DropActions dragMask(const std::vector<URL>& urls)
    {
        static_cast<void>(urls);
        return Qt::CopyAction | Qt::MoveAction;
    }
    // The copies a drag's items are fetched from, and how the fetches show.
    virtual CopyProviders dragCopies() { return CopyProviders(); }
    virtual ContainerDragItem::Fetch dragFetch() { return {}; }
    // The operation of a drop at `row` (none: empty space); the host retargets the view meanwhile.
    virtual Qt::DropAction validateDrop(const FileDrop::DragInfo& info, std::optional<int> row)
    {
        static_cast<void>(info);
        static_cast<void>(row);
        return Qt::IgnoreAction;
    }
    virtual bool acceptDrop(const FileDrop::DragInfo& info, std::optional<int> row)
    {
        static_cast<void>(info);
        static_cast<void>(row);
        return false;
    }
};

} // namespace vf
