/*
 * Brings the inspector up to date with the active pane's selection and folder, and connects its
 * links back to the window's navigation.
 */
#include "WindowView/BrowserWindowController.h"

#include "BrowserView/BrowserViewController.h"
#include "Inspector/InspectorViewController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"

namespace vf {

void BrowserWindowController::refreshInspector()
{
    if (m_isClosed || !m_split)
        return;
    InspectorViewController* inspector = m_split->inspector();
    // The handlers stay in the inspector after this call, so they hold a guarded pointer and do
    // nothing once the controller is gone.
    QPointer<BrowserWindowController> self(this);
    inspector->onShowFolder = [self](const URL& folder, const URL& item) {
        if (self)
            self->go(Destination::folder(folder.lexicallyStandardized()), nullptr, item);
    };
    inspector->onOpenFolder = [self](const URL& url) {
        if (self)
            self->openFolder(url);
    };
    // The handlers are set before this point, so a collapsed inspector has them too; only the work
    // of filling it is skipped.
    if (m_split->isInspectorCollapsed())
        return;
    BrowserViewController& browser = m_pane->browser();
    const std::optional<FileEntry> folder =
        m_pane->destination().isFolder() ? m_pane->folderEntry() : std::optional<FileEntry>();
    // An empty title leaves the name unset instead of passing an empty one on.
    std::optional<QString> folderName;
    if (folder)
        if (QString text = m_pane->title().text; !text.isEmpty())
            folderName = std::move(text);
    inspector->show(browser.selectedEntries(), folder,
                    [&browser](const URL& url) { return browser.folderSize(url, true); }, nullptr, folderName);
}

} // namespace vf
