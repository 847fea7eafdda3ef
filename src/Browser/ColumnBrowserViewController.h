#pragma once

#include "Browser/FileCollectionController.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/URL.h"

#include <functional>
#include <optional>

namespace vf {

class BrowserServices;

// The columns mode. Stand-in until the column browser exists: it keeps its wiring and shows nothing.
class ColumnBrowserViewController : public FileCollectionController {
public:
    explicit ColumnBrowserViewController(BrowserServices& services) : m_services(services) {}

    // Redraws the visible rows of every column and of the preview column.
    virtual void refreshVisibleRows() {}
    virtual void restyle() {}

    std::optional<ApplicationsFolders> applicationFolders;
    std::function<void(const URL& folder)> onLocationChange;

protected:
    BrowserServices& m_services;
};

} // namespace vf
