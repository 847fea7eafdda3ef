// Finding things in a real window through its keys: Ctrl+K's command palette and Ctrl+F's
// search field, pressed as the window system delivers them.
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListingModel.h"
#include "NativeParts.h"
#include "Prefs/Prefs.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/CommandPalette.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vf {
namespace {

using test::isActive;
using test::waitUntil;

class FindingThingsTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        tree.file("A/readme.txt", "r");
        tree.file("A/report.txt", "r");
        tree.file("A/zeta.txt", "z");
        tree.file("A/.dot", "d");
        services.preferences().setShowHidden(false);
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(waitUntil([&] { return isActive(controller->group()); }));
        ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded && browser().model().rowCount() == 3; }));
    }

    BrowserViewController& browser() const { return controller->pane().browser(); }
    void press(const QKeySequence& keys) const { QTest::keySequence(controller->group()->windowHandle(), keys); }
    void type(const QString& text) const
    {
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    // Under Xvfb a picture of the window goes where VF_SCREENSHOTS says.
    void screenshot(const char* name) const
    {
        const char* folder = std::getenv("VF_SCREENSHOTS");
        if (folder && QGuiApplication::platformName() != QLatin1String("offscreen"))
            controller->group()->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
    }

    BrowserWindowController* controller = nullptr;
};

TEST_F(FindingThingsTest, CtrlKTypedHidAndReturnShowHiddenFilesAndCtrlKTwiceCloses)
{
    // With the sidebar shown, "Hide Sidebar" ranks first for "hid": a title that starts with the text.
    if (!controller->split().isSidebarCollapsed())
        controller->split().toggleSidebar();
    CommandPalette& palette = controller->palette().commandPalette();
    press(QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(waitUntil([&] { return palette.isVisible() && palette.field()->hasFocus(); }));
    type("col");
    screenshot("palette-col.png");
    ASSERT_GT(palette.list()->count(), 0);
    palette.field()->clear();
    type("hid");
    ASSERT_GT(palette.list()->count(), 0);
    EXPECT_TRUE(palette.list()->item(0)->text().startsWith("Show Hidden Files")) << palette.list()->item(0)->text().toStdString();
    QTest::keyClick(palette.field(), Qt::Key_Return);
    EXPECT_FALSE(palette.isVisible());
    EXPECT_TRUE(services.preferences().showHidden());
    EXPECT_TRUE(waitUntil([&] { return browser().model().rowCount() == 4; })) << "the hidden file shows";

    press(QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(waitUntil([&] { return palette.isVisible(); }));
    press(QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_TRUE(waitUntil([&] { return !palette.isVisible(); })) << "Ctrl+K again closes the palette";
}

TEST_F(FindingThingsTest, CtrlFTypingFiltersTheFolderAndEscapeReturnsToIt)
{
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    QLineEdit* field = controller->search().field();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    type("re");
    ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 2; }));
    screenshot("search-filter.png");
    EXPECT_EQ(browser().filterPill()->queryLabel()->text(), "re");
    EXPECT_EQ(controller->pane().destination(), Destination::folder(a));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return browser().model().rowCount() == 3; }));
    EXPECT_TRUE(field->text().isEmpty());
}

} // namespace
} // namespace vf
