#pragma once

#include "Browser/FileCollectionController.h"
#include "Views/FileViewKey.h"

#include <string>
#include <vector>

class QMenu;

namespace vf {

// How a view mode reports to its pane; the pane is the one implementer. Main thread only.
class FileCollectionViewDelegate {
public:
    virtual ~FileCollectionViewDelegate() = default;
    virtual void fileViewSelectionDidChange(FileCollectionController& controller, const std::vector<URL>& urls) = 0;
    virtual void openEntries(std::vector<FileEntry> entries) = 0;
    virtual bool handleFileViewKey(const FileViewKey& key) = 0;
    virtual QMenu* fileViewContextMenu() = 0;
    virtual void fileViewRenameClicked(const URL& url) = 0;
    virtual void fileViewRename(const URL& url, const std::string& name) = 0;
};

// What the grid's and the gallery's collection view asks of its controller.
class FileCollectionHost {
public:
    virtual ~FileCollectionHost() = default;
    // A key the view did not use for moving the selection; true when handled.
    virtual bool handleKey(const FileViewKey& key) = 0;
    // The view gained or lost the focus, or its window did.
    virtual void focusChanged() = 0;
    virtual void endDrop() = 0;
};

} // namespace vf
