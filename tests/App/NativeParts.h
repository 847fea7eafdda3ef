#pragma once

#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "App/NativeBrowserWindows.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Platform/ApplicationDelegate.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/KeptPrefs.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vf::test {

// A service container's parts with the program's own window functions and its services.
inline BrowserServices::Parts nativeParts()
{
    BrowserServices::Parts parts;
    parts.windows = nativeBrowserWindows();
    return assembled(std::move(parts));
}

// Whether the top-level window of `window` is the active one.
inline bool isActive(QWidget* window)
{
    return window && QApplication::activeWindow() == window->window();
}

// The window's menu of that title (without its mnemonic mark); none when there is no such menu.
inline QMenu* menuNamed(const BrowserWindowController& window, const QString& title)
{
    for (QAction* item : window.page().group()->menuBar()->actions()) {
        if (item->menu() && item->text().remove(QLatin1Char('&')) == title)
            return item->menu();
    }
    return nullptr;
}

// The menu's item of that text; none when there is no such item.
inline QAction* menuItem(const QMenu& menu, const QString& text)
{
    for (QAction* candidate : menu.actions()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// The titles of the menu's items, separators left out.
inline QStringList menuTitles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* item : menu.actions()) {
        if (!item->isSeparator())
            titles << item->text();
    }
    return titles;
}

// A menu of the program validated for `window` as its opening does, and left as its closing
// does when the scope ends: every item enabled again. The menus are the process's, and an item
// left disabled would refuse its key in the windows of every later test.
class OpenedMenu {
public:
    OpenedMenu(QMenu& menu, QWidget* window) : m_menu(&menu) { MainMenu::validate(menu, window); }
    ~OpenedMenu()
    {
        if (m_menu)
            Q_EMIT m_menu->aboutToHide();
    }
    OpenedMenu(const OpenedMenu&) = delete;
    OpenedMenu& operator=(const OpenedMenu&) = delete;

private:
    QPointer<QMenu> m_menu;
};

// Right-clicks the row of `url` in the pane's list and answers the menu that opened.
inline QMenu* rightClick(BrowserViewController& pane, const URL& url)
{
    const auto node = pane.listing().node(url);
    if (!node)
        return nullptr;
    FileOutlineView* list = pane.outline();
    const QPoint at = list->visualRect(pane.model().indexOf(node.get(), 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The program's application delegate over a container with the program's window functions,
// and folders A and B to open.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = URL::fileURL(tree.folder("A"), true);
        b = URL::fileURL(tree.folder("B"), true);
        delegate = std::make_unique<AppDelegate>(services);
        ApplicationDelegate::set(delegate.get());
    }

    void TearDown() override
    {
        delegate.reset();
        spin(std::chrono::milliseconds(20));
    }

    TempTree tree;
    URL a, b;
    BrowserServices services {nativeParts()};
    // The store is the process's; a test's settings end with it.
    KeptPrefs keptPrefs {services.preferences()};
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace vf::test
