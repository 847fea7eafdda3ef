/*
 * Tells whether the pane can commit a rename, itself or through a connected listener, and supplies
 * its alert window.
 */
#include "BrowserView/BrowserViewController.h"

#include "BrowserView/WidgetAlertWindow.h"

#include <QMetaMethod>

namespace vf {

bool BrowserViewController::canCommitRename() const
{
    return m_rename->carriesOutRenames() || isSignalConnected(QMetaMethod::fromSignal(&BrowserViewController::renameCommitted));
}

std::shared_ptr<AlertWindow> BrowserViewController::alertWindow()
{
    // Made at first use, then shared by later callers.
    if (!m_alertWindow)
        m_alertWindow = std::make_shared<WidgetAlertWindow>(view());
    return m_alertWindow;
}

} // namespace vf
