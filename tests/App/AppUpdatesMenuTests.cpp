#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
#include "AppUpdatesView/AppUpdatesController.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "History/OperationLog.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The whole window: of the items a user selects, the context menu offers the update check for
// the desktop entries that are applications and the AppImages, and counts them when the
// selection holds other things too.
TEST(AppUpdatesMenu, TheContextMenuOffersTheCheckForSelectedApplications)
{
    test::TempTree tree;
    tree.file("apps/demo.desktop", "[Desktop Entry]\nType=Application\nName=Demo\nExec=demo %F\n");
    tree.file("apps/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n");
    tree.file("apps/site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com/\n");
    tree.file("apps/notes.txt", "not an application\n");
    const std::string image = tree.path("apps/Demo.AppImage");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), QString::fromStdString(image)));
    {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8);
        file.write("AI\x02", 3);
    }
    // Named like one, but not marked as one.
    tree.file("apps/Fake.AppImage", "#!/bin/sh\n");

    BrowserServices::Parts parts;
    parts.contextMenus = BrowserContextMenu::forPanes();
    BrowserServices services(test::assembled(std::move(parts)));
    auto delegate = std::make_unique<AppDelegate>(services);
    BrowserWindowController& window = delegate->openWindow(URL::fileURL(tree.path("apps"), true));
    window.window()->resize(760, 420);
    window.window()->show();
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 6; }));

    FileOutlineView* list = pane.outline();
    const auto rowOf = [&](const char* name) {
        const auto node = pane.listing().node(URL::fileURL(tree.path(std::string("apps/") + name)));
        EXPECT_TRUE(node) << name;
        return list->visualRect(pane.model().indexOf(node.get(), 0)).center();
    };
    // Clicks the first name, Ctrl-clicks the others, right-clicks the last; the item's title,
    // or nothing when the menu has no such item.
    const auto titleFor = [&](std::vector<const char*> names) -> std::optional<QString> {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowOf(names.front()));
        for (std::size_t i = 1; i < names.size(); ++i)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowOf(names[i]));
        EXPECT_EQ(pane.selectedURLs().size(), names.size());
        QMenu* menu = test::rightClick(pane, URL::fileURL(tree.path(std::string("apps/") + names.back())));
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return std::nullopt;
        std::optional<QString> title;
        for (QAction* item : menu->actions())
            if (item->text().contains(QStringLiteral("for Updates"))) {
                EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
                title = item->text();
            }
        menu->close();
        return title;
    };
    EXPECT_EQ(titleFor({"demo.desktop", "viewer.desktop"}), QString::fromUtf8("Check for Updates…"));
    EXPECT_EQ(titleFor({"Demo.AppImage"}), QString::fromUtf8("Check for Updates…"));
    EXPECT_EQ(titleFor({"demo.desktop", "notes.txt", "Demo.AppImage", "site.desktop"}),
              QString::fromUtf8("Check 2 Apps for Updates…"));
    EXPECT_EQ(titleFor({"demo.desktop", "notes.txt"}), QString::fromUtf8("Check 1 App for Updates…"));
    EXPECT_EQ(titleFor({"site.desktop", "notes.txt", "Fake.AppImage"}), std::nullopt);

    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    OperationLog::waitForWrites();
}

// The whole window: the context menu's Check for Updates opens the App Updates sheet on the
// window, a row per selected application; the applications nothing updates
// say so, and an AppImage's Open shows it in the pane rather than running it.
TEST(AppUpdatesMenu, CheckForUpdatesOpensTheSheetOnTheWindow)
{
    test::TempTree tree;
    tree.file("apps/demo.desktop", "[Desktop Entry]\nType=Application\nName=Demo Player\nExec=demo %F\n");
    tree.file("apps/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n");
    tree.file("apps/notes.txt", "not an application\n");
    const std::string image = tree.path("apps/Demo.AppImage");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), QString::fromStdString(image)));
    {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8);
        file.write("AI\x02", 3);
    }

    BrowserServices::Parts parts;
    parts.contextMenus = BrowserContextMenu::forPanes();
    BrowserServices services(test::assembled(std::move(parts)));
    auto delegate = std::make_unique<AppDelegate>(services);
    BrowserWindowController& window = delegate->openWindow(URL::fileURL(tree.path("apps"), true));
    window.window()->resize(900, 600);
    window.window()->show();
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 4; }));

    FileOutlineView* list = pane.outline();
    const auto rowOf = [&](const char* name) {
        const auto node = pane.listing().node(URL::fileURL(tree.path(std::string("apps/") + name)));
        EXPECT_TRUE(node) << name;
        return list->visualRect(pane.model().indexOf(node.get(), 0)).center();
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowOf("viewer.desktop"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowOf("notes.txt"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowOf("Demo.AppImage"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowOf("demo.desktop"));
    QMenu* menu = test::rightClick(pane, URL::fileURL(tree.path("apps/demo.desktop")));
    ASSERT_NE(menu, nullptr);
    QAction* check = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == QString::fromUtf8("Check 3 Apps for Updates…"))
            check = item;
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(check->isEnabled());
    check->trigger();
    menu->close();

    AppUpdatesController* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = list->window()->findChild<AppUpdatesController*>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), AppUpdatesController::sheetWidth);
    EXPECT_EQ(sheet->list()->height(), 170);
    ASSERT_EQ(sheet->rows().size(), 3u);
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(sheet->results().begin(), sheet->results().end(), [](const auto& r) { return r.has_value(); });
    }));
    const QString cannotTell = QString::fromUtf8("VellFiles can’t tell how it’s updated.");
    // In the pane's order of the selected items.
    const std::vector<QString> names {QStringLiteral("Demo"), QStringLiteral("Demo Player"), QStringLiteral("Viewer")};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(sheet->rows()[i]->nameLabel()->text(), names[i]);
        EXPECT_EQ(sheet->rows()[i]->status()->text(), cannotTell);
        EXPECT_EQ(sheet->rows()[i]->accessibleName(), names[i] + QStringLiteral(", ") + cannotTell);
    }
    // None of them could be checked: no summary.
    EXPECT_FALSE(sheet->summary()->isVisible());

    // While the sheet is open the window takes no other.
    pane.performCommand(CommandItem("checkAppsForUpdates:"));
    EXPECT_EQ(list->window()->findChildren<AppUpdatesController*>().size(), 1u);

    QPointer<AppUpdatesController> shown(sheet);
    QPushButton* open = sheet->rows()[0]->action();
    ASSERT_EQ(open->text(), QStringLiteral("Open"));
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !shown; }));
    ASSERT_TRUE(test::waitUntil([&] { return pane.selectedURLs() == std::vector<URL> {URL::fileURL(image)}; }));

    // Escape closes a sheet opened again.
    pane.performCommand(CommandItem("checkAppsForUpdates:"));
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = list->window()->findChild<AppUpdatesController*>();
        return sheet && sheet->isVisible() && QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget());
    }));
    shown = sheet;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !shown; }));

    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    OperationLog::waitForWrites();
}

} // namespace
} // namespace vf
