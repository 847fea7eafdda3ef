#pragma once

#include "Browser/FileCollectionController.h"
#include "Model/FileEntry.h"

#include <QString>

#include <functional>
#include <optional>

namespace vf {

class BrowserServices;

// The icon grid mode as its pane drives it; the grid view (GridViewController) is the one the panes
// make, this plain one keeps its settings and shows nothing.
class GridController : public FileCollectionController {
public:
    explicit GridController(BrowserServices& services) : m_services(services) {}

    virtual void setIconSize(double size, bool animated)
    {
        static_cast<void>(animated);
        m_iconSize = size;
    }
    double iconSize() const noexcept { return m_iconSize; }
    virtual void refreshVisibleItems(bool reconfigure) { static_cast<void>(reconfigure); }
    virtual void restyle() {}
    virtual void selectAll() {}

    bool showsItemInfo = true;
    // The size line of a folder's item, none for the item-count line.
    std::function<std::optional<QString>(const FileEntry&)> folderSizeText;

protected:
    BrowserServices& m_services;
    double m_iconSize = 0;
};

} // namespace vf
