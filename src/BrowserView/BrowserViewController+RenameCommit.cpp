#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "BrowserView/FileOutlineView.h"
#include "Files/FileIdentity.h"
#include "Platform/AlertWindow.h"
#include "Platform/LosslessText.h"
#include "Platform/Spawn.h"
#include "Queue/FileCommands.h"

#include <QCoreApplication>

namespace vf {

void BrowserViewController::commitRename(const URL& url, const std::string& name, UndoManager* undo)
{
    if (isServerFolder(url)) {
        // The name goes as it is, bytes included: the server refuses what it cannot take.
        serverCommands().rename(url, losslessText(name));
        return;
    }
    // An item that is gone is not renamed.
    if (name.empty() || name == url.lastPathComponent() || !FileIdentity::read(url.path()))
        return;
    spawn(renameTask(this, m_services.files().rename(url, name, undo), url, m_navigationRevision), "rename");
}

QCoro::Task<void> BrowserViewController::renameTask(QPointer<BrowserViewController> self, QCoro::Task<URL> renaming,
                                                    URL url, std::int64_t revision)
{
    QString failure;
    try {
        const URL renamed = co_await std::move(renaming);
        // The two names are read again, not the folder.
        if (self && self->m_navigationRevision == revision) {
            self->pending.selection = std::vector<URL> {renamed};
            self->readItemsAgain({url, renamed});
        }
        co_return;
    } catch (const Error& error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    self->alertWindow()->showSheet(
        Alert {QCoreApplication::translate("BrowserViewController", "The item couldn’t be renamed."), failure, {}},
        [](int) {});
    self->readItemsAgain({url});
}

} // namespace vf
