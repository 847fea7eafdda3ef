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

#include <QApplication>
#include <QLoggingCategory>

#include <algorithm>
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
    return URL::fileURL(workingFolder + "/" + path, isDirectory);
}

// "~" alone or before a "/" stands for the home folder.
std::string expandingTilde(const std::string& path)
{
    if (path == "~" || path.starts_with("~/"))
        return Account::homeFolder() + path.substr(1);
    return path;
}

bool isShown(const BrowserWindowController& controller)
{
    const BrowserTabGroup* group = controller.group();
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
        if (m_launching)
            m_openedAtLaunch = true;
        workspaces.open(*workspace, nullptr);
        return;
    }

    // The window the request acts in is fixed first, even when the request then stops early.
    BrowserWindowController* target = BrowserWindowController::of(QApplication::activeWindow());
    if (!target && !m_windowControllers.empty())
        target = m_windowControllers.front();
    if (!target)
        target = &openWindow(URL::fileURL(Account::homeFolder(), true));

    if (host == "search") {
        const std::optional<std::string> query = parsed->value("q");
        if (!query)
            return;
        std::optional<URL> scope;
        if (const std::optional<std::string> in = parsed->value("in"); in && !in->empty())
            scope = locationOf(*in, true, workingFolder);
        target->go(Destination::search(QString::fromUtf8(*query), std::move(scope)));
    } else if (host == "open") {
        const std::optional<std::string> path = parsed->value("path");
        if (!path)
            return;
        const std::string expanded = expandingTilde(*path);
        if (expanded.empty())
            return;
        spawn(openLocated(QPointer<BrowserWindowController>(target),
                          locationOf(expanded, expanded.ends_with('/'), workingFolder)),
              "open address");
    } else if (host == "recents") {
        target->go(Destination::recents());
    } else if (host == "duplicates") {
        target->go(Destination::duplicates());
    } else if (host == "shortcuts") {
        // The keyboard shortcuts window comes with its subsystem; the browser windows stay as
        // they are.
        Sounds::beep();
        return;
    }
    target->showWindow();
    activateApplication();
}

QCoro::Task<void> AppDelegate::openLocated(QPointer<BrowserWindowController> target, URL url)
{
    const FileEntry::Located located = co_await FileEntry::locate(std::move(url));
    if (!target || target->isClosed())
        co_return;
    if (located.opening == FileEntry::Opening::item)
        target->go(Destination::folder(located.url.deletingLastPathComponent().lexicallyStandardized()), nullptr,
                   located.url);
    else
        target->go(Destination::folder(located.url.lexicallyStandardized()));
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
    // Each folder once, in the order of its first item.
    std::vector<std::pair<URL, URL>> folders;
    for (const URL& url : urls) {
        URL folder = url.deletingLastPathComponent();
        if (std::ranges::none_of(folders, [&folder](const auto& entry) { return entry.first == folder; }))
            folders.emplace_back(std::move(folder), url);
    }
    // The key window is taken once: a window opened here for one folder does not take the next.
    QPointer<BrowserWindowController> key = BrowserWindowController::of(QApplication::activeWindow());
    for (const auto& [folder, first] : folders) {
        if (key && !key->isClosed()) {
            key->go(Destination::folder(folder.lexicallyStandardized()), nullptr, first);
            key->showWindow();
        } else {
            openWindow(folder, first);
        }
    }
    activateApplication();
}

void AppDelegate::showFolder(const URL& url)
{
    BrowserWindowController* target = BrowserWindowController::of(QApplication::activeWindow());
    if (!target && !m_windowControllers.empty())
        target = m_windowControllers.front();
    if (target) {
        target->go(Destination::folder(url.lexicallyStandardized()));
        target->showWindow();
    } else {
        openWindow(url);
    }
    activateApplication();
}

void AppDelegate::reopen()
{
    // Minimised windows are not visible.
    std::vector<BrowserWindowController*> shown = orderedControllers();
    for (BrowserWindowController* controller : m_windowControllers)
        shown.push_back(controller);
    std::erase_if(shown, [](const BrowserWindowController* controller) { return !isShown(*controller); });
    if (shown.empty()) {
        openWindow(newWindowLocation(std::nullopt));
        return;
    }
    // Started again from a terminal or a launcher: the front window comes forward.
    shown.front()->showWindow();
}

void AppDelegate::activateApplication()
{
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        for (BrowserWindowController* controller : orderedControllers()) {
            if (isShown(*controller)) {
                window = controller->group();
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
