/*
 * Provides the functions through which the browser lists, opens, previews in and raises its
 * windows. They keep no state: each call reads Qt's widgets or the application delegate as they
 * are then. A browser window may be a tab page inside a BrowserTabGroup, so the page and its
 * top-level window are handled separately.
 */
#include "App/NativeBrowserWindows.h"

#include "App/AppDelegate.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/WidgetAlertWindow.h"
#include "Platform/ApplicationDelegate.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include <QApplication>
#include <QWidget>

namespace vf {

namespace {

std::vector<BrowserWindowHandle*> controllers()
{
    std::vector<BrowserWindowHandle*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* group = qobject_cast<BrowserTabGroup*>(top);
        if (!group)
            continue;
        // Each tab is a window of its own.
        for (QWidget* page : group->pages()) {
            BrowserWindowController* controller = BrowserWindowController::of(page);
            if (controller && !controller->isClosed())
                found.push_back(controller);
        }
    }
    return found;
}

BrowserWindowHandle* open(URL location, std::optional<URL> secondPane, QWidget* tabbedWith, BrowserServices& services)
{
    auto* delegate = qobject_cast<AppDelegate*>(ApplicationDelegate::current());
    if (!delegate)
        return nullptr;
    // The pointer refers to the window openWindow() returned and passes on no ownership.
    return &delegate->openWindow(std::move(location), std::nullopt, std::move(secondPane), tabbedWith, &services);
}

bool preview(QWidget* panel, QWidget* view)
{
    if (!panel || !view)
        return false;
    QWidget* top = view->window();
    if (!top->isVisible() || top->isMinimized())
        return false;
    // Of a tab group only the current tab is on screen.
    if (auto* group = qobject_cast<BrowserTabGroup*>(top)) {
        QWidget* page = group->currentPage();
        // The view may be the page itself or lie anywhere inside it. On a tab in the background
        // the panel is left as it was.
        if (!page || (page != view && !page->isAncestorOf(view)))
            return false;
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
    return true;
}

void openFile(URL url)
{
    // A document without an application is reported on whichever window is in front by then.
    PaneOpening::openWithSystem(url, []() -> std::shared_ptr<AlertWindow> {
        QWidget* front = QApplication::activeWindow();
        return front ? std::make_shared<WidgetAlertWindow>(front) : nullptr;
    });
}

void show(QWidget* window)
{
    if (!window)
        return;
    QWidget* top = window->window();
    // The tab is chosen first, so the group comes to the front already showing the right page.
    if (auto* group = qobject_cast<BrowserTabGroup*>(top))
        group->setCurrentPage(window);
    if (top->isMinimized())
        top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    top->show();
    top->raise();
    top->activateWindow();
}

} // namespace

BrowserWindows nativeBrowserWindows()
{
    BrowserWindows windows;
    windows.controllers = &controllers;
    windows.open = &open;
    windows.preview = &preview;
    windows.openFile = &openFile;
    windows.show = &show;
    return windows;
}

} // namespace vf
