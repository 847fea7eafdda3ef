/*
 * Turns requests from outside and from within the program into windows, tabs and sheets. Addresses
 * are parsed and dispatched by host to a browser window, a workspace or the shortcuts window,
 * while lists of items or folders are reduced to distinct folders and opened as tabs. Work that
 * reads the disk runs in coroutines, so a window can close before the answer comes. The launch
 * shares flags with these requests: m_launching, m_openedAtLaunch and m_withoutFirstWindows decide
 * whether the stored session still opens.
 */
#include "App/AppDelegate.h"

#include "App/SchemeAddress.h"
#include "Browser/BrowserServices.h"
#include "Platform/Account.h"
#include "Platform/Spawn.h"
#include "Records/Workspaces.h"
#include "Support/Sounds.h"
#include "Window/Destination.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <set>
#include <utility>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcRequests, "vellfiles.requests")

// A path of an address as a file location: a relative one is taken against the working folder
// of the request (the program's own when none is known).
URL locationOf(const std::string& path, bool isDirectory, const std::string& workingFolder)
{
    if (path.starts_with('/') || workingFolder.empty())
        return URL::fileURL(path, isDirectory);
    // With "docs" and the working folder "/home/u" this gives "/home/u/docs".
    return URL::fileURL(workingFolder + "/" + path, isDirectory);
}

// "~" alone or before a "/" stands for the home folder.
std::string expandingTilde(const std::string& path)
{
    // "~/docs" loses its first character and becomes the home folder plus "/docs"; "~ann/docs"
    // matches neither test and stays as it is.
    if (path == "~" || path.starts_with("~/"))
        return Account::homeFolder() + path.substr(1);
    return path;
}

// The group is tested, not the page, so a tab behind another one counts as shown too. A true
// result also guarantees that group() is not null, which activateApplication relies on.
bool isShown(const BrowserWindowController& controller)
{
    const BrowserTabGroup* group = controller.page().group();
    return !controller.isClosed() && group && group->isVisible() && !group->isMinimized();
}

} // namespace

void AppDelegate::open(const std::vector<std::string>& addresses, std::vector<URL> files, const std::string& workingFolder)
{
    for (const std::string& address : addresses)
        handle(address, workingFolder);
    openFiles(std::move(files));
}

void AppDelegate::handle(std::string_view address, const std::string& workingFolder)
{
    const std::optional<SchemeAddress> parsed = SchemeAddress::parse(address);
    if (!parsed) {
        qCWarning(lcRequests).noquote() << "not an address of VellFiles:" << displayString(address);
        return;
    }
    const std::optional<std::string>& host = parsed->host;
    // Handled before a target window is chosen, as a workspace opens windows of its own: with none
    // open, the code below would first open one on the home folder. An address without a host
    // equals none of these names and ends at the common lines at the bottom.
    if (host == "workspace") {
        const std::optional<std::string> name = parsed->value("name");
        if (!name)
            return;
        activateApplication();
        Workspaces& workspaces = m_browserServices.workspaces();
        const std::optional<Workspace> workspace = workspaces.named(QString::fromUtf8(*name));
        if (!workspace) {
            noSuchWorkspace();
            return;
        }
        // Set only once the workspace is found, so a wrong name does not keep the launch from
        // opening its first windows.
        if (m_launching)
            m_openedAtLaunch = true;
        workspaces.open(*workspace, nullptr);
        return;
    }

    // The window the request acts in is fixed first, even when the request then stops early.
    BrowserWindowController* target = BrowserWindowController::of(QApplication::activeWindow());
    // The list is in opening order, so this is the oldest open window, not the one used last.
    if (!target && !m_windowControllers.empty())
        target = m_windowControllers.front();
    if (!target)
        target = &openWindow(URL::fileURL(Account::homeFolder(), true));

    if (host == "search") {
        const std::optional<std::string> query = parsed->value("q");
        if (!query)
            return;
        std::optional<URL> scope;
        // An empty "in" means no scope. Passed on, it would turn into the working folder itself.
        if (const std::optional<std::string> in = parsed->value("in"); in && !in->empty())
            scope = locationOf(*in, true, workingFolder);
        target->go(Destination::search(QString::fromUtf8(*query), std::move(scope)));
    } else if (host == "open") {
        const std::optional<std::string> path = parsed->value("path");
        if (!path)
            return;
        const std::string expanded = expandingTilde(*path);
        // An empty path would otherwise be joined to the working folder and open that.
        if (expanded.empty())
            return;
        // The disk is read while this method goes on and shows the window. A trailing "/" marks
        // the location as a folder before anything is read.
        spawn(openLocated(QPointer<BrowserWindowController>(target),
                          locationOf(expanded, expanded.ends_with('/'), workingFolder)),
              "open address");
    } else if (host == "recents") {
        target->go(Destination::recents());
    } else if (host == "duplicates") {
        target->go(Destination::duplicates());
    } else if (host == "shortcuts") {
        // The browser windows stay as they are.
        showShortcuts();
        return;
    }
    target->page().showWindow();
    activateApplication();
}

QCoro::Task<void> AppDelegate::openLocated(QPointer<BrowserWindowController> target, URL url)
{
    const FileEntry::Located located = co_await FileEntry::locate(std::move(url));
    // Both tests are needed: a closed controller is deleted later, on a further turn of the event
    // loop, so the pointer can still be set after the close.
    if (!target || target->isClosed())
        co_return;
    // An item is shown inside its parent: "/home/u/a.txt" opens "/home/u" with the file selected.
    // Other results open as the folder itself.
    if (located.opening == FileEntry::Opening::item)
        target->go(Destination::folder(located.url.deletingLastPathComponent().lexicallyStandardized()), nullptr,
                   located.url, true, false);
    else
        target->go(Destination::folder(located.url.lexicallyStandardized()), nullptr, std::nullopt, true, false);
}

void AppDelegate::noSuchWorkspace()
{
    QWidget* window = QApplication::activeWindow();
    if (!window && !m_windowControllers.empty())
        window = SheetPresenter::windowOf(m_windowControllers.front()->window());
    if (!window) {
        Sounds::beep();
        return;
    }
    SheetPresenter::showSheet(Alert {tr("There’s no workspace with that name"),
                                     tr("Your workspaces are in the sidebar and in Window ▸ Workspaces."), {}},
                              window, nullptr);
}

void AppDelegate::reveal(const std::vector<URL>& urls)
{
    reveal(urls, QApplication::activeWindow());
}

// The key window is reused only when all the items share one folder. "/a/x" and "/a/y" lead to
// "/a" with "x" selected, while "/a/x" and "/b/y" open two tabs. Without a key browser window the
// tabs open in a new window, even if others exist.
void AppDelegate::reveal(const std::vector<URL>& urls, QWidget* keyWindow)
{
    std::vector<Shown> places;
    for (const URL& url : urls)
        places.push_back(Shown {url.deletingLastPathComponent(), url});
    places = eachFolderOnce(std::move(places));
    BrowserWindowController* key = BrowserWindowController::of(keyWindow);
    if (places.size() == 1 && key && !key->isClosed()) {
        key->go(Destination::folder(places.front().folder.lexicallyStandardized()), nullptr, places.front().select,
                true, false);
        key->page().showWindow();
    } else {
        openTabs(places);
    }
    activateApplication();
}

void AppDelegate::showFolder(const URL& url)
{
    showFolder(url, QApplication::activeWindow());
}

// Unlike reveal, this falls back to the oldest open window before it opens a new one.
void AppDelegate::showFolder(const URL& url, QWidget* keyWindow)
{
    BrowserWindowController* target = BrowserWindowController::of(keyWindow);
    if (!target && !m_windowControllers.empty())
        target = m_windowControllers.front();
    if (target) {
        target->go(Destination::folder(url.lexicallyStandardized()), nullptr, std::nullopt, true, false);
        target->page().showWindow();
    } else {
        openTabs({Shown {url, std::nullopt}});
    }
    activateApplication();
}

void AppDelegate::showFolders(const std::vector<URL>& urls)
{
    std::vector<Shown> places;
    for (const URL& url : urls)
        places.push_back(Shown {url, std::nullopt});
    places = eachFolderOnce(std::move(places));
    if (places.size() == 1) {
        // A single folder reuses an existing window, and showFolder brings the application forward
        // itself.
        showFolder(places.front().folder);
        return;
    }
    openTabs(places);
    activateApplication();
}

// Keeps the request order. The first place of a folder wins, and with it the item to select.
std::vector<AppDelegate::Shown> AppDelegate::eachFolderOnce(std::vector<Shown> places)
{
    std::vector<Shown> kept;
    std::set<std::string> folders;
    for (Shown& place : places) {
        if (folders.insert(place.folder.lexicallyStandardized().path()).second)
            kept.push_back(std::move(place));
    }
    return kept;
}

// Returns null for an empty list, and then no window opens.
BrowserWindowController* AppDelegate::openTabs(const std::vector<Shown>& places)
{
    // Three hundred folders asked for at once are three hundred tabs of one window, not as many
    // windows.
    BrowserWindowController* first = nullptr;
    for (const Shown& place : places) {
        // The first place passes no group and gets its own window; the later ones join that
        // window's group.
        BrowserWindowController& opened =
            openWindow(place.folder, place.select, std::nullopt, first ? first->page().group() : nullptr);
        // Its folder is read away from the main thread, so it has not landed yet.
        opened.pane().countsVisitOnLanding = false;
        if (!first)
            first = &opened;
    }
    // Each opened tab is shown in turn, so the last would stay in front; this brings back the
    // first.
    if (first && places.size() > 1)
        first->page().showWindow();
    return first;
}

void AppDelegate::reopen()
{
    // Minimised windows are not visible.
    std::vector<BrowserWindowController*> shown = orderedControllers();
    // Adds windows missing from the activation order. The repeats do no harm, as only the first
    // entry is used.
    for (BrowserWindowController* controller : m_windowControllers)
        shown.push_back(controller);
    std::erase_if(shown, [](const BrowserWindowController* controller) { return !isShown(*controller); });
    if (shown.empty()) {
        // A start without windows: the first ask for a window opens the first windows, the
        // session among them, as a launch does.
        if (m_withoutFirstWindows && m_windowControllers.empty()) {
            // Cleared before the task starts, because openFirstWindows returns at once while it is
            // set. It also stops idleEnded from quitting the program.
            m_withoutFirstWindows = false;
            spawn(openFirstWindowsOf(QPointer<AppDelegate>(this)), "openFirstWindows");
            return;
        }
        openWindow(newWindowLocation(std::nullopt));
        return;
    }
    // Started again from a terminal or a launcher: the front window comes forward.
    shown.front()->page().showWindow();
}

void AppDelegate::activateApplication()
{
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        for (BrowserWindowController* controller : orderedControllers()) {
            if (isShown(*controller)) {
                window = controller->page().group();
                break;
            }
        }
    }
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

} // namespace vf
