/*
 * Fills the context menu for the clicked row and carries out its commands. menuNeedsUpdate chooses
 * the commands by the kind of target, and add stores the row's path, name or id in the action.
 * When the action fires, its handler reads that value back with folderOf or textOf and looks the
 * object up again where it needs more than the value. No action keeps a pointer to a row, so the
 * sidebar may rebuild its rows while the menu is open.
 */
#include "Sidebar/SidebarViewController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/ClipboardCommands.h"
#include "Desktop/Clipboard.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Prefs/Frecency.h"
#include "Records/Workspaces.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/SidebarModel.h"
#include "Tags/FinderTag.h"
#include "Tags/TagStore.h"
#include "Trash/Trash.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>

namespace vf {

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("Sidebar", text);
}

// A folder rides on a menu item as its path bytes; every folder of the sidebar is a directory.
QVariant folderObject(const URL& url)
{
    // Bytes keep a file name that is not valid text intact. They also give folders a different
    // type from the names and ids stored as QString, which is what folderOf and textOf test.
    return QByteArray::fromStdString(url.path());
}

// Empty for a null sender or for data of another type, so a handler wired to the wrong kind of
// value does nothing.
std::optional<URL> folderOf(const QAction* sender)
{
    if (!sender || sender->data().typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return URL::fileURL(sender->data().toByteArray().toStdString(), true);
}

std::optional<QString> textOf(const QAction* sender)
{
    if (!sender || sender->data().typeId() != QMetaType::QString)
        return std::nullopt;
    return sender->data().toString();
}

// Does nothing when the clipboard object has no pasteboard to offer.
void putText(Clipboard& clipboard, const QString& text)
{
    if (QClipboard* pasteboard = clipboard.pasteboard()) {
        pasteboard->clear(QClipboard::Clipboard);
        pasteboard->setText(text, QClipboard::Clipboard);
    }
}

} // namespace

// Serves both the Trash row's menu and the folder tree's command. The command may be unset, in
// which case nothing happens.
void SidebarViewController::emptyTrash()
{
    if (const BrowserServices::EmptyTrash& command = m_services.emptyTrash())
        command(QWidget::window());
}

// The action belongs to the menu and is deleted with it, or by the next clear. Using this as the
// connection's context ends the connection when the controller goes away, so the bare pointer in
// the lambda does not outlive it.
void SidebarViewController::add(QMenu& menu, const QString& title, void (SidebarViewController::*action)(QAction*),
                                const QVariant& object)
{
    auto* item = new QAction(title, &menu);
    item->setData(object);
    connect(item, &QAction::triggered, this, [this, item, action] { (this->*action)(item); });
    menu.addAction(item);
}

// The order of the tests matters. A tag row's target is a search, so the tag test has to come
// before the one for saved searches, or a tag would be offered the command that removes a search.
// The menu stays empty for a row without commands, and the caller then does not show it.
void SidebarViewController::menuNeedsUpdate(QMenu& menu, const QModelIndex& clicked)
{
    // Deletes the actions of the previous request, which the menu owns.
    menu.clear();
    const SidebarItem* item = m_model->item(clicked);
    // A section title or the blank area has no item.
    if (!item)
        return;
    if (const QString* name = item->target.workspaceName()) {
        add(menu, localized("Open"), &SidebarViewController::openWorkspace, *name);
        menu.addSeparator();
        // Updating is offered just for the workspace this window belongs to, since the command
        // stores the window under that name.
        const std::optional<QString> own = windowWorkspace ? windowWorkspace() : std::nullopt;
        if (own && *own == *name)
            add(menu, localized("Update with This Window"), &SidebarViewController::updateWorkspace, *name);
        add(menu, localized("Rename…"), &SidebarViewController::renameWorkspace, *name);
        menu.addSeparator();
        add(menu, localized("Delete Workspace"), &SidebarViewController::deleteWorkspace, *name);
        return;
    }
    if (const QString* id = item->target.serverID()) {
        // The server may have been removed since the row was built. Its id then adds no commands
        // here and the later tests are tried.
        if (const std::optional<RemoteServer> server = m_services.remote().server(*id)) {
            if (m_services.remote().isConnected(*id)) {
                add(menu, localized("Disconnect"), &SidebarViewController::disconnectServer, *id);
                menu.addSeparator();
            }
            add(menu, localized("Edit…"), &SidebarViewController::editServer, *id);
            add(menu, localized("Copy Address"), &SidebarViewController::copyServerAddress, *id);
            menu.addSeparator();
            add(menu, localized("Remove “%1”…").arg(server->name), &SidebarViewController::removeServer, *id);
            return;
        }
    }
    if (item->target.is<SidebarTarget::Containers>())
        return;
    // Both fields are needed to recognise a tag, because connected and lost servers carry a tint
    // as well.
    if (item->tint && item->tagName) {
        const QString name = item->tagName.value_or(item->title);
        // Standard tags cannot be removed, so they get no menu. The comparison ignores case, so a
        // tag that differs from a standard one just in its capitals counts as standard.
        for (const FinderTag& standard : FinderTag::standard()) {
            if (standard.name.compare(name, Qt::CaseInsensitive) == 0)
                return;
        }
        add(menu, localized("Remove “%1” from Sidebar").arg(item->title), &SidebarViewController::forgetTag, name);
        return;
    }
    if (const URL* folder = item->target.folderURL()) {
        // The Trash gets its own short menu and returns early, so the commands for favorites are
        // not offered for it.
        if (Trash::isTrash(*folder)) {
            add(menu, localized("Open in New Tab"), &SidebarViewController::openInNewTab, folderObject(*folder));
            menu.addSeparator();
            auto* empty = new QAction(localized("Empty Trash…"), &menu);
            connect(empty, &QAction::triggered, this, [self = QPointer<SidebarViewController>(this)] {
                if (self)
                    self->emptyTrash();
            });
            menu.addAction(empty);
            return;
        }
        add(menu, localized("Open in New Tab"), &SidebarViewController::openInNewTab, folderObject(*folder));
        add(menu, localized("Copy Path"), &SidebarViewController::copyItemPath, folderObject(*folder));
        menu.addSeparator();
        // A favorite can be removed, and any other folder can be added unless it is tinted or
        // ejectable, the same limits that pasteboardWriter sets for dragging. A row under Frequent
        // that is not ejectable therefore gets both the command to add it and the one to remove it
        // from Frequent.
        if (isFavorite(*item))
            add(menu, localized("Remove from Sidebar"), &SidebarViewController::removeFavorite, folderObject(*folder));
        else if (!item->tint && !item->isEjectable)
            add(menu, localized("Add to Favorites"), &SidebarViewController::addFavorite, folderObject(*folder));
        if (isFrequent(*item))
            add(menu, localized("Remove from Frequent"), &SidebarViewController::removeFrequent, folderObject(*folder));
        if (item->isEjectable) {
            menu.addSeparator();
            add(menu, localized("Eject “%1”").arg(item->title), &SidebarViewController::ejectItem, folderObject(*folder));
        }
        return;
    }
    // The search travels whole inside a shared box, and removeSearch unpacks it from there.
    if (const SavedSearch* search = item->target.savedSearch())
        add(menu, localized("Remove “%1”").arg(search->name), &SidebarViewController::removeSearch,
            QVariant::fromValue(std::make_shared<SavedSearchBox>(*search)));
}

void SidebarViewController::openInNewTab(QAction* sender)
{
    if (const auto folder = folderOf(sender); folder && onOpenInNewTab)
        onOpenInNewTab(*folder);
}

void SidebarViewController::copyItemPath(QAction* sender)
{
    if (const auto folder = folderOf(sender))
        putText(m_services.clipboard(), ClipboardCommands::pathText(folder->path()));
}

void SidebarViewController::removeFavorite(QAction* sender)
{
    if (const auto folder = folderOf(sender))
        Places::removeFavorite(*folder, m_services.preferences(), m_services.places());
}

void SidebarViewController::addFavorite(QAction* sender)
{
    if (const auto folder = folderOf(sender))
        addFavorites({*folder}, std::nullopt);
}

void SidebarViewController::removeFrequent(QAction* sender)
{
    // Reloads by itself, because observeChanges listens to no notification about visits.
    if (const auto folder = folderOf(sender)) {
        m_services.visits().forget(*folder);
        reload();
    }
}

void SidebarViewController::ejectItem(QAction* sender)
{
    const auto folder = folderOf(sender);
    if (!folder)
        return;
    // The result may arrive after the controller has gone, hence the guarded pointer. The window
    // is fetched when the message arrives, not when the command starts.
    Places::eject(*folder, [self = QPointer<SidebarViewController>(this)](const QString& message,
                                                                           const QString& informative) {
        if (!self)
            return;
        const std::shared_ptr<AlertWindow> window = self->alertTarget();
        if (window && self->alerts.ask)
            self->alerts.ask(window, Alert {message, informative, {}}, [](int) {});
    });
}

void SidebarViewController::forgetTag(QAction* sender)
{
    if (const auto name = textOf(sender))
        m_services.tags().forget(*name);
}

void SidebarViewController::openWorkspace(QAction* sender)
{
    // The workspace is looked up by name when the command runs, so one deleted in the meantime is
    // not opened.
    const auto name = textOf(sender);
    if (!name)
        return;
    if (const std::optional<Workspace> workspace = workspaces().named(*name))
        workspaces().open(*workspace, QWidget::window());
}

void SidebarViewController::updateWorkspace(QAction* sender)
{
    if (const auto name = textOf(sender))
        workspaces().update(*name, QWidget::window());
}

void SidebarViewController::renameWorkspace(QAction* sender)
{
    if (const auto name = textOf(sender))
        workspaces().askToRename(*name, QWidget::window());
}

void SidebarViewController::deleteWorkspace(QAction* sender)
{
    if (const auto name = textOf(sender))
        workspaces().confirmDelete(*name, QWidget::window());
}

void SidebarViewController::disconnectServer(QAction* sender)
{
    const auto id = textOf(sender);
    // A missing id and an id that is no longer saved both end up as an empty server, so one test
    // covers them.
    if (const std::optional<RemoteServer> server = id ? m_services.remote().server(*id) : std::nullopt)
        m_services.remote().connections().disconnect(*server);
}

void SidebarViewController::editServer(QAction* sender)
{
    const auto id = textOf(sender);
    // The editor is asked for just while the server still exists, and it receives the id rather
    // than a copy of the server.
    if (id && m_services.remote().server(*id) && onEditServer)
        onEditServer(*id);
}

void SidebarViewController::copyServerAddress(QAction* sender)
{
    const auto id = textOf(sender);
    if (!id)
        return;
    if (const std::optional<RemoteServer> server = m_services.remote().server(*id))
        putText(m_services.clipboard(), server->address());
}

// The server is removed from the answer to the alert, so without a window or an ask hook nothing
// is removed at all.
void SidebarViewController::removeServer(QAction* sender)
{
    const auto id = textOf(sender);
    const std::optional<RemoteServer> server = id ? m_services.remote().server(*id) : std::nullopt;
    const std::shared_ptr<AlertWindow> window = server ? alertTarget() : nullptr;
    if (!window || !alerts.ask)
        return;
    Alert alert;
    alert.message = localized("Remove “%1” from VellFiles?").arg(server->name);
    alert.informativeText = server->kind == RemoteServer::Kind::s3
        ? localized("Its secret key is deleted from your keyring. Nothing in the bucket changes.")
        : localized("Nothing on the server changes.");
    alert.buttons = {localized("Remove"), localized("Cancel")};
    // An index into the buttons above: 0 is Remove and 1 is Cancel. The order of that list, this
    // index and the test in the callback have to change together.
    alert.cancelButton = 1;
    // The server is captured by value, because the local one is gone by the time the user answers.
    alerts.ask(window, alert, [self = QPointer<SidebarViewController>(this), server = *server](int button) {
        if (self && button == 0)
            self->m_services.remote().remove(server);
    });
}

} // namespace vf
