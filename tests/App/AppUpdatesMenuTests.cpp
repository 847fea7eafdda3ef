#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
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

#include <QFile>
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
                // Until the sheet that shows the answers is there.
                EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
                title = item->text();
            }
        menu->close();
        return title;
    };
    EXPECT_EQ(titleFor({"demo.desktop", "viewer.desktop"}), QString::fromUtf8("Check for Updates…"));
    EXPECT_EQ(titleFor({"Demo.AppImage"}), QString::fromUtf8("Check for Updates…"));
    EXPECT_EQ(titleFor({"demo.desktop", "notes.txt", "Demo.AppImage", "site.desktop"}),
              QString::fromUtf8("Check 2 Apps for Updates…"));
    EXPECT_EQ(titleFor({"site.desktop", "notes.txt", "Fake.AppImage"}), std::nullopt);

    delegate.reset();
    test::spin(20ms);
    OperationLog::waitForWrites();
}

} // namespace
} // namespace vf
