#pragma once

#include "Browser/FileCollectionController.h"

namespace vf {

class BrowserServices;

// The gallery mode as its pane drives it; the gallery view (GalleryViewController) is the one the
// panes make, this plain one shows nothing.
class GalleryController : public FileCollectionController {
public:
    explicit GalleryController(BrowserServices& services) : m_services(services) {}

    // Redraws the visible strip items; with `reconfigure` they take their pictures afresh.
    virtual void refreshVisibleItems(bool reconfigure) { static_cast<void>(reconfigure); }

protected:
    BrowserServices& m_services;
};

} // namespace vf
