#include "BrowserView/BrowserViewController.h"

#include "Browser/AlertWindow.h"
#include "BrowserView/FileOutlineView.h"
#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Model/FileIdentity.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"

#include <QCoreApplication>

namespace vf {

void BrowserViewController::commitRename(const URL& url, const std::string& name, UndoManager* undo,
                                         const CopyProviders& copies, OperationLog* history)
{
    // An item that is gone is not renamed.
    if (name.empty() || name == url.lastPathComponent() || !FileIdentity::read(url.path()))
        return;
    spawn(renameTask(this, url, name, m_navigationRevision, undo, copies, history), "rename");
}

QCoro::Task<void> BrowserViewController::renameTask(QPointer<BrowserViewController> self, URL url, std::string name,
                                                    std::int64_t revision, QPointer<UndoManager> undo,
                                                    CopyProviders copies, QPointer<OperationLog> history)
{
    QString failure;
    try {
        const URL renamed = co_await FileOps::rename(url, name, undo, copies, history);
        if (self && self->m_navigationRevision == revision) {
            self->pending.selection = std::vector<URL> {renamed};
            self->refresh(false);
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
    self->refresh(false);
}

} // namespace vf
