#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"

#include <QWidget>

namespace vf {

QMenu* BrowserViewController::makeContextMenu()
{
    const BrowserServices::ContextMenus& maker = m_services.contextMenus();
    if (!maker)
        return nullptr;
    BrowserContextMenuFacts facts = m_contextMenu->facts();
    std::vector<URL> urls;
    for (const FileEntry& entry : facts.selection)
        urls.push_back(entry.url());
    return maker(std::move(facts), this, view()->window(), m_contextMenu->tagToggle(std::move(urls)));
}

} // namespace vf
