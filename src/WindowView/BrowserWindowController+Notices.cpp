/*
 * Decides what the window's single notice bar shows and carries out its button. A pending opening
 * comes first, then a kept program notice, then the folder's own notice; when none applies the bar
 * is hidden, and for a trash folder a count of the other trashes may fill it later. Each notice
 * that is shown replaces the bar's action, so the button belongs to the text beside it. Button
 * handlers and the count can run after the window has closed, which is why they check for it
 * again.
 */
#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "Copies/CopyProviders.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Remote/RemoteServices.h"
#include "Support/Sounds.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/Pane.h"

#include <QPushButton>
#include <QUrl>

#include <cerrno>

namespace vf {

namespace {

// Turns a false result into an exception, so the caller has one failure path to handle. The
// arguments are taken by value because the coroutine's frame must keep them across the wait; the
// token is not looked at here.
QCoro::Task<URL> revealed(CopyProviders copies, URL url, CancelToken)
{
    // Named, not a temporary of the awaited condition: g++ 12 then never frees this frame.
    QCoro::Task<bool> revealing = CopyProviders::reveal(copies, url);
    const bool shown = co_await std::move(revealing);
    if (!shown)
        throw PosixError(ENOENT);
    co_return url;
}

} // namespace

// Created at the first request and then kept, so later calls get the same object.
BrowserNavigation& BrowserWindowController::navigationGestures()
{
    if (!m_navigation)
        m_navigation = std::make_unique<BrowserNavigation>(*this);
    return *m_navigation;
}

// A null result is not a failure: it also comes back when the folder was opened directly. Only a
// URL inside the copies needs a task, since the item has to be revealed before it can be shown.
std::shared_ptr<PaneTask> BrowserWindowController::openFolder(const URL& url)
{
    if (m_isClosed)
        return nullptr;
    if (m_services.copies().contains(url)) {
        // Captures the copies and the URL by value, so the operation does not depend on this
        // controller when it runs.
        FolderOpenSession::Operation operation = [copies = m_services.copies(), url](CancelToken token) {
            return revealed(copies, url, std::move(token));
        };
        return openFolder(nullptr, std::nullopt, std::move(operation), [](std::exception_ptr) { Sounds::beep(); });
    }
    go(Destination::folder(url.lexicallyStandardized()));
    return nullptr;
}

// The notice is stored even if the bar cannot show it yet, and it replaces an earlier one that was
// still waiting.
void BrowserWindowController::showProgramNotice(QString symbol, QString text, QString button)
{
    m_programNotice = ProgramNotice {std::move(symbol), std::move(text), std::move(button)};
    if (!m_isClosed)
        refreshOpeningNotice();
}

// True means that the bar is taken and the caller must not put another notice there. Without a
// split view the notice stays stored for a later call.
bool BrowserWindowController::showKeptNotice()
{
    if (!m_programNotice || !m_split)
        return false;
    NoticeBar* bar = m_split->noticeBar();
    bar->setSymbol(m_programNotice->symbol);
    bar->label()->setText(m_programNotice->text);
    bar->label()->setToolTip(m_programNotice->text);
    bar->button()->setText(m_programNotice->button);
    bar->button()->setVisible(true);
    bar->action = [window = QPointer(this)] {
        if (!window)
            return;
        // Dropped before the refresh; otherwise a refresh that comes back to showKeptNotice()
        // would put the dismissed notice up again.
        window->m_programNotice.reset();
        if (!window->m_isClosed)
            window->refreshOpeningNotice();
    };
    bar->setVisible(true);
    return true;
}

void BrowserWindowController::updateNotice(const URL& url)
{
    if (showPendingOpening() || showKeptNotice())
        return;
    const RemoteServices& remote = m_services.remote();
    const auto isLost = [&remote](const QString& serverID) { return remote.isLost(serverID); };
    if (const std::optional<FolderNotice> notice = FolderNotice::over(
            url, m_services.copies().containerCopies(), remote.copies(), &ArchiveCache::archive, isLost)) {
        show(*notice, url);
        return;
    }
    // The bar is cleared at once and the trashes are counted afterwards, so an old notice does not
    // stay up during the wait.
    hideNotice();
    if (Trash::isTrash(url) && trashContents)
        spawn(countTrashes(QPointer(this), url), "BrowserWindowController.updateNotice");
}

QCoro::Task<void> BrowserWindowController::countTrashes(QPointer<BrowserWindowController> self, URL folder)
{
    const std::vector<Trash::Contents> contents = co_await self->trashContents();
    // Much can change during the wait, so the window and its state are checked again. If the user
    // left the trash for another folder meanwhile, the destination no longer matches and the count
    // is dropped.
    if (!self || self->m_isClosed || self->m_pane->opening().request() || self->m_programNotice
        || self->m_pane->destination() != Destination::folder(folder))
        co_return;
    if (const std::optional<FolderNotice> notice = FolderNotice::otherTrashes(contents, folder))
        self->show(*notice, folder);
}

void BrowserWindowController::show(const FolderNotice& notice, const URL& over)
{
    if (!m_split)
        return;
    NoticeBar* bar = m_split->noticeBar();
    bar->setSymbol(notice.symbol);
    bar->label()->setText(notice.text);
    bar->label()->setToolTip(notice.text);
    bar->button()->setText(notice.button);
    bar->button()->setVisible(true);
    // The action and the folder are copied into the handler, because the notice passed in may be
    // gone by the time of the click.
    bar->action = [window = QPointer(this), action = notice.action, over] {
        if (window)
            window->carryOut(action, over);
    };
    bar->setVisible(true);
}

// Runs the one action that the notice carries. The folder is the one the notice was shown over,
// which need not be the pane's current one by the time of the click.
void BrowserWindowController::carryOut(const FolderNotice::Action& action, const URL& over)
{
    using Action = FolderNotice::Action;
    if (m_isClosed)
        return;
    if (const auto* disconnect = std::get_if<Action::Disconnect>(&action.value)) {
        // The saved record, as the sidebar's Disconnect passes it: the notice's copy may be older.
        RemoteServices& remote = m_services.remote();
        const std::optional<RemoteServer> saved = remote.server(disconnect->server.id);
        if (!saved || !remote.connections().disconnect(*saved))
            Sounds::beep();
    } else if (const auto* reconnect = std::get_if<Action::Reconnect>(&action.value)) {
        // The local variable hides the method of the same name, so the call needs the explicit
        // object.
        this->reconnect(reconnect->server, over);
    } else if (const auto* extract = std::get_if<Action::Extract>(&action.value)) {
        m_pane->browser().extractArchive(extract->archive);
    } else if (const auto* show = std::get_if<Action::Show>(&action.value)) {
        go(Destination::folder(show->folder.lexicallyStandardized()));
    } else if (std::holds_alternative<Action::Reload>(action.value)) {
        reread(m_pane->browser());
    } else {
        // The problem notice gives way to the folder's own (or none) before the folder is read again.
        updateNotice(over);
        reread(m_pane->browser());
    }
}

// Called with an archive when its opening starts and without one when it ends, which gives the bar
// back to the folder's own notice. Reports from a pane other than the current one are ignored.
void BrowserWindowController::browserOpeningArchive(BrowserViewController& browser, const std::optional<URL>& archive,
                                                    std::function<void()> stop)
{
    if (m_isClosed || !m_split || paneOf(browser) != m_pane)
        return;
    if (!archive) {
        if (const URL* folder = m_pane->destination().folderURL())
            updateNotice(*folder);
        else
            hideNotice();
        return;
    }
    NoticeBar* bar = m_split->noticeBar();
    const QString text = tr("Opening “%1”…").arg(displayString(archive->lastPathComponent()));
    bar->setSymbol(QStringLiteral("archivebox"));
    bar->label()->setText(text);
    bar->label()->setToolTip(text);
    bar->button()->setText(tr("Stop"));
    // Tested before the function is moved into the action below, after which it could no longer be
    // relied on to tell whether stopping is possible.
    bar->button()->setVisible(bool(stop));
    bar->action = [stop = std::move(stop)] {
        if (stop)
            stop();
    };
    bar->setVisible(true);
}

// Opens the item's parent in the pane that asked and selects the item there: for /a/b.txt the
// folder is /a. A browser that belongs to none of this window's panes is ignored.
void BrowserWindowController::browserReveal(BrowserViewController& browser, const URL& item)
{
    if (Pane* pane = m_isClosed ? nullptr : paneOf(browser))
        go(Destination::folder(item.deletingLastPathComponent().lexicallyStandardized()), pane, item);
}

// Shows a copy's failure only if it concerns the folder on screen or something below it. Values of
// an unexpected type end the call without touching the bar.
void BrowserWindowController::containerCopyProblem(const Notification& notification)
{
    if (m_isClosed || showPendingOpening())
        return;
    const URL* current = m_pane->destination().folderURL();
    if (!current)
        return;
    const QVariant folderValue = notification.userInfo.value(QStringLiteral("folder"));
    const QVariant messageValue = notification.userInfo.value(QStringLiteral("message"));
    std::optional<URL> folder;
    if (folderValue.metaType() == QMetaType::fromType<URL>())
        folder = folderValue.value<URL>();
    else if (folderValue.metaType() == QMetaType::fromType<QUrl>() && folderValue.toUrl().isLocalFile())
        folder = URL::fromQUrl(folderValue.toUrl());
    if (!folder || messageValue.metaType() != QMetaType::fromType<QString>())
        return;
    // The root is optional, but once given it must match one of the two sets of copies this window
    // uses; otherwise the message is meant for others.
    if (notification.userInfo.contains(QStringLiteral("copyRoot"))) {
        const QVariant rootValue = notification.userInfo.value(QStringLiteral("copyRoot"));
        if (rootValue.metaType() != QMetaType::fromType<QString>())
            return;
        const std::string root = plainPath(URL::fileURL(rootValue.toString(), true));
        const auto isRoot = [&root](const std::optional<URL>& candidate) {
            return candidate && plainPath(*candidate) == root;
        };
        if (!isRoot(m_services.remote().copies().root()) && !isRoot(m_services.copies().containerCopies().root()))
            return;
    }
    const std::string failed = plainPath(*folder);
    const std::string shown = plainPath(*current);
    // The added slash keeps siblings apart: with /a/b shown, /a/b/c matches but /a/bc does not.
    // The root already ends in a slash, and adding another would give "//", which no plain path
    // below it starts with.
    if (failed != shown && !failed.starts_with(shown == "/" ? shown : shown + "/"))
        return;
    // A lost connection explains the failure already, and its Reconnect is the way out.
    if (const auto copy = m_services.remote().copies().server(*current); copy && m_services.remote().isLost(copy->server.id))
        return;
    // Tied to the folder on screen rather than to the one that failed, so the button rereads what
    // the user is looking at.
    show(FolderNotice::copyProblem(messageValue.toString()), *current);
}

} // namespace vf
