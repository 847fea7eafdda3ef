#pragma once

#include "App/OnboardingSheetController.h"
#include "Model/FileEntry.h"
#include "Platform/Alert.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/UndoManager.h"
#include "Platform/URL.h"
#include "Queue/TransferQueue.h"
#include "Records/WorkspacePlan.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace vf {

class AppQuickSearch;
class AppShelf;
class AppTheme;
class BrowserServices;
class BrowserTabGroup;
class BrowserWindowController;
class HistoryWindowController;
class ShortcutsWindowController;
class SleepWatcher;

// The one application delegate: runs the launch sequence, opens and lists every browser window
// and finds the window to act in. Main thread only.
class AppDelegate final : public QObject, public CommandResponder {
    Q_OBJECT
public:
    explicit AppDelegate(BrowserServices& browserServices, QObject* parent = nullptr);
    ~AppDelegate() override;

    BrowserServices& browserServices() const noexcept { return m_browserServices; }
    // The one undo manager of the application: every window and the history window answer it.
    UndoManager& undoManager() noexcept { return m_undoManager; }

    // Every browser window this delegate opened, in opening order; the delegate owns them. An
    // entry leaves only through its close handler.
    const std::vector<BrowserWindowController*>& windowControllers() const noexcept { return m_windowControllers; }
    // How long the work that waits for the first listing waits at most.
    static constexpr std::chrono::milliseconds firstListingWait {3000};
    // True until the first windows are settled.
    bool launching() const noexcept { return m_launching; }
    // Runs `then` once the first window shows its first complete listing, or after
    // firstListingWait when it does not.
    void whenFirstListingShown(std::function<void()> then);
    // A request to open files or a workspace arrived while launching.
    bool openedAtLaunch() const noexcept { return m_openedAtLaunch; }

    // The platform's launch steps, called by the entry point: the first before the event loop
    // runs, the second from it.
    void willFinishLaunching();
    void didFinishLaunching();
    // Started by the desktop's search, which only asks for results: the launch opens no window,
    // restores no session and shows no welcome, and the stored session stays for the start that
    // opens it. Called before didFinishLaunching.
    void launchWithoutWindows();
    // The launch opened no windows and the first windows (the session) have not opened since.
    bool withoutFirstWindows() const noexcept { return m_withoutFirstWindows; }
    // How long a start without windows stays with no window shown and nothing asked before it
    // quits; tests shorten it before the launch.
    std::chrono::milliseconds idleLimit {std::chrono::minutes(5)};
    // Something was asked from outside (the desktop's search): the idle wait starts again.
    void noteActivity();
    // The last steps before the process ends, once, whatever ends it (Quit, a termination
    // signal, the session manager): what commitData() keeps, then the copies' clean-up.
    void willTerminate();
    // What a quit must not lose, kept without quitting: the session of windows, the file index,
    // the history's queued writes. Also the X session's commit request at logout.
    void commitData();

    // The session of windows: what is stored at quit and reopened at the next launch. Defined in
    // AppDelegate+Session.cpp.
    static inline const QString sessionKey = QStringLiteral("lastSession");
    struct SessionPlan {
        WorkspacePlan plan;
        QString name;   // the workspace the window came from; empty for none
        Workspace stored;   // the session's record it was planned from
    };
    // Stores every tab group of browser windows as a workspace, front-most first; with none open,
    // an empty session. An encoding that does not fit leaves the stored session as it was. Qt
    // closes every window when asked to quit, before the last steps run: the windows are then
    // taken as they were when the quit began.
    void saveSession();
    // The stored session planned for reopening, front-most group last; empty when windows are
    // not to be reopened or nothing usable is stored. All windows are planned at once.
    QCoro::Task<std::vector<SessionPlan>> sessionPlans();
    // Opens the planned windows in order; whether any opened.
    bool openSession(const std::vector<SessionPlan>& plans);
    // The same at launch, with the front-most group (planned last) opened first and the others
    // once it shows its first listing; whether any opened.
    bool openSessionFrontFirst(std::vector<SessionPlan> plans);

    // Opens, lists and shows a browser window. `tabbedWith` is a window (or a widget in one)
    // whose tab group the new window joins; no services means the delegate's own.
    BrowserWindowController& openWindow(URL at, std::optional<URL> select = std::nullopt,
                                        std::optional<URL> secondPane = std::nullopt,
                                        QWidget* tabbedWith = nullptr, BrowserServices* services = nullptr);
    // The New Window command.
    void newWindow();
    // The folder of a new window; `current` is the folder the user is in.
    URL newWindowLocation(const std::optional<URL>& current) const;
    // The browser window to act in, shown; opens one when there is none.
    BrowserWindowController& frontController();
    // Files and folders opened with the program: a folder shown, a file (or a missing path) shown
    // selected in its folder, all in one new window with a tab per folder (a folder once, with
    // the first file asked for in it). While launching, they are the first windows.
    void openFiles(std::vector<URL> files);
    // What each URL opens as, in order. Each disk is read by a thread of its own, in request
    // order; what a disk has not answered within the limit is guessed from the URL (a folder
    // URL opens as a folder, anything else as an item).
    static QCoro::Task<std::vector<FileEntry::Opening>> openings(
        std::vector<URL> urls, std::chrono::milliseconds within,
        std::function<FileEntry::Opening(const URL&)> reader = &FileEntry::readOpening,
        std::function<std::string(std::string_view)> disk = nullptr);
    // The application became active: windows reload when the privacy answer changed meanwhile.
    void applicationDidBecomeActive();

    // Requests from outside (AppDelegate+Requests.cpp). The open event: each of the program's
    // own addresses is handled, in order, then the files are opened as openFiles does. A
    // relative path in an address is taken against `workingFolder` (the asking start's).
    void open(const std::vector<std::string>& addresses, std::vector<URL> files, const std::string& workingFolder);
    // One "vellfiles:" address.
    void handle(std::string_view address, const std::string& workingFolder);
    // Requests from outside open at most one new window, and count no visit: the visit ranking
    // is what the user went to.
    //
    // Shows items selected in their folders, only the first item of a folder selected: one
    // folder goes to the key browser window, else opens in a new window; several open in one new
    // window, a tab each.
    void reveal(const std::vector<URL>& urls);
    // The same with `key` taken as the key window (the quick search's window before it).
    void reveal(const std::vector<URL>& urls, QWidget* key);
    // Shows a folder in the key browser window (else the first one), or in a new window.
    void showFolder(const URL& url);
    void showFolder(const URL& url, QWidget* key);
    // One folder as showFolder; several in one new window, a tab each.
    void showFolders(const std::vector<URL>& urls);
    // The program was started again with nothing to open: one new window when none is visible,
    // else the front window comes forward.
    void reopen();

    // The Quit command: asks the transfer queue first; while its question is up or stopped jobs
    // end, a second Quit does nothing. The question is an application-modal alert opened
    // without a nested event loop.
    void terminate();
    // A termination signal: asks nothing. Running jobs are stopped (removing the item each was
    // making) and the program quits once they have ended, or after a few seconds; a second
    // signal quits at once.
    void terminateOnSignal();
    // Quits as Quit does, then the program starts again once this process has ended; a quit
    // that does not happen (its question cancelled) restarts nothing later.
    void relaunch();
    // A restart was asked of the quit under way.
    bool relaunchAtQuit() const noexcept { return m_relaunchAtQuit; }
    // The queue asked before quitting (when none, the one the windows' file commands use).
    void setTransferQueue(TransferQueue* queue) { m_transferQueue = queue; }
    // The question as an alert: "Stop and Quit" is destructive and never the default; Return
    // and Escape give "Cancel".
    static Alert quitAlert(const TransferQueue::QuitQuestion& question);

    // Edit ▸ History…: the history window, made on first use and kept, shown.
    void showHistory();
    // The history window once made; none before the first show-history command.
    HistoryWindowController* historyWindowController() const noexcept { return m_historyWindowController; }
    // Help ▸ Keyboard Shortcuts: the shortcuts window, made on first use and kept, shown.
    void showShortcuts();
    ShortcutsWindowController* shortcutsWindowController() const noexcept { return m_shortcutsWindowController; }

    // The quick search and its tray icon, made on first use.
    AppQuickSearch& quickSearch();

    // The colour theme as the shell applies it; none before the launch steps begin.
    AppTheme* theme() const noexcept { return m_theme.get(); }

    // The welcome sheet, unless it is up or (when not `always`) was finished before: on the
    // front-most visible browser window without a sheet.
    void presentWelcome(bool always);
    // Settings that could not be read were reset: said once, on the front window, before the
    // welcome sheet. True when it was said now.
    bool reportSettingsReset();
    // Saved workspaces that could not be read were set aside: said once, as settings are, with
    // where they are kept. True when it was said now.
    bool reportWorkspacesUnreadable();
    // Help ▸ Welcome to VellFiles: the sheet even after it was finished.
    void showWelcome() { presentWelcome(true); }
    // The welcome sheet last presented; none before the first.
    OnboardingSheetController* welcome() const noexcept { return m_welcome.get(); }
    // What the welcome sheets ask about full access (tests give their own).
    OnboardingSheetController::AccessProbe welcomeAccess = OnboardingSheetController::AccessProbe::system();

    // Help ▸ Privacy Policy and Terms and Refunds: the pages of the web site in the browser.
    void showPrivacyPolicy();
    // A small box with the program's name and version.
    void showAbout();
    // Every browser window comes to the front, none minimized.
    void bringAllToFront();
    void showTerms();

    // The application's commands: New Window, History…, Quit, the Help pages, Acknowledgements,
    // Check for Updates…, the Shelf. Settings and Keyboard Shortcuts answer here but stay
    // disabled until they exist.
    bool respondsTo(const QByteArray& action) const override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;

Q_SIGNALS:
    // A browser window was opened and listed.
    void windowOpened(vf::BrowserWindowController* controller);

private:
    // After "Stop and Quit": stops the active jobs and quits once they have ended.
    void stopJobsAndQuit();
    QCoro::Task<void> openFirstWindows();
    // A browser window made and listed but not shown yet, and the showing of one.
    BrowserWindowController& makeWindow(URL at, std::optional<URL> select, std::optional<URL> secondPane,
                                        BrowserServices* services = nullptr);
    void presentWindow(BrowserWindowController& controller, QWidget* tabbedWith);
    // Returns once the watchers of the window's folder are open, or after a moment.
    static QCoro::Task<void> watchersOpened(QPointer<BrowserWindowController> controller);
    static QCoro::Task<void> openFirstWindowsOf(QPointer<AppDelegate> delegate);
    static QCoro::Task<void> openFilesOf(QPointer<AppDelegate> delegate, std::vector<URL> files);
    void windowClosed(BrowserWindowController* controller);
    // The alert for a workspace name that matches none; a beep without a window.
    void noSuchWorkspace();
    // Brings the program forward: the key browser window, else the front one, is raised.
    void activateApplication();
    static QCoro::Task<void> openLocated(QPointer<BrowserWindowController> target, URL url);
    // A folder to show for a request from outside, with the item to select in it.
    struct Shown {
        URL folder;
        std::optional<URL> select;
    };
    // One new window whose tabs are the places, in order, its first tab in front; none for none.
    BrowserWindowController* openTabs(const std::vector<Shown>& places);
    // Each folder once, in the order of its first place; a folder keeps the first place's item.
    static std::vector<Shown> eachFolderOnce(std::vector<Shown> places);
    // Open browser windows, front-most first as far as activation tells.
    std::vector<BrowserWindowController*> orderedControllers() const;
    // The tab groups holding open browser windows, front-most first as far as activation tells,
    // then the others in opening order.
    std::vector<BrowserTabGroup*> orderedGroups() const;
    // The session as the open windows are now.
    std::vector<Workspace> takeSession() const;
    // Takes the session when a quit begins, before the windows close.
    void watchQuitForSession();
    // The windows the theme is applied to: each browser window's page, then the other
    // top-level windows (a tab group shows its pages, which are themed one by one).
    QList<QWidget*> themedWindows() const;

    bool m_historyUnsaved = false;   // the quit stopped waiting for a history save
    BrowserServices& m_browserServices;
    UndoManager m_undoManager;
    HistoryWindowController* m_historyWindowController = nullptr;
    ShortcutsWindowController* m_shortcutsWindowController = nullptr;
    std::unique_ptr<OnboardingSheetController> m_welcome;
    std::unique_ptr<AppShelf> m_shelf;
    std::unique_ptr<AppQuickSearch> m_quickSearch;
    // Saves the index when the machine goes to sleep.
    std::unique_ptr<SleepWatcher> m_sleepWatcher;
    std::unique_ptr<AppTheme> m_theme;
    // Top-level windows, most recently activated first.
    std::vector<QPointer<QWidget>> m_activationOrder;
    // The Dock menu joins these fields with its subsystem.
    std::vector<BrowserWindowController*> m_windowControllers;
    bool m_launching = true;
    bool m_settingsResetReported = false;
    bool m_workspacesUnreadableReported = false;
    bool m_openedAtLaunch = false;
    TransferQueue* m_transferQueue = nullptr;
    bool m_stoppingJobs = false;
    bool m_askingToQuit = false;
    bool m_relaunchAtQuit = false;
    bool m_terminated = false;
    // The windows as the quit under way found them; dropped when the quit did not happen.
    std::optional<std::vector<Workspace>> m_sessionAtQuit;
    // The session's windows the launch has still to open, front-most first: a quit before they
    // open keeps them in the session.
    std::vector<Workspace> m_sessionToOpen;
    // A start without windows: the stored session as it was, kept behind the windows opened
    // meanwhile until the first windows open.
    bool m_withoutFirstWindows = false;
    bool m_keepsStoredSession = false;
    std::vector<Workspace> m_sessionNotOpened;
    QTimer* m_idle = nullptr;
    // Quits a start without windows that stayed idle, else waits again.
    void idleEnded();
};

} // namespace vf
