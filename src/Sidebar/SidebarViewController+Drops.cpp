/*
 * Decides what a drag over the sidebar may do, carries out the drop, and supplies the data for a
 * row that is itself dragged. A drag is either a sidebar row, carried as a path under the
 * sidebar's own format, or a set of file URLs, and the two take different paths. validateDrop
 * answers for a proposal and may rewrite it; acceptDrop works out position and folder again from
 * the proposal it is handed. Drops between favorites change the favorites, drops on the Trash row
 * pass canTrash, and drops on other folders become a transfer. The spring loader and the Trash
 * verdict are kept between calls.
 */
#include "Sidebar/SidebarViewController.h"

#include "Browser/BrowserServices.h"
#include "Browser/Deletion.h"
#include "BrowserView/WidgetAlertWindow.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "FileOps/FileOps+Trash.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Sidebar/SidebarModel.h"
#include "Support/MountPoints.h"
#include "Trash/Trash.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "Views/SpringLoader.h"

#include <QMimeData>

namespace vf {

namespace {

// Lets “/mnt/usb/” and “/mnt/usb” compare equal. The size test keeps the root “/” from becoming an
// empty string.
std::string withoutTrailingSlash(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Has a value just when the drag carries a non-empty path in the sidebar's own format, so callers
// use it to tell a dragged row from dragged files.
std::optional<std::string> favoritePath(const QMimeData* data)
{
    if (!data || !data->hasFormat(QLatin1String(sidebarFavoriteFormat)))
        return std::nullopt;
    const QByteArray bytes = data->data(QLatin1String(sidebarFavoriteFormat));
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes.toStdString();
}

} // namespace

// Prefers the owner's hook and otherwise wraps this widget. The hook may hand back null, so
// ejectItem and removeServer test the result before they ask anything.
std::shared_ptr<AlertWindow> SidebarViewController::alertTarget()
{
    return alertWindow ? alertWindow() : std::make_shared<WidgetAlertWindow>(this);
}

// Creates the loader on first use, as a child of this controller. Code that ends a drag tests
// m_springLoader directly, so that stopping does not create one.
SpringLoader& SidebarViewController::springLoader()
{
    if (!m_springLoader) {
        QPointer<SidebarViewController> self(this);
        // The first callback gives the row's rectangle in viewport coordinates, matching the
        // viewport passed above, or nothing when the folder has no visible row. The second one
        // opens the folder.
        m_springLoader = new SpringLoader(
            m_services.preferences().defaults(), m_outline->viewport(),
            [self](const URL& folder) -> std::optional<QRect> {
                if (!self)
                    return std::nullopt;
                const auto found = self->row(folder);
                return found ? std::optional<QRect>(self->m_outline->visualRect(*found)) : std::nullopt;
            },
            [self](const URL& folder, int) {
                if (!self)
                    return;
                // Selecting the row reports it as the user's choice, so the pane follows.
                if (const auto found = self->row(folder))
                    self->m_outline->selectionModel()->setCurrentIndex(*found, QItemSelectionModel::ClearAndSelect);
            },
            this);
    }
    return *m_springLoader;
}

// Returns new data without a parent, so the caller takes ownership, or null for a row that has no
// folder or may not be dragged.
QMimeData* SidebarViewController::pasteboardWriter(const QModelIndex& index) const
{
    const SidebarItem* item = m_model->item(index);
    const URL* folder = item ? item->target.folderURL() : nullptr;
    if (!folder)
        return nullptr;
    // The favorite test comes first, so an ejectable volume that is also a favorite can still be
    // dragged from its favorites row.
    if (!isFavorite(*item) && (item->tint || item->isEjectable || Trash::isTrash(*folder)))
        return nullptr;
    auto* data = new QMimeData;
    data->setData(QLatin1String(sidebarFavoriteFormat), QByteArray::fromStdString(folder->path()));
    return data;
}

// Turns a drop position in the view into an index among the stored favorites. Position 3 gives 2,
// while 0 and 1 both give 0, because nothing can go above Recents. A childIndex of -1 means on a
// row rather than between rows, and gives no index.
std::optional<int> SidebarViewController::favoriteIndex(const QModelIndex& parent, int childIndex) const
{
    const SidebarSection* favorites = favoritesSection();
    if (!favorites || childIndex == -1 || m_model->section(parent) != favorites)
        return std::nullopt;
    // The Recents row is the section's first child.
    return std::max(childIndex - 1, 0);
}

// Stops at the first row that shows the folder. If that row's section is collapsed the answer is
// empty, the same as for a folder without a row, because a hidden row has no rectangle to show and
// should not be selected.
std::optional<QModelIndex> SidebarViewController::row(const URL& folder) const
{
    const std::string wanted = withoutTrailingSlash(folder.path());
    for (const auto& section : sections()) {
        for (const auto& item : section->items) {
            const URL* url = item->target.folderURL();
            if (!url || withoutTrailingSlash(url->path()) != wanted)
                continue;
            const QModelIndex index = m_model->indexOf(item.get());
            if (!m_outline->isExpanded(index.parent()))
                return std::nullopt;
            return index;
        }
    }
    return std::nullopt;
}

Qt::DropAction SidebarViewController::validateDrop(SidebarOutlineView::DropProposal& proposal)
{
    const bool favoriteDrag = favoritePath(proposal.info.data).has_value();
    // A dragged favorite leaves this list empty, which also keeps it from spring-loading folders
    // below.
    const std::vector<URL> urls = favoriteDrag ? std::vector<URL> {} : FileDrop::urls(proposal.info.data);
    const std::shared_ptr<DragFacts> facts = DragFacts::of(proposal.info.sequence);
    const SidebarItem* onto = proposal.childIndex == -1 ? m_model->item(proposal.item) : nullptr;
    const URL* hoveredFolder = onto ? onto->target.folderURL() : nullptr;

    std::optional<URL> spring;
    // A folder opens on hover when files are dragged, the folder does not lie inside the dragged
    // items, and it is neither the Trash nor a package. Without a known fact about it there is no
    // spring.
    if (hoveredFolder && !urls.empty() && !facts->isInside(urls, *hoveredFolder) && !Trash::isTrash(*hoveredFolder)) {
        const DragFacts::Fact* fact = facts->fact(hoveredFolder->path());
        if (fact && !fact->isPackage && SpringLoader::canOpen(*hoveredFolder, *facts))
            spring = *hoveredFolder;
    }
    // Called on each pass, also with an empty target, so the loader learns that the pointer has
    // left a folder.
    springLoader().hover(spring, proposal.info.sequence);

    const std::optional<int> position = favoriteIndex(proposal.item, proposal.childIndex);
    if (favoriteDrag) {
        if (position)
            return Qt::MoveAction;
        // A drop on a favorite becomes an insertion before it. For the row at 2 the proposal gets
        // childIndex 2, which favoriteIndex later turns into 1. The proposal has to be rewritten,
        // since acceptDrop would treat a childIndex of -1 as a drop into the folder.
        if (onto && isFavorite(*onto)) {
            const QModelIndex index = m_model->indexOf(onto);
            proposal.item = index.parent();
            proposal.childIndex = std::max(index.row(), 1);
            m_outline->setDropTarget(proposal.item, proposal.childIndex);
            return Qt::MoveAction;
        }
        return Qt::IgnoreAction;
    }
    // One real folder among the dragged items is enough for a link: a folder and two text files
    // are accepted, three text files are not. Packages and addresses known to the copy providers
    // do not count.
    if (position) {
        int folders = 0;
        for (const URL& url : urls) {
            if (m_services.copies().contains(url))
                continue;
            const DragFacts::Fact* fact = facts->fact(url.path());
            // Without a fact about the item, the spelling of the URL decides.
            if (fact ? fact->isFolder && !fact->isPackage : url.hasDirectoryPath())
                ++folders;
        }
        return folders > 0 ? Qt::LinkAction : Qt::IgnoreAction;
    }
    if (hoveredFolder) {
        // The verdict is kept per drag sequence, so canTrash and the mount table are not consulted
        // again at each pointer move over the Trash.
        if (Trash::isTrash(*hoveredFolder)) {
            if (m_trashVerdict && m_trashVerdict->drag == proposal.info.sequence)
                return m_trashVerdict->operation;
            // There is no "delete" drop action: the pointer shows a move, and the sidebar
            // trashes the items itself.
            const Qt::DropAction operation =
                canTrash(urls, m_services.copies(), MountPoints::current()) ? Qt::MoveAction : Qt::IgnoreAction;
            m_trashVerdict = TrashVerdict {proposal.info.sequence, operation};
            return operation;
        }
        return FileDrop::operation(urls, *hoveredFolder, proposal.info.mask, FileDrop::forceOf(proposal.info.modifiers),
                                   m_services.copies(), *facts);
    }
    return Qt::IgnoreAction;
}

bool SidebarViewController::acceptDrop(const SidebarOutlineView::DropProposal& proposal)
{
    // The loader stops before anything else, so that no folder springs open once the drop has been
    // made.
    if (m_springLoader) {
        m_springLoader->stop();
        m_springLoader->openedAt.reset();
    }
    const std::optional<int> position = favoriteIndex(proposal.item, proposal.childIndex);
    if (!position) {
        const SidebarItem* onto = proposal.childIndex == -1 ? m_model->item(proposal.item) : nullptr;
        const URL* folder = onto ? onto->target.folderURL() : nullptr;
        if (!folder)
            return false;
        std::vector<URL> urls = FileDrop::urls(proposal.info.data);
        // Checked afresh rather than taken from m_trashVerdict, because the mounts may have
        // changed since the hover.
        if (Trash::isTrash(*folder)) {
            if (!canTrash(urls, m_services.copies(), MountPoints::current()))
                return false;
            moveToTrash(std::move(urls));
            return true;
        }
        if (urls.empty())
            return false;
        QPointer<SidebarViewController> self(this);
        // The callback holds its own copies of the URLs and the folder. The folder pointer leads
        // into a sidebar item, which a reload may replace before the callback runs.
        FileDrop::drop(urls, *folder, proposal.info.mask, FileDrop::forceOf(proposal.info.modifiers),
                       m_services.copies(), DragFacts::of(proposal.info.sequence),
                       [self, urls, into = *folder](bool move) {
                           if (!self)
                               return;
                           self->m_services.files().transfer(urls, into, move, self->m_services.undoManager(),
                                                             conflictSheet(self->alertTarget(), self->m_services.icons()));
                       });
        return true;
    }
    if (const std::optional<std::string> path = favoritePath(proposal.info.data)) {
        addFavorites({URL::fileURL(*path, true)}, position);
        return true;
    }
    std::vector<URL> urls;
    for (const URL& url : FileDrop::urls(proposal.info.data)) {
        if (!m_services.copies().contains(url))
            urls.push_back(url);
    }
    addFavorites(std::move(urls), position);
    return true;
}

// All or nothing: one item that cannot be trashed refuses the whole set, and so does an empty set.
bool SidebarViewController::canTrash(const std::vector<URL>& urls, const CopyProviders& copies,
                                     const std::set<std::string>& mounts)
{
    if (urls.empty())
        return false;
    // Mount points are looked up both as the path is written and in standardized form, so another
    // spelling of a volume's root is caught too.
    for (const URL& url : urls) {
        if (!FileOps::canTrashSpelled(url, copies))
            return false;
        // The root of a mounted volume is never trashed.
        if (mounts.contains(withoutTrailingSlash(url.path()))
            || mounts.contains(withoutTrailingSlash(url.lexicallyStandardized().path())))
            return false;
    }
    return true;
}

void SidebarViewController::moveToTrash(std::vector<URL> urls)
{
    if (urls.empty())
        return;
    spawn(trashIn(QPointer<SidebarViewController>(this), std::move(urls)), "sidebarTrash");
}

// Runs on after moveToTrash has returned, so it works through self, which may become null during
// the wait. The services it needs are fetched before that.
QCoro::Task<void> SidebarViewController::trashIn(QPointer<SidebarViewController> self, std::vector<URL> urls)
{
    FileCommands& files = self->m_services.files();
    UndoManager* undo = self->m_services.undoManager();
    const CopyProviders copies = self->m_services.copies();
    std::vector<URL> noTrash;
    std::exception_ptr failure;
    // Failures are just noted here, because nothing may be shown until self has been tested again.
    try {
        co_await files.trash(std::move(urls), undo);
    } catch (const FileOps::NoTrash& error) {
        noTrash = error.urls;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Items for which there is no Trash go on to Deletion::confirm, with the copy providers taken
    // before the wait.
    if (!noTrash.empty()) {
        Deletion::confirm(std::move(noTrash), self->alertTarget(), true, copies, self->alerts,
                          self->m_services.notifications(), [] {});
        co_return;
    }
    if (failure && self->alerts.ask) {
        const std::shared_ptr<AlertWindow> window = self->alertTarget();
        if (window && window->isVisible())
            self->alerts.ask(window, CommandAlerts::errorAlert(failure), [](int) {});
    }
}

} // namespace vf
