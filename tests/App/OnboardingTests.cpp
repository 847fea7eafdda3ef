#include "App/AccessPage.h"
#include "App/AppDelegate.h"
#include "App/FeatureListPage.h"
#include "App/MainMenu.h"
#include "App/OnboardingSheetController.h"
#include "App/OnboardingView.h"
#include "App/PageDots.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "Commands/ShortcutStore.h"
#include "Commands/VellFilesCommand.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using Page = OnboardingModel::Page;

UserDefaults& defaults()
{
    return Prefs::shared().defaults();
}

bool shownFlag()
{
    return defaults().boolForKey(QLatin1String(OnboardingSheetController::shownKey));
}

// A probe whose answer the test turns; counts the refreshes.
struct Probe {
    std::shared_ptr<bool> granted = std::make_shared<bool>(false);
    OnboardingSheetController::AccessProbe probe() const
    {
        return {[granted = granted] { return *granted; }, [] {}};
    }
};

QStringList labelTexts(QWidget* widget)
{
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

QString chipOf(QWidget* page, const QString& symbol)
{
    QWidget* row = page->findChild<QWidget*>(QStringLiteral("feature:") + symbol);
    if (!row)
        return QStringLiteral("<no row>");
    const QLabel* chip = row->findChild<QLabel*>(QStringLiteral("shortcutChip"));
    return chip ? chip->text() : QString();
}

class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults().remove(QLatin1String(OnboardingSheetController::shownKey));
        Prefs& prefs = test::processServices().preferences();
        prefs.setNewWindowLocation(NewWindowLocation::lastVisited);
        prefs.setLastLocation(URL::fileURL(tree.folder("last"), true));
        delegate = std::make_unique<AppDelegate>(test::processServices());
    }

    void TearDown() override
    {
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(20ms);
        defaults().remove(QLatin1String(OnboardingSheetController::shownKey));
    }

    test::TempTree tree;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(OnboardingTest, FirstLaunchShowsTheSheetOnTheFrontWindowAndStartUsingEndsIt)
{
    delegate->didFinishLaunching();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->welcome() && delegate->welcome()->isShown(); }));
    ASSERT_EQ(delegate->windowControllers().size(), 1u);
    BrowserWindowController* window = delegate->windowControllers().front();
    OnboardingSheetController& sheet = *delegate->welcome();
    EXPECT_EQ(sheet.parent, window->window());
    EXPECT_EQ(sheet.panel()->parentWidget(), window->page().group()) << "shown as the window's sheet";
    EXPECT_TRUE(SheetPresenter::hasAttachedSheet(window->page().group()));
    EXPECT_EQ(sheet.panel()->size(), OnboardingSheetController::panelSize);

    // On Linux access is on from the start: the access page offers only "Start Using VellFiles".
    OnboardingView& view = *sheet.view();
    view.rightButton()->click();   // Get Started
    EXPECT_EQ(sheet.model().page(), Page::features);
    sheet.model().go(Page::access);
    EXPECT_TRUE(view.leftButton()->isHidden());
    EXPECT_EQ(view.rightButton()->text(), QStringLiteral("Start Using VellFiles"));
    EXPECT_TRUE(labelTexts(view.currentPage()).contains(QStringLiteral("✓ Every folder your account may read is open. You’re all set.")));
    for (const QString& shown : labelTexts(view.currentPage()))
        EXPECT_FALSE(shown.contains(QStringLiteral("Full Disk Access"))) << "Linux has no such switch";
    bool finished = false;
    sheet.onFinished = [&finished] { finished = true; };
    QTest::keyClick(sheet.panel(), Qt::Key_Escape);
    EXPECT_TRUE(sheet.isShown()) << "Escape on the granted access page does nothing";
    EXPECT_FALSE(shownFlag());
    view.rightButton()->click();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(sheet.isShown());
    EXPECT_TRUE(shownFlag());

    // Finished: not shown again when due, but Help ▸ Welcome shows it.
    delegate->presentWelcome(false);
    EXPECT_FALSE(delegate->welcome()->isShown());
    delegate->showWelcome();
    ASSERT_TRUE(delegate->welcome()->isShown());
    OnboardingSheetController* again = delegate->welcome();
    delegate->showWelcome();
    EXPECT_EQ(delegate->welcome(), again) << "nothing happens while the sheet is up";
}

TEST_F(OnboardingTest, WithoutAccessEscapeMovesBetweenPagesAndEndsLikeNotNow)
{
    struct Case {
        const char* how;
        bool escape;
    };
    for (const Case c : {Case {"Not Now", false}, Case {"Escape", true}}) {
        SCOPED_TRACE(c.how);
        defaults().remove(QLatin1String(OnboardingSheetController::shownKey));
        Probe probe;
        OnboardingSheetController sheet(probe.probe());
        QWidget host;
        host.show();
        sheet.present(&host);
        OnboardingView& view = *sheet.view();
        ASSERT_FALSE(sheet.model().granted());
        QTest::keyClick(sheet.panel(), Qt::Key_Escape);   // Skip
        EXPECT_EQ(sheet.model().page(), Page::access);
        EXPECT_EQ(view.leftButton()->text(), QStringLiteral("Not Now"));
        EXPECT_EQ(view.rightButton()->text(), QStringLiteral("Open Privacy Settings"));
        EXPECT_TRUE(labelTexts(view.currentPage()).contains(AccessPage::caption(false)));
        view.rightButton()->click();   // no settings page here: the sheet stays
        EXPECT_TRUE(sheet.isShown());
        EXPECT_FALSE(shownFlag());
        if (c.escape)
            QTest::keyClick(sheet.panel(), Qt::Key_Escape);
        else
            view.leftButton()->click();
        EXPECT_FALSE(sheet.isShown());
        EXPECT_FALSE(sheet.timerRunning());
        EXPECT_TRUE(shownFlag());
    }

    // Escape on the features and privacy pages goes back one page; the dots always number four.
    OnboardingSheetController sheet(Probe().probe());
    sheet.model().go(Page::privacy);
    QTest::keyClick(sheet.panel(), Qt::Key_Escape);
    EXPECT_EQ(sheet.model().page(), Page::features);
    EXPECT_FALSE(sheet.model().forward());
    QTest::keyClick(sheet.panel(), Qt::Key_Escape);
    EXPECT_EQ(sheet.model().page(), Page::welcome);
    EXPECT_EQ(sheet.view()->dots()->current(), Page::welcome);
    EXPECT_EQ(OnboardingModel::allPages.size(), 4u);
    EXPECT_FALSE(OnboardingModel::previous(Page::welcome));
    EXPECT_FALSE(OnboardingModel::next(Page::access));

    // A close asked from outside (the window manager, the application quitting) is not refused:
    // it ends the sheet and stores nothing.
    defaults().remove(QLatin1String(OnboardingSheetController::shownKey));
    OnboardingSheetController closing(Probe().probe());
    QWidget host;
    host.show();
    closing.present(&host);
    ASSERT_TRUE(closing.isShown());
    EXPECT_TRUE(closing.panel()->close());
    EXPECT_FALSE(closing.isShown());
    EXPECT_FALSE(closing.timerRunning());
    EXPECT_FALSE(shownFlag());
}

TEST_F(OnboardingTest, AccessSwitchedOnDuringAPollRunsOnGrantedOnce)
{
    Probe probe;
    OnboardingSheetController sheet(probe.probe());
    int granted = 0;
    sheet.onGranted = [&granted] { ++granted; };
    QWidget host;
    host.show();
    sheet.present(&host);
    sheet.model().go(Page::access);
    ASSERT_TRUE(sheet.timerRunning());
    *probe.granted = true;
    ASSERT_TRUE(test::waitUntil([&] { return sheet.model().granted(); }));
    EXPECT_EQ(granted, 1);
    EXPECT_TRUE(sheet.view()->leftButton()->isHidden());
    EXPECT_TRUE(labelTexts(sheet.view()->currentPage()).contains(AccessPage::caption(true)));
    // Later polls find nothing new: past the next one.
    ASSERT_TRUE(test::waitPastTimers(1s));
    EXPECT_EQ(granted, 1);
    EXPECT_TRUE(sheet.isShown()) << "the sheet stays until the user ends it";

    // Access already on when presented: no onGranted.
    OnboardingSheetController on(Probe {std::make_shared<bool>(true)}.probe());
    int onGranted = 0;
    on.onGranted = [&onGranted] { ++onGranted; };
    on.present(&host);
    ASSERT_TRUE(test::waitPastTimers(1s));
    EXPECT_TRUE(on.model().granted());
    EXPECT_EQ(onGranted, 0);
}

TEST_F(OnboardingTest, ChipsShowTheShortcutsInEffectWhenThePageIsBuilt)
{
    const VellFilesCommand& dual = VellFilesCommand::toggleDualPane();
    const VellFilesCommand& palette = VellFilesCommand::showCommandPalette();
    // The program's own menu: the shared store installed over a menu of the test's own would keep
    // none of the program's defaults, and the next install would take keys the store had applied
    // (the desktop's Shift+Del for Delete Immediately) for defaults.
    ShortcutStore& store = ServiceAssembly::shortcuts();
    store.install(MainMenu::application());
    const auto all = [](const VellFilesCommand&) { return true; };

    OnboardingSheetController sheet(Probe().probe(), all);
    sheet.model().go(Page::features);
    EXPECT_EQ(chipOf(sheet.view()->currentPage(), QStringLiteral("rectangle.split.2x1")), QStringLiteral("Ctrl+\\"));
    EXPECT_EQ(chipOf(sheet.view()->currentPage(), QStringLiteral("command")), QStringLiteral("Ctrl+K"));

    // An override that empties Dual Pane and one that moves the palette, seen the next time the
    // page is built.
    store.set(ShortcutStore::Combo {}, dual.id());
    store.set(ShortcutStore::Combo {QStringLiteral("p"), VellFilesCommand::command | VellFilesCommand::shift},
              palette.id());
    sheet.model().go(Page::privacy);
    sheet.model().go(Page::features);
    EXPECT_EQ(chipOf(sheet.view()->currentPage(), QStringLiteral("rectangle.split.2x1")), QString());
    EXPECT_EQ(chipOf(sheet.view()->currentPage(), QStringLiteral("command")), QStringLiteral("Ctrl+Shift+P"));
    store.setOverrides({});

    // Only features whose command is performed are listed; the disk-usage row waits for its view.
    const auto onlyDual = [&dual](const VellFilesCommand& command) { return &command == &dual; };
    const std::vector<FeatureListPage::Feature> listed = FeatureListPage::speedFeatures(onlyDual);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, QStringLiteral("Dual Pane"));
    // Texts that would be false here are said for this computer; the on-device model row is out.
    for (const FeatureListPage::Feature& feature : FeatureListPage::privacyFeatures())
        EXPECT_NE(feature.symbol, QStringLiteral("cpu"));
    EXPECT_EQ(FeatureListPage::speedFeatures(all).front().detail,
              QStringLiteral("Find any file on this computer as you type."));
}

TEST_F(OnboardingTest, AnUnfinishedSheetMovesToTheNextVisibleWindow)
{
    BrowserWindowController& other = delegate->openWindow(URL::fileURL(tree.folder("other"), true));
    BrowserWindowController& front = delegate->openWindow(URL::fileURL(tree.folder("front"), true));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == front.page().group(); }));
    delegate->presentWelcome(false);
    ASSERT_TRUE(delegate->welcome() && delegate->welcome()->isShown());
    EXPECT_EQ(delegate->welcome()->parent, front.window());

    // Closing another window leaves it alone.
    BrowserWindowController& third = delegate->openWindow(URL::fileURL(tree.folder("third"), true));
    OnboardingSheetController* sheet = delegate->welcome();
    third.close();
    EXPECT_EQ(delegate->welcome(), sheet);

    front.close();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->welcome() && delegate->welcome()->isShown(); }));
    EXPECT_EQ(delegate->welcome()->parent, other.window());
    EXPECT_TRUE(SheetPresenter::hasAttachedSheet(other.page().group()));
    EXPECT_FALSE(shownFlag()) << "ended from outside: nothing stored";

    // Help ▸ Welcome goes through the application's command.
    EXPECT_TRUE(delegate->respondsTo("showWelcome:"));
}

// The first page as the user sees it; saved when VF_WELCOME_SCREENSHOT names a file.
TEST_F(OnboardingTest, TheFirstPageGreets)
{
    OnboardingSheetController sheet;
    sheet.panel()->show();
    QWidget* page = sheet.view()->currentPage();
    const QLabel* title = page->findChild<QLabel*>(QStringLiteral("welcomeTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Welcome to VellFiles"));
    EXPECT_EQ(sheet.view()->leftButton()->text(), QStringLiteral("Skip"));
    EXPECT_EQ(sheet.view()->rightButton()->text(), QStringLiteral("Get Started"));
    EXPECT_TRUE(sheet.view()->rightButton()->isDefault());
    const QImage shot = sheet.panel()->grab().toImage();
    EXPECT_EQ(shot.size(), OnboardingSheetController::panelSize * sheet.panel()->devicePixelRatioF());
    const QString path = qEnvironmentVariable("VF_WELCOME_SCREENSHOT");
    if (!path.isEmpty())
        shot.save(path);
}

} // namespace
} // namespace vf
