/*
 * Reads the variant inside a sidebar target and turns section identifiers into shown titles. Each
 * accessor asks the variant for one case and hands out a pointer into the target itself, with null
 * standing for the other cases. Such a pointer is valid only while the target lives and keeps its
 * value.
 */
#include "Sidebar/SidebarItem.h"

#include <QCoreApplication>

namespace vf {

// std::get_if gives null instead of throwing when another case is held, so a target made by
// recents() returns null here.
const URL* SidebarTarget::folderURL() const noexcept
{
    const auto* folder = std::get_if<Folder>(&m_value);
    return folder ? &folder->url : nullptr;
}

const SavedSearch* SidebarTarget::savedSearch() const noexcept
{
    const auto* search = std::get_if<Search>(&m_value);
    return search ? &search->search : nullptr;
}

const QString* SidebarTarget::workspaceName() const noexcept
{
    const auto* workspace = std::get_if<Workspace>(&m_value);
    return workspace ? &workspace->name : nullptr;
}

const QString* SidebarTarget::serverID() const noexcept
{
    const auto* server = std::get_if<Server>(&m_value);
    return server ? &server->id : nullptr;
}

// Compares exactly, case included: "tags" gives the translated title, "Tags" an empty one. The
// literals have to match SidebarSection::ids, as an identifier without a branch here gets no
// title.
QString SidebarSection::titleOf(const QString& id)
{
    if (id == QLatin1String("favorites"))
        return QCoreApplication::translate("Sidebar", "Favorites", "Sidebar section title");
    if (id == QLatin1String("workspaces"))
        return QCoreApplication::translate("Sidebar", "Workspaces", "Sidebar section title: saved sets of tabs and panes");
    if (id == QLatin1String("searches"))
        return QCoreApplication::translate("Sidebar", "Searches", "Sidebar section title: saved searches");
    if (id == QLatin1String("frequent"))
        return QCoreApplication::translate("Sidebar", "Frequent", "Sidebar section title: folders you open often");
    if (id == QLatin1String("insights"))
        return QCoreApplication::translate("Sidebar", "Insights", "Sidebar section title: Large Files and Duplicates");
    if (id == QLatin1String("locations"))
        return QCoreApplication::translate("Sidebar", "Locations", "Sidebar section title: disks and the Trash");
    if (id == QLatin1String("servers"))
        return QCoreApplication::translate("Sidebar", "Servers", "Sidebar section title: SFTP servers and S3 buckets");
    if (id == QLatin1String("tags"))
        return QCoreApplication::translate("Sidebar", "Tags", "Sidebar section title: Finder tags");
    return {};
}

} // namespace vf
