#include "App/AppDelegate.h"

#include "App/AppShelf.h"
#include "Settings/Updates.h"
#include "App/WebSite.h"
#include "Browser/BrowserServices.h"
#include "History/OperationLog.h"
#include "Index/FileIndex.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>

#include <chrono>

namespace vf {

void AppDelegate::commitData()
{
    saveSession();
    m_browserServices.index().saveNow();
    // Only saves are waited for: the first read of the history may be waiting for a keyring
    // that does not answer (a locked one prompts), and ending needs nothing from it. A save held
    // past the keyring's give-up is not waited for either: the next start tells it was lost.
    if (OperationLog::hasQueuedWrites()
        && !OperationLog::waitForWrites(std::chrono::steady_clock::now() + std::chrono::seconds(2)))
        m_historyUnsaved = true;
}

void AppDelegate::terminateOnSignal()
{
    // Jobs already stopping (a signal before, or Stop and Quit): no more waiting.
    if (m_stoppingJobs) {
        QCoreApplication::quit();
        return;
    }
    TransferQueue& queue = m_transferQueue ? *m_transferQueue : m_browserServices.transfers();
    // A logout's sender waits a little, not for long.
    const auto reply = queue.shouldTerminate([](const TransferQueue::QuitQuestion&) { return true; },
                                             [] { QCoreApplication::quit(); }, std::chrono::seconds(5));
    if (reply == TransferQueue::TerminateReply::later)
        m_stoppingJobs = true;
    else
        QCoreApplication::quit();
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
    // The shelf's check mark follows the panel.
    if (item.action == "toggleShelf:")
        item.checked = m_shelf->isVisible();
    // Without a check that can start the command stays off.
    if (item.action == "checkForUpdates:")
        return Updates::shared().canCheckForUpdates();
    if (item.action == "arrangeInFront:")
        return !m_windowControllers.empty();
    return true;
}

void AppDelegate::showAbout()
{
    // Not modal: the program goes on while the box shows.
    auto* box = new QMessageBox(QMessageBox::Information, tr("About VellFiles"),
                                tr("VellFiles %1").arg(QCoreApplication::applicationVersion()), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("about"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->show();
}

void AppDelegate::bringAllToFront()
{
    BrowserTabGroup* last = nullptr;
    for (BrowserWindowController* controller : m_windowControllers) {
        BrowserTabGroup* group = controller->page().group();
        if (!group || controller->isClosed())
            continue;
        if (group->isMinimized())
            group->setWindowState(group->windowState() & ~Qt::WindowMinimized);
        group->show();
        group->raise();
        last = group;
    }
    if (last)
        last->activateWindow();
}

} // namespace vf
