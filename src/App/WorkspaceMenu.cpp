/*
 * Fills a menu from the saved workspaces each time it is about to show, so it keeps no state
 * between openings. `rebuild` finds the active window and the store to read: through the window's
 * controller when it has one, else through the application delegate. Items carry a workspace's
 * name and the window seen at build time, and check both again when chosen, since either may have
 * gone by then.
 */
#include "App/WorkspaceMenu.h"

#include "App/AppDelegate.h"
#include "Browser/BrowserServices.h"
#include "Icons/SymbolPixmap.h"
#include "PathBarView/CrumbButton.h"
#include "Platform/ApplicationDelegate.h"
#include "Records/Workspaces.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowSnapshot.h"
#include "WindowView/WorkspaceWindows.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPalette>
#include <QPointer>

#include <functional>

namespace vf::WorkspaceMenu {

namespace {

// Looks texts up in the "MainMenu" context, so translations must be filed under that name.
QString tr(const char* text)
{
    return QCoreApplication::translate("MainMenu", text);
}

QIcon symbol(const char* name)
{
    return symbolIcon(QString::fromLatin1(name), 16, QApplication::palette().color(QPalette::Text));
}

// A name as a menu title: "&" is no mnemonic mark there.
QString titleOf(const QString& name)
{
    // Qt draws a doubled ampersand as a single one: "R&D" becomes "R&&D" and shows as "R&D". Only
    // titles are escaped; lookups use the plain name.
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The window the menu was built for, and whether it still counts when an item is chosen.
struct Choice {
    // Becomes null by itself when the window is destroyed.
    QPointer<QWidget> window;
    // Tells a menu built without a window, whose items still work, from one whose window has since
    // been destroyed, whose items do nothing. The null pointer alone looks the same in both cases.
    bool hadWindow = false;

    bool isCurrent() const
    {
        if (!hadWindow)
            return true;
        if (!window)
            return false;
        // A window without a controller is no browser window and still counts; a closed browser
        // window does not, even while its object exists.
        const BrowserWindowController* controller = BrowserWindowController::of(window);
        return !controller || !controller->isClosed();
    }
};

QAction* item(QMenu& menu, const QString& title, const char* image, const Choice& choice,
              std::function<void(QWidget* window)> act)
{
    QAction* action = menu.addAction(title);
    // The menu bar's title as built, as its command items carry it.
    action->setProperty("vfTitle", title);
    if (image)
        action->setIcon(symbol(image));
    QObject::connect(action, &QAction::triggered, action, [choice, act = std::move(act)] {
        // `act` receives null when the menu was built without a window, so each action must cope
        // with that.
        if (choice.isCurrent())
            act(choice.window);
    });
    return action;
}

} // namespace

void attach(QMenu& menu)
{
    menu.setToolTipsVisible(true);
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] { rebuild(menu); });
}

void rebuild(QMenu& menu)
{
    menu.clear();
    QWidget* window = QApplication::activeWindow();
    BrowserWindowController* controller = window ? BrowserWindowController::of(window) : nullptr;
    Workspaces* workspaces = nullptr;
    std::optional<QString> current;
    if (controller) {
        workspaces = &controller->services().workspaces();
        // Tabs of one window share a workspace mark: the first owned controller that has a name
        // decides, whichever tab is in front.
        if (QWidget* page = controller->window()) {
            for (const BrowserWindowController* owned : WorkspaceWindows(controller->services()).ownedControllers(page)) {
                if (owned->state().workspaceName) {
                    current = owned->state().workspaceName;
                    break;
                }
            }
        } else {
            current = controller->state().workspaceName;
        }
    } else if (auto* delegate = qobject_cast<AppDelegate*>(ApplicationDelegate::current())) {
        workspaces = &delegate->browserServices().workspaces();
    }
    // Without a store the menu stays empty.
    if (!workspaces)
        return;
    const Choice choice {window, window != nullptr};

    // Saving takes a browser window's tabs: without one there is nothing to save.
    QAction* save = item(menu, tr("Save Workspace…"), "rectangle.stack.badge.plus", choice,
                         [workspaces](QWidget* from) {
                             if (from)
                                 workspaces->saveCurrent(from);
                         });
    save->setEnabled(controller != nullptr);

    if (current) {
        // The window may remember a workspace that has been renamed or deleted since; then no
        // Update item appears.
        if (const std::optional<Workspace> found = workspaces->named(*current)) {
            item(menu, tr("Update “%1”").arg(titleOf(found->name)), "arrow.triangle.2.circlepath", choice,
                 [workspaces, name = found->name](QWidget* from) {
                     if (from)
                         workspaces->update(name, from);
                 });
        }
    }

    const std::vector<Workspace> all = workspaces->all();
    if (all.empty())
        return;
    menu.addSeparator();
    for (const Workspace& workspace : all) {
        // Two panes win over the tab count, so a dual-pane workspace with one tab still gets the
        // split image. Otherwise fewer than two tabs give the single window and two or more the
        // stack.
        const char* image = workspace.isDualPane() ? "rectangle.split.2x1"
                          : workspace.tabs.size() < 2 ? "macwindow"
                                                       : "rectangle.stack";
        QAction* open = item(menu, titleOf(workspace.name), image, choice, [workspaces, name = workspace.name](QWidget* from) {
            // Looked up again by name so that the workspace opens as it is saved now, not as it
            // was when the menu was built; a name no longer found opens nothing.
            if (const std::optional<Workspace> found = workspaces->named(name))
                workspaces->open(*found, from);
        });
        open->setToolTip(plainToolTip(workspaces->help(workspace)));
        open->setCheckable(true);
        // The comparison uses the unescaped name, as `current` holds it.
        open->setChecked(current && *current == workspace.name);
    }
    menu.addSeparator();
    QMenu* rename = menu.addMenu(symbol("pencil"), tr("Rename Workspace"));
    QMenu* remove = menu.addMenu(symbol("trash"), tr("Delete Workspace"));
    // A second pass over the same list gives both submenus the order of the items above.
    for (const Workspace& workspace : all) {
        item(*rename, titleOf(workspace.name), nullptr, choice, [workspaces, name = workspace.name](QWidget* from) {
            workspaces->askToRename(name, from);
        });
        item(*remove, titleOf(workspace.name), nullptr, choice, [workspaces, name = workspace.name](QWidget* from) {
            workspaces->confirmDelete(name, from);
        });
    }
}

} // namespace vf::WorkspaceMenu
