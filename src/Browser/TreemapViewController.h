#pragma once

#include "Browser/FileCollectionController.h"
#include "Platform/URL.h"

#include <functional>

namespace vf {

class BrowserServices;

// The disk-usage mode. Stand-in until the treemap exists: it shows nothing.
class TreemapViewController : public FileCollectionController {
public:
    explicit TreemapViewController(BrowserServices& services) : m_services(services) {}

    std::function<void(const URL& folder)> onDrill;

protected:
    BrowserServices& m_services;
};

} // namespace vf
