#pragma once

#include "Browser/FileCollectionController.h"
#include "Footprints/FolderSize.h"
#include "Platform/URL.h"

#include <functional>
#include <optional>

namespace vf {

class BrowserServices;

// The disk-usage mode as its pane drives it; the treemap view (TreemapViewController) is the one
// the panes make, this plain one shows nothing.
class TreemapController : public FileCollectionController {
public:
    explicit TreemapController(BrowserServices& services) : m_services(services) {}

    // A folder's size arrived (or was dropped) while the mode is shown.
    virtual void updateFolderSize(const std::optional<FolderSize>& size, const URL& url)
    {
        static_cast<void>(size);
        static_cast<void>(url);
    }

    std::function<void(const URL& folder)> onDrill;

protected:
    BrowserServices& m_services;
};

} // namespace vf
