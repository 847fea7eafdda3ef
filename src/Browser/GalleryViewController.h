#pragma once

#include "Browser/FileCollectionController.h"

namespace vf {

class BrowserServices;

// The gallery mode. Stand-in until the icon modes exist: it shows nothing.
class GalleryViewController : public FileCollectionController {
public:
    explicit GalleryViewController(BrowserServices& services) : m_services(services) {}

protected:
    BrowserServices& m_services;
};

} // namespace vf
