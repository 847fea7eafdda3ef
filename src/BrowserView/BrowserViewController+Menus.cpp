/*
 * Builds the pane's context menu: gathers the facts about the selection and its containers, hands
 * them to the maker supplied by the services, and ties Get Info to the items selected at that
 * moment.
 */
#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Commands/CommandMenuItem.h"
#include "Commands/VellFilesCommand.h"
#include "Containers/ContainerControl.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace vf {

QMenu* BrowserViewController::makeContextMenu()
{
    const BrowserServices::ContextMenus& maker = m_services.contextMenus();
    if (!maker)
        return nullptr;
    BrowserContextMenuFacts facts = m_contextMenu->facts();
    const std::vector<ContainerInfo> containers = m_containers->selectedContainers();
    for (const ContainerInfo& container : containers)
        facts.containers.push_back(container.id);
    facts.containerActions = ContainerControl::actions(containers);
    std::vector<URL> urls;
    for (const FileEntry& entry : facts.selection)
        urls.push_back(entry.url());
    // The facts are given away here, so the containers and the URLs must have been taken from them
    // before.
    QMenu* menu = maker(std::move(facts), this, view()->window(), m_contextMenu->tagToggle(urls));
    // Get Info from this menu is for the selection it was made for.
    if (menu) {
        for (QAction* item : menu->actions()) {
            if (CommandMenuItem::action(item) == VellFilesCommand::getInfo().action()) {
                // urls is moved from, so the loop has to end with the first match.
                item->setData(m_info->target(std::move(urls)));
                break;
            }
        }
    }
    return menu;
}

} // namespace vf
