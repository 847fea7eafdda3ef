#pragma once

#include "Browser/FileCollectionController.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/URL.h"

#include <functional>
#include <optional>

namespace vf {

class BrowserServices;

// The columns mode as its pane drives it; the column browser (ColumnBrowserViewController) is the
// one the panes make, this plain one keeps its wiring and shows nothing.
class ColumnController : public FileCollectionController {
public:
    explicit ColumnController(BrowserServices& services) : m_services(services) {}

    // Redraws the visible rows of every column and of the preview column.
    virtual void refreshVisibleRows() {}
    virtual void restyle() {}
    // The folder of the active column, where new and dropped items go; none without columns.
    virtual std::optional<URL> activeFolder() const { return std::nullopt; }

    std::optional<ApplicationsFolders> applicationFolders;
    std::function<void(const URL& folder)> onLocationChange;

protected:
    BrowserServices& m_services;
};

} // namespace vf
