#include "App/AppDelegate.h"

#include "App/WebSite.h"
#include "Browser/BrowserServices.h"
#include "History/OperationLog.h"
#include "Services/FileIndex.h"

#include <QDesktopServices>

namespace vf {

void AppDelegate::commitData()
{
    // The session of windows is stored first: saveSession() goes here.
    m_browserServices.index().saveNow();
    // Only saves are waited for: the first read of the history may be waiting for a keyring
    // that does not answer (a locked one prompts), and ending needs nothing from it.
    if (OperationLog::hasQueuedWrites())
        OperationLog::waitForWrites();
}

void AppDelegate::showPrivacyPolicy()
{
    QDesktopServices::openUrl(WebSite::page(QStringLiteral("privacy")));
}

void AppDelegate::showTerms()
{
    QDesktopServices::openUrl(WebSite::page(QStringLiteral("terms")));
}

bool AppDelegate::validateCommand(CommandItem& item)
{
    // The shelf's check mark follows the panel, which does not exist yet.
    if (item.action == "toggleShelf:")
        item.checked = false;
    // Their windows and panel come with their subsystems.
    return item.action != "showSettings:" && item.action != "showShortcuts:" && item.action != "toggleShelf:";
}

} // namespace vf
