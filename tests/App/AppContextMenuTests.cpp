/*
 * Runs one right click through a complete browser window: the file's menu, its Open With submenu,
 * the launch of the chosen application, and then the menu of the empty background. Environment
 * variables point the desktop lookup at a temporary tree, so the applications, the default and the
 * order they appear in are fixed by the test. The started application is a shell script that logs
 * its arguments, and the file's name is written so that a shell reading it would leave a trace on
 * disk.
 */
#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "History/OperationLog.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/SystemMimeTypes.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>


#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The whole window: a right click on a file shows the menu the facts make, validated for the
// pane, and Open With starts the chosen application with the file as one argument of its own.
TEST(AppContextMenu, ARightClickedFileOpensWithTheChosenApplicationNoShellBetween)
{
    test::TempTree tree;
    // Wraps each argument in brackets and ends the line once all are written, so the log shows
    // where one argument stops and the next begins. The log goes to the directory the script is
    // started in, which is the Path of its desktop entry.
    const std::string recorder = tree.file("bin/recorder", "#!/bin/sh\n"
                                                           "out=\"$(pwd)/argv.log\"\n"
                                                           "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$out\"; done\n"
                                                           "printf '\\n' >> \"$out\"\n");
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
    const std::string work = tree.folder("work");
    // %F stands for the chosen files, each as an argument of its own, and Path sets the working
    // directory, so the log appears in work.
    tree.file("data/applications/recorder.desktop", "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" + recorder
                                                        + "\" --open %F\nPath=" + work + "\nMimeType=text/plain;\n");
    tree.file("system/applications/other.desktop",
              "[Desktop Entry]\nType=Application\nName=Other Editor\nExec=other %f\nMimeType=text/plain;\n");
    // Makes Recorder the default for plain text, which puts it first in the submenu with
    // "(default)" after its name.
    tree.file("config/mimeapps.list", "[Default Applications]\ntext/plain=recorder.desktop\n");
    test::ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
    // The MIME database is needed to recognise the file as text/plain, so lasting system MIME data
    // stays on the list behind the test's own folder.
    test::ScopedVariable dirs("XDG_DATA_DIRS", tree.path("system") + ":" + test::lastingSystemMimeData());
    test::ScopedVariable config("XDG_CONFIG_HOME", tree.path("config"));
    // No mimeapps.list is made under "etc", so system-wide defaults do not mix in. With no current
    // desktop named below, desktop-specific defaults do not apply either.
    test::ScopedVariable configDirs("XDG_CONFIG_DIRS", tree.path("etc"));
    test::ScopedVariable desktop("XDG_CURRENT_DESKTOP", std::nullopt);

    // A legal file name that a shell would expand and split: the substitution would create
    // "pwned", and the semicolon would start a second command.
    const std::string dangerous = tree.file("folder/$(touch pwned) a; rm x.txt", "some text\n");
    const std::string doomed = tree.file("folder/x", "keep me");
    tree.file("folder/report.pdf", "%PDF-1.4\n");
    tree.folder("folder/Photos");
    BrowserServices::Parts parts;
    parts.contextMenus = BrowserContextMenu::forPanes();
    BrowserServices services(test::assembled(std::move(parts)));
    auto delegate = std::make_unique<AppDelegate>(services);
    BrowserWindowController& window = delegate->openWindow(URL::fileURL(tree.path("folder"), true));
    window.window()->resize(760, 420);
    window.window()->show();
    BrowserViewController& pane = window.pane().browser();
    // Four entries were made in the folder: the two text files, the PDF and Photos.
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 4; }));

    const URL file = URL::fileURL(dangerous);
    QMenu* menu = test::rightClick(pane, file);
    ASSERT_NE(menu, nullptr);
    // The right click itself selects the file; nothing was selected before it.
    EXPECT_EQ(pane.selectedURLs(), std::vector<URL> {file});
    for (const char* title :
         {"Open", "Rename", "Move to Trash", "Quick Look", "Get Info", "Compress “$(touch pwned) a; rm x.txt”", "Add to Shelf"}) {
        QAction* item = test::menuItem(*menu, QString::fromUtf8(title));
        ASSERT_NE(item, nullptr) << title;
        EXPECT_TRUE(item->isEnabled()) << title;
    }
    // Commands whose subsystems are not built are there and off.
    for (const char* title : {"Share…"}) {
        QAction* item = test::menuItem(*menu, QString::fromUtf8(title));
        ASSERT_NE(item, nullptr) << title;
        EXPECT_FALSE(item->isEnabled()) << title;
    }
    QAction* openWith = test::menuItem(*menu, QStringLiteral("Open With"));
    ASSERT_TRUE(openWith && openWith->menu());
    QMenu* applications = openWith->menu();
    Q_EMIT applications->aboutToShow();
    // The applications arrive some time after aboutToShow, so the default's entry is waited for
    // before the actions are counted.
    ASSERT_TRUE(test::waitUntil([&] { return test::menuItem(*applications, QStringLiteral("Recorder (default)")); }));
    EXPECT_EQ(applications->actions().size(), 2);
    EXPECT_EQ(applications->actions().back()->text(), "Other Editor");

    // Taken when VF_SCREENSHOT names a file to write. Popups are windows of their own and are
    // missing from the window's grab, so both menus are painted onto it afterwards.
    if (const QByteArray path = qgetenv("VF_SCREENSHOT"); !path.isEmpty()) {
        // The window with the menu and its open submenu where they stand on the screen.
        applications->popup(menu->geometry().topRight() + QPoint(-4, menu->actionGeometry(openWith).top()));
        ASSERT_TRUE(test::waitUntil([&] { return applications->isVisible(); }));
        ASSERT_TRUE(test::drainQueued());
        QImage shot = window.window()->grab().toImage();
        QPainter painter(&shot);
        const QPoint origin = window.window()->mapToGlobal(QPoint(0, 0));
        // Menu positions are in screen coordinates; subtracting the window's origin gives the
        // place in the picture. With the origin at (100, 80), a menu at (150, 130) is drawn at
        // (50, 50).
        painter.drawPixmap(menu->pos() - origin, menu->grab());
        painter.drawPixmap(applications->pos() - origin, applications->grab());
        painter.end();
        shot.save(QString::fromLocal8Bit(path));
    }

    // A QPointer turns null when its object is deleted, so the deletion can be observed without
    // touching a dead menu.
    QPointer<QMenu> shownMenu(menu);
    QPointer<QMenu> submenu(applications);
    test::menuItem(*applications, QStringLiteral("Recorder (default)"))->trigger();
    menu->close();
    // The menu, its Open With submenu with it, goes once closed.
    EXPECT_TRUE(test::waitUntil([&] { return shownMenu.isNull() && submenu.isNull(); }));
    const std::string log = work + "/argv.log";
    // The script appends piece by piece, so the file may exist with "[--open]" alone; the closing
    // newline marks the end of the run.
    ASSERT_TRUE(test::waitUntil([&] { return test::contentsOf(log).ends_with("\n"); }));
    // One pair of brackets around the whole name shows it came as a single argument. Split at its
    // spaces it would have read "[$(touch][pwned)]" and so on.
    EXPECT_EQ(test::contentsOf(log), "[--open][" + dangerous + "]\n");
    EXPECT_TRUE(test::exists(doomed));
    // The substitution names a relative path, so its trace is looked for both in the application's
    // working directory and in the file's own folder.
    EXPECT_FALSE(test::exists(work + "/pwned"));
    EXPECT_FALSE(test::exists(tree.path("folder/pwned")));

    // The background: nothing selected, the folder's own items.
    const QPoint below(10, pane.outline()->viewport()->height() - 5);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, below, pane.outline()->viewport()->mapToGlobal(below));
    QApplication::sendEvent(pane.outline()->viewport(), &empty);
    auto* background = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(pane.selectedURLs().empty());
    ASSERT_NE(test::menuItem(*background, QStringLiteral("New Folder")), nullptr);
    EXPECT_TRUE(test::menuItem(*background, QStringLiteral("New Folder"))->isEnabled());
    // For the background Open is left out altogether, not shown disabled.
    EXPECT_EQ(test::menuItem(*background, QStringLiteral("Open")), nullptr);
    background->close();

    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    // Log writes may still be going on after the window is gone; they are finished before the test
    // ends.
    OperationLog::waitForWrites();
}

} // namespace
} // namespace vf
