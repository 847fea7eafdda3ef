/*
 * Opens a sheet that compares the folders of the two panes. The first method tells whether that is
 * possible now, and the second checks again before it acts, because the window may have changed in
 * between.
 */
#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserServices.h"
#include "Queue/TransferQueue.h"
#include "WindowSheets/CompareController.h"

namespace vf {

bool BrowserWindowController::canCompareWithOtherPane() const
{
    return !m_isClosed && paneFolders().has_value() && !hasAttachedSheet();
}

// Null means that nothing was opened. Otherwise the result is a borrowed pointer: the sheet owns
// the controller, so the caller must not delete it.
CompareController* BrowserWindowController::compareWithOtherPane()
{
    QWidget* page = window();
    const std::optional<PaneFolders> folders = paneFolders();
    if (m_isClosed || !folders || !page || hasAttachedSheet())
        return nullptr;
    auto* controller = new CompareController(folders->left, folders->right, m_services.undoManager(),
                                             m_services.transfers(), m_services.preferences());
    // The sheet owns the controller from here on.
    controller->present(page);
    return controller;
}

} // namespace vf
