#include "WindowView/Pane.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "Icons/IconCache.h"

namespace vf {

Pane::Pane(URL location, BrowserServices& services)
    : m_browser(std::make_unique<BrowserViewController>(services.directories(), services.preferences(),
                                                        &IconCache::shared()))
    , m_location(location.lexicallyStandardized())
{
}

Pane::~Pane() = default;

} // namespace vf
