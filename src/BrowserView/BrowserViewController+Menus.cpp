#include "BrowserView/BrowserViewController.h"

namespace vf {

namespace {

BrowserViewController::ContextMenuMaker& contextMenuMaker()
{
    static BrowserViewController::ContextMenuMaker maker;
    return maker;
}

} // namespace

void BrowserViewController::useContextMenus(ContextMenuMaker maker)
{
    contextMenuMaker() = std::move(maker);
}

QMenu* BrowserViewController::makeContextMenu()
{
    const ContextMenuMaker& maker = contextMenuMaker();
    if (!maker)
        return nullptr;
    BrowserContextMenuFacts facts = m_contextMenu->facts();
    std::vector<URL> urls;
    for (const FileEntry& entry : facts.selection)
        urls.push_back(entry.url());
    return maker(std::move(facts), *this, m_contextMenu->tagToggle(std::move(urls)));
}

} // namespace vf
