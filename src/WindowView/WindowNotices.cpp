/*
 * Chooses what the single bar over a window's panes shows and what its button does. updateNotice
 * walks the precedence chain: showPendingOpening first, then showKeptNotice, then the notice
 * FolderNotice finds for the folder; refreshOpeningNotice and the end of an archive opening lead
 * back into it. Only the program's notice is stored here, while the rest is read afresh from the
 * active pane and the services. Button actions run long after the bar was filled, so those that
 * come back to this object hold a QPointer and check their captures again.
 */
#include "WindowView/WindowNotices.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneCommandTopics.h"
#include "Places/ArchiveCache.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Remote/RemoteServices.h"
#include "Support/Sounds.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneFolders.h"

#include <QPushButton>
#include <QUrl>

namespace vf {

namespace {

// Fills the bar and shows it; the button shows only with `buttonShown`.
void fill(NoticeBar& bar, const QString& symbol, const QString& text, const QString& button, bool buttonShown,
          std::function<void()> action)
{
    bar.setSymbol(symbol);
    bar.label()->setText(text);
    bar.label()->setToolTip(text);
    bar.button()->setText(button);
    bar.button()->setVisible(buttonShown);
    // Replaces the action of the notice shown before, so a press runs the action of the text now
    // on screen.
    bar.action = std::move(action);
    bar.setVisible(true);
}

} // namespace

WindowNotices::WindowNotices(WindowNoticesHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

bool WindowNotices::showPendingOpening()
{
    NoticeBar* bar = m_host.noticeBar();
    Pane* pane = m_host.activePane();
    if (!bar || !pane)
        return false;
    FolderOpenSession& opening = pane->opening();
    if (!opening.request() || !opening.notice())
        return false;
    const FolderOpenSession::Notice notice = *opening.notice();
    // The action holds the request weakly, so a notice left on screen keeps no finished opening
    // alive. It also compares the request with the pane's current one: if the pane went from
    // request A to request B after the bar was filled, a press meant for A cancels nothing.
    fill(*bar, notice.symbol, notice.text, tr("Cancel"), true,
         [self = QPointer(this), pane, request = std::weak_ptr(opening.request())] {
             // The captured pane is a raw pointer and may have been deleted since, so the window
             // is asked whether it still holds it before anything is read through it.
             if (!self || !self->m_host.holds(pane))
                 return;
             const auto pending = request.lock();
             if (pending && pane->opening().request() == pending)
                 pane->opening().cancel();
             // Another pane may have become active before the press; the bar then speaks for that
             // pane and is left alone.
             if (pane == self->m_host.activePane())
                 self->refreshOpeningNotice();
         });
    return true;
}

void WindowNotices::refreshOpeningNotice()
{
    // The call does the work as well as the test: when it returns true the bar has already been
    // filled.
    if (showPendingOpening())
        return;
    const Pane* pane = m_host.activePane();
    if (const URL* folder = pane ? pane->destination().folderURL() : nullptr)
        updateNotice(*folder);
    else
        hideNotice();
}

void WindowNotices::hideNotice()
{
    NoticeBar* bar = m_host.noticeBar();
    // showKeptNotice fills the bar when a program notice is stored, so asking to hide can end with
    // that notice on screen.
    if (!bar || showKeptNotice())
        return;
    bar->setVisible(false);
    // Dropping the action also releases what it captured, such as the stop function of an archive
    // opening.
    bar->action = nullptr;
}

// Stores the notice first, then lets the usual chain place it: a pending opening keeps the bar,
// and the notice appears at a later refresh once that opening is gone. A second call replaces the
// first notice, and on a closed window it is only stored.
void WindowNotices::showProgramNotice(QString symbol, QString text, QString button)
{
    m_programNotice = ProgramNotice {std::move(symbol), std::move(text), std::move(button)};
    if (!m_host.isClosed())
        refreshOpeningNotice();
}

void WindowNotices::hideProgramNotice()
{
    if (!m_programNotice)
        return;
    // The notice must be gone before the refresh, or showKeptNotice would find it and put it
    // straight back.
    m_programNotice.reset();
    if (!m_host.isClosed())
        refreshOpeningNotice();
}

bool WindowNotices::showKeptNotice()
{
    NoticeBar* bar = m_host.noticeBar();
    if (!m_programNotice || !bar)
        return false;
    fill(*bar, m_programNotice->symbol, m_programNotice->text, m_programNotice->button, true, [self = QPointer(this)] {
        if (!self)
            return;
        self->m_programNotice.reset();
        if (!self->m_host.isClosed())
            self->refreshOpeningNotice();
    });
    return true;
}

void WindowNotices::updateNotice(const URL& url)
{
    // Both calls fill the bar themselves when they return true, so the folder's notice is not even
    // looked up then.
    if (showPendingOpening() || showKeptNotice())
        return;
    const RemoteServices& remote = m_services.remote();
    const auto isLost = [&remote](const QString& serverID) { return remote.isLost(serverID); };
    const auto archives = [&cache = m_services.archiveCache()](const URL& folder) { return cache.archive(folder); };
    if (const std::optional<FolderNotice> notice = FolderNotice::over(
            url, m_services.copies().containerCopies(), remote.copies(), archives, isLost)) {
        show(*notice, url);
        return;
    }
    // A trash folder starts without a notice; the count runs on after this method has returned and
    // may fill the bar later.
    hideNotice();
    if (Trash::isTrash(url) && trashContents)
        spawn(countTrashes(QPointer(this), url), "WindowNotices.updateNotice");
}

// Static, with the object as a QPointer and the folder by value, because the coroutine can outlive
// both the call that started it and the object itself.
QCoro::Task<void> WindowNotices::countTrashes(QPointer<WindowNotices> self, URL folder)
{
    const std::vector<Trash::Contents> contents = co_await self->trashContents();
    // The wait may have lasted long enough for the window to go or close, or for a program notice
    // to arrive, which has precedence over this one.
    if (!self || self->m_host.isClosed() || self->m_programNotice)
        co_return;
    Pane* pane = self->m_host.activePane();
    // The count is of use only if the active pane still shows the folder it was started for. If
    // the user went from the trash to another folder meanwhile, the destinations differ and the
    // result is dropped.
    if (!pane || pane->opening().request() || pane->destination() != Destination::folder(folder))
        co_return;
    if (const std::optional<FolderNotice> notice = FolderNotice::otherTrashes(contents, folder))
        self->show(*notice, folder);
}

// Fills the bar with no precedence check of its own, so whatever was there is replaced. The folder
// is captured with the action because the pane may show another one by the time the button is
// pressed.
void WindowNotices::show(const FolderNotice& notice, const URL& over)
{
    if (NoticeBar* bar = m_host.noticeBar()) {
        fill(*bar, notice.symbol, notice.text, notice.button, true,
             [self = QPointer(this), action = notice.action, over] {
                 if (self)
                     self->carryOut(action, over);
             });
    }
}

void WindowNotices::carryOut(const FolderNotice::Action& action, const URL& over)
{
    using Action = FolderNotice::Action;
    // This is the pane active at the press, whereas `over` is the folder the notice was shown for.
    Pane* pane = m_host.activePane();
    if (m_host.isClosed() || !pane)
        return;
    // The alternatives are tested one by one and the last branch takes whatever remains, so a new
    // kind of action needs its own test above it.
    if (const auto* disconnect = std::get_if<Action::Disconnect>(&action.value)) {
        // The saved record, as the sidebar's Disconnect passes it: the notice's copy may be older.
        RemoteServices& remote = m_services.remote();
        const std::optional<RemoteServer> saved = remote.server(disconnect->server.id);
        // A server with no saved record beeps without a disconnect being tried; one that has a
        // record beeps only when the disconnect reports failure.
        if (!saved || !remote.connections().disconnect(*saved))
            Sounds::beep();
    } else if (const auto* reconnect = std::get_if<Action::Reconnect>(&action.value)) {
        m_host.reconnect(reconnect->server, over);
    } else if (const auto* extract = std::get_if<Action::Extract>(&action.value)) {
        pane->browser().topics().archives.extractArchive(extract->archive);
    } else if (const auto* show = std::get_if<Action::Show>(&action.value)) {
        m_host.showFolder(show->folder.lexicallyStandardized(), nullptr, std::nullopt);
    } else if (std::holds_alternative<Action::Reload>(action.value)) {
        reread(pane->browser());
    } else {
        // The problem notice gives way to the folder's own (or none) before the folder is read again.
        updateNotice(over);
        reread(pane->browser());
    }
}

void WindowNotices::showOpeningArchive(const std::optional<URL>& archive, std::function<void()> stop)
{
    NoticeBar* bar = m_host.noticeBar();
    if (!bar)
        return;
    // No archive means the opening ended, so the bar goes back to what the chain finds for the
    // pane's folder, or hides when the pane shows no folder.
    if (!archive) {
        const Pane* pane = m_host.activePane();
        if (const URL* folder = pane ? pane->destination().folderURL() : nullptr)
            updateNotice(*folder);
        else
            hideNotice();
        return;
    }
    const QString text = tr("Opening “%1”…").arg(displayString(archive->lastPathComponent()));
    // Tested before `stop` is moved into the action: inside the call below the arguments may be
    // evaluated in any order, and a moved-from function no longer tells whether it was set.
    const bool stoppable = bool(stop);
    fill(*bar, QStringLiteral("archivebox"), text, tr("Stop"), stoppable, [stop = std::move(stop)] {
        if (stop)
            stop();
    });
}

void WindowNotices::containerCopyProblem(const Notification& notification)
{
    // A pending opening has the bar already, and the call has just refreshed it, so the copy
    // problem is not shown.
    if (m_host.isClosed() || showPendingOpening())
        return;
    const Pane* pane = m_host.activePane();
    const URL* current = pane ? pane->destination().folderURL() : nullptr;
    if (!current)
        return;
    const std::optional<URL> roots[] = {m_services.remote().copies().root(), m_services.copies().containerCopies().root()};
    const std::optional<QString> message = copyProblemOver(notification.userInfo, *current, roots);
    if (!message)
        return;
    // A lost connection explains the failure already, and its Reconnect is the way out.
    if (const auto copy = m_services.remote().copies().server(*current); copy && m_services.remote().isLost(copy->server.id))
        return;
    show(FolderNotice::copyProblem(*message), *current);
}

// Works from its arguments alone, without a window or its services. The folder, the message and
// the copy root are checked in turn, and the first that does not fit ends it with no message.
std::optional<QString> WindowNotices::copyProblemOver(const QVariantMap& userInfo, const URL& shown,
                                                      std::span<const std::optional<URL>> roots)
{
    // A missing key yields an invalid QVariant, whose type matches none of those tested below, so
    // missing and wrongly typed values are refused alike.
    const QVariant folderValue = userInfo.value(QStringLiteral("folder"));
    const QVariant messageValue = userInfo.value(QStringLiteral("message"));
    std::optional<URL> folder;
    // The stored type is compared exactly, because QVariant would otherwise convert or hand back a
    // default value. The folder may come as a URL or as a QUrl; a QUrl that is not a local file
    // leaves it unset.
    if (folderValue.metaType() == QMetaType::fromType<URL>())
        folder = folderValue.value<URL>();
    else if (folderValue.metaType() == QMetaType::fromType<QUrl>() && folderValue.toUrl().isLocalFile())
        folder = URL::fromQUrl(folderValue.toUrl());
    if (!folder || messageValue.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    // The root is optional: a notification without one passes, but one that names a root of the
    // wrong type or an unknown root is refused.
    if (userInfo.contains(QStringLiteral("copyRoot"))) {
        const QVariant rootValue = userInfo.value(QStringLiteral("copyRoot"));
        if (rootValue.metaType() != QMetaType::fromType<QString>())
            return std::nullopt;
        const std::string root = plainPath(URL::fileURL(rootValue.toString(), true));
        const auto isRoot = [&root](const std::optional<URL>& candidate) {
            // A copy store without a root matches nothing.
            return candidate && plainPath(*candidate) == root;
        };
        if (std::ranges::none_of(roots, isRoot))
            return std::nullopt;
    }
    const std::string failed = plainPath(*folder);
    const std::string folderShown = plainPath(shown);
    // The slash keeps the match to whole path components: with "/a/b" shown, a failure in "/a/b/c"
    // counts and one in "/a/bc" does not. The root is used as it is, since "//" would begin no
    // ordinary path. A failure in a folder above the shown one is not reported.
    if (failed != folderShown && !failed.starts_with(folderShown == "/" ? folderShown : folderShown + "/"))
        return std::nullopt;
    return messageValue.toString();
}

} // namespace vf
