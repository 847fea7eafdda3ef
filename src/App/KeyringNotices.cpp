/*
 * Turns what happens with the keyring into a notice or an alert, and carries one fact over a quit
 * as a marker file. The three overrides each post a lambda to the application object, so windows
 * are touched on its thread alone. The lambdas share noticeWindow(): the question sets it, a
 * failure reuses it, and success hides the notice there and clears it. The two static methods use
 * no object state: one makes the file, the other removes it and returns the alert to show.
 */
#include "App/KeyringNotices.h"

#include "App/AppDelegate.h"
#include "Platform/Alert.h"
#include "Platform/ApplicationDelegate.h"
#include "Platform/PostTo.h"
#include "Platform/ProgramFolder.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowNotices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

#include <fcntl.h>
#include <unistd.h>

namespace vf {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("KeyringNotices", text);
}

// The active window when it is a browser window, else the first in the delegate's list. Null when
// there is no window or no delegate; the callers then show an alert instead.
BrowserWindowController* frontController()
{
    if (BrowserWindowController* active = BrowserWindowController::of(QApplication::activeWindow()))
        return active;
    if (auto* delegate = qobject_cast<AppDelegate*>(ApplicationDelegate::current())) {
        if (!delegate->windowControllers().empty())
            return delegate->windowControllers().front();
    }
    return nullptr;
}

// The file stays empty: that it exists is the whole message.
constexpr char kUnsavedNote[] = "history-not-saved";

// The window whose notice bar carries what was said about the keyring. Main thread only.
QPointer<BrowserWindowController>& noticeWindow()
{
    // QPointer turns null when the window is destroyed, so a lambda that runs later finds no
    // dangling pointer.
    static QPointer<BrowserWindowController> window;
    return window;
}

} // namespace

void KeyringNotices::rememberUnsavedHistory()
{
    // In the program's data folder, opened as every folder of its own.
    const FileDescriptor folder = ProgramFolder::open(ProgramFolder::root(ProgramFolder::Store::data), true);
    // O_NOFOLLOW makes the open fail when the name is a link, so O_TRUNC cannot empty the link's
    // target. Writing the note twice leaves the same empty file.
    const FileDescriptor file(
        folder ? ::openat(folder.get(), kUnsavedNote, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600) : -1);
    if (!file)
        qWarning("The note that this session's history wasn't saved could not be written");
}

std::optional<Alert> KeyringNotices::takeUnsavedHistoryNote()
{
    const FileDescriptor folder = ProgramFolder::open(ProgramFolder::root(ProgramFolder::Store::data), false);
    // Removing the file is also the test for it: success means the note was there and is now gone,
    // so it is told once. A folder that cannot be opened or a failed removal counts as no note.
    if (!folder || ::unlinkat(folder.get(), kUnsavedNote, 0) != 0)
        return std::nullopt;
    return Alert {tr("The history of file changes of your last session wasn’t saved."),
                tr("VellFiles quit while your keyring hadn’t answered yet, so the key that encrypts the history "
                   "couldn’t be kept."),
                  {}};
}

void KeyringNotices::keyringWillAsk()
{
    // The exchange sets the flag and reads its old value in one step, so of two threads arriving
    // together one posts and the other returns.
    if (m_asked.exchange(true))
        return;
    // A note, not a question: it waits over the panes while the keyring asks, and never stops
    // the copy that made the history save.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // The lambda captures nothing, so it does not depend on this object still being there when it
    // runs.
    postTo(application, [] {
        const QString text = tr("Your keyring will ask for a password for a new keyring: VellFiles keeps the key "
                                "of its history of file changes there, so changes can be undone after it quits. "
                                "If you cancel, the history isn’t saved.");
        if (BrowserWindowController* window = frontController()) {
            window->notices().showProgramNotice(QStringLiteral("lock"), text, tr("OK"));
            noticeWindow() = window;
            return;
        }
        // No window yet to carry the note.
        SheetPresenter::present(Alert {tr("Your keyring will ask for a password for a new keyring."),
                                       tr("VellFiles keeps the key that encrypts its history of file changes in "
                                          "your keyring, so that the changes can still be undone after it quits. "
                                          "If you cancel, the history isn’t saved."),
                                       {}},
                                nullptr, [](int) {});
    });
}

void KeyringNotices::keyNotStored()
{
    // A flag apart from m_asked, so a failure is still told after the question was, but once.
    if (m_notStored.exchange(true))
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    postTo(application, [] {
        const QString message = tr("The history of file changes isn’t saved.");
        const QString detail = tr("No key could be kept in your keyring, so the history lasts only until VellFiles quits.");
        // The notice that told of the keyring's question says the outcome in its place.
        BrowserWindowController* window = noticeWindow() ? noticeWindow().data() : frontController();
        // A window object can outlive its closing, so a pointer that is not null is not enough to
        // show a notice on.
        if (window && !window->isClosed()) {
            window->notices().showProgramNotice(QStringLiteral("lock"), message + u' ' + detail, tr("OK"));
            noticeWindow() = window;
            return;
        }
        SheetPresenter::present(Alert {message, detail, {}}, nullptr, [](int) {});
    });
}

// Has no flag of its own: with no remembered window a repeated call changes nothing. It also takes
// down a notice left by keyNotStored(), which remembers its window in the same place; an alert
// already shown is not withdrawn.
void KeyringNotices::keyStored()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    postTo(application, [] {
        if (BrowserWindowController* window = noticeWindow())
            window->notices().hideProgramNotice();
        noticeWindow() = nullptr;
    });
}

} // namespace vf
