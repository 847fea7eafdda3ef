// Finding things in a real window through its keys: Ctrl+K's command palette and Ctrl+F's
// search field, pressed as the window system delivers them.
#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListingModel.h"
#include "Index/FileIndex.h"
#include "NativeParts.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Prefs.h"
#include "Support/RealPath.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/BrowserWindowSearch.h"
#include "Palette/CommandPalette.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/SearchScopeBar.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace vf {
namespace {

using test::isActive;
using test::waitUntil;

// Opens a window on a folder with three visible files and a hidden one. Three rows is therefore
// the resting state, four means hidden files show, and fewer than three means a filter is on.
class FindingThingsTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        tree.file("A/readme.txt", "r");
        tree.file("A/report.txt", "r");
        tree.file("A/zeta.txt", "z");
        tree.file("A/.dot", "d");
        // Set before the window opens, so that .dot is left out of the first listing and the
        // palette test has something to turn on.
        services.preferences().setShowHidden(false);
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(waitUntil([&] { return isActive(controller->page().group()); }));
        ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded && browser().model().rowCount() == 3; }));
    }

    BrowserViewController& browser() const { return controller->pane().browser(); }
    // Sent to the native window and not to a widget, so that the keys take the window system's
    // path and shortcuts are matched on the way.
    void press(const QKeySequence& keys) const { QTest::keySequence(controller->page().group()->windowHandle(), keys); }
    void type(const QString& text) const
    {
        // The focus widget is asked for again at each character, so typing follows a focus that
        // moves. Callers wait for the focus first, and the text has to be Latin-1, as other
        // characters turn into 0.
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    // Under Xvfb a picture of the window goes where VF_SCREENSHOTS says.
    void screenshot(const char* name) const
    {
        // Does nothing when the variable is unset or the platform is offscreen.
        const char* folder = std::getenv("VF_SCREENSHOTS");
        if (folder && QGuiApplication::platformName() != QLatin1String("offscreen"))
            controller->page().group()->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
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
    // Rows follow the text once the typing pause has passed.
    ASSERT_TRUE(waitUntil([&] { return palette.ranker().query == "col" && palette.model()->rowCount() > 0; }));
    screenshot("palette-col.png");
    palette.field()->clear();
    type("hid");
    // The query is compared as well as the row count, because the rows for "col" could still be
    // there and would satisfy the count alone. More than one row is needed since rows 0 and 1 are
    // both read next.
    ASSERT_TRUE(waitUntil([&] { return palette.ranker().query == "hid" && palette.model()->rowCount() > 1; }));
    // The General setting of the same name ranks first (settings are boosted), the command next.
    EXPECT_EQ(palette.model()->index(0, 0).data().toString(), "Show hidden files");
    EXPECT_EQ(palette.model()->index(1, 0).data().toString(), "Show Hidden Files");
    // One step down leaves the setting in row 0 for the command in row 1, so Return runs the
    // command.
    QTest::keyClick(palette.field(), Qt::Key_Down);
    QTest::keyClick(palette.field(), Qt::Key_Return);
    // Read without waiting: the palette has to be gone by the time Return has been handled.
    EXPECT_FALSE(palette.isVisible());
    EXPECT_TRUE(services.preferences().showHidden());
    // The three visible files and .dot make 4.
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
    // "re" is in readme.txt and report.txt but not in zeta.txt, which leaves 2 of the 3 rows.
    ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 2; }));
    screenshot("search-filter.png");
    EXPECT_EQ(browser().filterPill()->queryLabel()->text(), "re");
    // Filtering narrows the rows and leaves the pane at its folder, unlike the search of an
    // uncovered folder below, which changes the destination.
    EXPECT_EQ(controller->pane().destination(), Destination::folder(a));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return browser().model().rowCount() == 3; }));
    EXPECT_TRUE(field->text().isEmpty());
}

// Ctrl+F typed in a folder the index does not cover searches that folder: the scope bar says so,
// and the results follow the disk while they are shown.
class UncoveredFolderSearchTest : public ::testing::Test {
protected:
    // The one root is the folder handed in, so whatever lies beside it in the tree is uncovered by
    // the index.
    static FileIndex::Setup indexOf(const std::string& root)
    {
        FileIndex::Setup setup;
        setup.notifications = &NotificationCenter::shared();
        setup.roots = {RealPath::of(root)};
        return setup;
    }
    // The index is passed as a plain pointer to the fixture's member, which has to outlive the
    // services built from these parts.
    static BrowserServices::Parts partsWith(FileIndex* index)
    {
        BrowserServices::Parts parts;
        parts.windows = nativeBrowserWindows();
        parts.index = index;
        return test::assembled(std::move(parts));
    }
    void SetUp() override
    {
        delegate = std::make_unique<AppDelegate>(services);
        ApplicationDelegate::set(delegate.get());
    }
    void TearDown() override
    {
        // The delegate goes before the event loop is turned, so that the deletions its windows
        // leave behind are run by the spin that follows.
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(std::chrono::milliseconds(20));
    }
    std::vector<std::string> shownNames(BrowserViewController& browser) const
    {
        std::vector<std::string> names;
        for (const auto& node : browser.model().rows())
            names.push_back(node->entry.name());
        return names;
    }

    // The order of these members matters. Each initializer uses one declared above it: the index
    // takes a folder of the tree, the services take the index, and keptPrefs takes the services'
    // preferences. Destruction runs the other way, so nothing is destroyed before what was built
    // on it.
    test::TempTree tree;
    FileIndex fileIndex {indexOf(tree.folder("indexed"))};
    BrowserServices services {partsWith(&fileIndex)};
    test::KeptPrefs keptPrefs {services.preferences()};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(UncoveredFolderSearchTest, CtrlFSearchesTheFolderAndTheResultsFollowTheDisk)
{
    // A matching name is put on either side of the index's border, so the results tell which scope
    // was searched. The files exist before the index starts, so its first pass can find them.
    tree.file("indexed/indexed report.txt", "i");
    tree.file("outside/quarterly report.txt", "q");
    tree.file("outside/notes.txt", "n");
    const URL outside = URL::fileURL(tree.path("outside"), true);
    fileIndex.start();
    ASSERT_TRUE(waitUntil([&] { return fileIndex.isReady(); }, std::chrono::seconds(60)));
    BrowserWindowController& window = delegate->openWindow(outside);
    ASSERT_TRUE(waitUntil([&] { return isActive(window.page().group()); }));
    BrowserViewController& browser = window.pane().browser();
    ASSERT_TRUE(waitUntil([&] { return browser.loading().isLoaded && browser.model().rowCount() == 2; }));

    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QLineEdit* field = window.search().field();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    QTest::keyClicks(QApplication::focusWidget(), "report");
    SearchScopeBar& bar = *window.search().scopeBar();
    // The pane turns into a search bound to the folder, not a filter of its rows.
    ASSERT_TRUE(waitUntil([&] { return window.pane().destination() == Destination::search("report", outside); }));
    // Only the start is compared, since more text may follow the count. Of the two files in the
    // folder just "quarterly report.txt" matches, and the indexed report must not be counted.
    ASSERT_TRUE(waitUntil([&] { return bar.summary().startsWith("1 result in “outside”"); }, std::chrono::seconds(20)))
        << bar.summary().toStdString();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_TRUE(bar.folderSegment()->isChecked()) << "the scope bar names the folder searched";
    EXPECT_EQ(bar.folderSegment()->text(), "“outside”");
    EXPECT_EQ(shownNames(browser), std::vector<std::string> {"quarterly report.txt"});
    if (const char* shots = std::getenv("VF_SCREENSHOTS"); shots && QGuiApplication::platformName() != "offscreen")
        window.page().group()->grab().save(QString::fromLocal8Bit(shots) + "/search-uncovered-folder.png");

    // Removed straight from the disk and not through the program, so the row can leave only if the
    // results watch the folder.
    ASSERT_EQ(::unlink(tree.path("outside/quarterly report.txt").c_str()), 0);
    EXPECT_TRUE(waitUntil([&] { return shownNames(browser).empty(); }, std::chrono::seconds(20))) << "a deleted file leaves";
    // The file arrives in a subfolder that did not exist when the search began, so new folders
    // have to be followed too.
    tree.file("outside/later/annual report.txt", "a");
    EXPECT_TRUE(waitUntil([&] { return shownNames(browser) == std::vector<std::string> {"annual report.txt"}; },
                          std::chrono::seconds(20)))
        << "a new match arrives";

    // Everywhere, chosen on the bar, searches the index.
    QTest::mouseClick(bar.everywhereSegment(), Qt::LeftButton, {}, bar.everywhereSegment()->rect().center());
    // The destination changes within the click, hence no wait; it now carries no folder. "annual
    // report.txt" still matches on disk but lies outside the index, so one name is expected.
    EXPECT_EQ(window.pane().destination(), Destination::search("report"));
    EXPECT_TRUE(waitUntil([&] { return shownNames(browser) == std::vector<std::string> {"indexed report.txt"}; },
                          std::chrono::seconds(20)));
}

} // namespace
} // namespace vf
