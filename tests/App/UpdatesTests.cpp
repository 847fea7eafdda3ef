/*
 * Drives the updates settings section by clicking its widgets and then reading a fake controller,
 * and covers the program's shared Updates object, which has no controller. Changes run from the
 * section through Updates into the controller, so the fake's plain fields show what arrived.
 * Updates takes ownership of the fake, so a test that inspects it keeps a reference from before
 * the move and uses it only while Updates lives. The last test opens a window and expects the menu
 * item to be disabled as well.
 */
#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "Settings/Updates.h"
#include "Settings/UpdatesSection.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include "NativeParts.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vf {
namespace {

// A self-update framework as the section sees it; it records what it is told.
struct FakeController final : UpdateController {
    // All switches start on, so the first click on a toggle turns something off. A test that wants
    // another start sets the field before building the section.
    bool checks = true;
    bool downloads = true;
    bool canCheck = true;
    int checksAsked = 0;

    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool on) override { checks = on; }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { downloads = on; }
    bool canCheckForUpdates() const override { return canCheck; }
    // The argument is ignored; only the number of requests is kept.
    void checkForUpdates(QObject*) override { ++checksAsked; }
};

// With a null controller the section builds its explanatory label and none of the updater's
// widgets, whose accessors then return null.
TEST(Updates, ThisCopyDoesNotUpdateItself)
{
    EXPECT_EQ(Updates::shared().controller(), nullptr);
    EXPECT_EQ(&Updates::shared(), &Updates::shared());
    EXPECT_FALSE(Updates::shared().canCheckForUpdates());
    // There is no result to compare: the call passes by returning without a controller to forward
    // to.
    Updates::shared().checkForUpdates(nullptr);

    UpdatesSection section(Updates::shared());
    ASSERT_NE(section.unavailableLabel(), nullptr);
    EXPECT_EQ(section.unavailableLabel()->text(), QStringLiteral("Updates are checked in copies of VellFiles installed from a release."));
    EXPECT_EQ(section.checksToggle(), nullptr);
    EXPECT_EQ(section.downloadsToggle(), nullptr);
    EXPECT_EQ(section.versionLabel(), nullptr);
    EXPECT_EQ(section.checkNowButton(), nullptr);
    // Null accessors alone would not rule out a widget that was built but not exposed, so the
    // children are searched too.
    EXPECT_TRUE(section.findChildren<QCheckBox*>().isEmpty());
    EXPECT_TRUE(section.findChildren<QPushButton*>().isEmpty());
}

TEST(Updates, TheSectionDrivesAnUpdater)
{
    // Moving the unique_ptr leaves the object where it is, so the reference stays valid until
    // updates is destroyed.
    auto owned = std::make_unique<FakeController>();
    FakeController& fake = *owned;
    Updates updates(std::move(owned));
    UpdatesSection section(updates);
    EXPECT_EQ(section.unavailableLabel(), nullptr);
    ASSERT_NE(section.checksToggle(), nullptr);
    EXPECT_EQ(section.checksToggle()->text(), QStringLiteral("Check for updates automatically"));
    EXPECT_EQ(section.downloadsToggle()->text(), QStringLiteral("Download and install updates automatically"));
    EXPECT_TRUE(section.checksToggle()->isChecked());
    EXPECT_TRUE(section.downloadsToggle()->isChecked());
    EXPECT_TRUE(section.downloadsToggle()->isEnabled());

    // Automatic checks off: the download toggle greys out and keeps its value, and the updater's
    // download setting is left alone.
    section.checksToggle()->click();
    EXPECT_FALSE(fake.checks);
    EXPECT_FALSE(section.checks());
    EXPECT_FALSE(section.downloadsToggle()->isEnabled());
    EXPECT_TRUE(section.downloadsToggle()->isChecked());
    EXPECT_TRUE(fake.downloads);
    // Checks go back on first because click() does nothing on a disabled button, and the download
    // toggle would otherwise keep its value.
    section.checksToggle()->click();
    section.downloadsToggle()->click();
    EXPECT_TRUE(fake.checks);
    EXPECT_FALSE(fake.downloads);
    EXPECT_FALSE(section.downloads());

    section.checkNowButton()->click();
    EXPECT_EQ(fake.checksAsked, 1);
}

TEST(Updates, TheSectionReadsTheUpdaterWhenBuilt)
{
    auto owned = std::make_unique<FakeController>();
    FakeController& fake = *owned;
    fake.checks = false;
    fake.canCheck = false;
    Updates updates(std::move(owned));
    UpdatesSection busy(updates);
    EXPECT_FALSE(busy.checksToggle()->isChecked());
    EXPECT_FALSE(busy.downloadsToggle()->isEnabled());
    EXPECT_FALSE(busy.checkNowButton()->isEnabled());
    EXPECT_FALSE(updates.canCheckForUpdates());
    // The section called busy is already built, so a second one is made to see the new value.
    // Updates itself answers false before and true after, so it asks the controller anew.
    fake.canCheck = true;
    EXPECT_TRUE(UpdatesSection(updates).checkNowButton()->isEnabled());
    EXPECT_TRUE(updates.canCheckForUpdates());
}

TEST(Updates, TheVersionRowNamesTheProgramsVersion)
{
    Updates updates(std::make_unique<FakeController>());
    // The version is global to the process, so it is put back at the end; EXPECT rather than
    // ASSERT lets a failed comparison still reach that line.
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));
    EXPECT_EQ(UpdatesSection(updates).versionLabel()->text(), QStringLiteral("Version 0.1"));
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(UpdatesSection(updates).versionLabel()->text(), QStringLiteral("Version ?"));
    QCoreApplication::setApplicationVersion(version);
}

class UpdatesMenu : public test::ProgramFixture {};

TEST_F(UpdatesMenu, CheckForUpdatesIsDisabled)
{
    BrowserWindowController& controller = delegate->openWindow(a);
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller.page().group()); }));
    QMenu* app = nullptr;
    // Qt marks mnemonics with an ampersand in the text, so it is removed before comparing:
    // "&VellFiles" matches too.
    for (QAction* top : controller.page().group()->menuBar()->actions()) {
        if (top->menu() && top->text().remove(QLatin1Char('&')) == QStringLiteral("VellFiles"))
            app = top->menu();
    }
    ASSERT_NE(app, nullptr);
    QAction* check = nullptr;
    for (QAction* item : app->actions()) {
        if (item->text() == QStringLiteral("Check for Updates…"))
            check = item;
    }
    ASSERT_NE(check, nullptr);
    const test::OpenedMenu opened(*app, controller.page().group());
    EXPECT_FALSE(check->isEnabled());
    // Being disabled is more than a look: performing the item directly must report that nothing
    // was done.
    EXPECT_FALSE(MainMenu::perform(*check, controller.page().group()));
}

} // namespace
} // namespace vf
