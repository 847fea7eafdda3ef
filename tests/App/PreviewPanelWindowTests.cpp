#include "App/MainMenu.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "Commands/VellFilesCommand.h"
#include "Prefs/Prefs.h"
#include "Window/Destination.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowDualPane.h"
#include "PreviewingView/PreviewBrowserController.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewOutlineView.h"
#include "PreviewingView/PreviewPanel.h"
#include "PreviewingView/PreviewSplitViewController.h"

#include "PreviewKeyFixture.h"

#include "TestSupport/BackgroundSettled.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>

#include <algorithm>
#include <filesystem>

namespace vf {
namespace {

using namespace std::chrono_literals;

using PreviewPanelWindow = AppPreviewKey;

// Space on a folder opens the panel over the window it was pressed in, titled with the folder's
// name and with the keys in it; Space there closes it and the pane has the keys again.
TEST_F(PreviewPanelWindow, SpaceOnAFolderOpensThePanelOverItsWindowAndSpaceInItGivesTheKeysBack)
{
    tree.file("work/docs/a.txt", "a\n");
    tree.file("work/notes.txt", "n\n");
    BrowserViewController& pane = open(tree.path("work"), 2);
    pane.select({URL::fileURL(tree.path("work/docs"), true)}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("docs"));
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_EQ(panel->parentWidget(), pane.outline()->window());
    ASSERT_NE(panel->content(), nullptr);
    EXPECT_TRUE(panel->content()->split()->browserVisible());
    ASSERT_TRUE(focusIsIn(panel));

    // Shift+Space is an ordinary key in the panel.
    press(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(panel->isVisible());
    pressSpace();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(nothingPreviewed());
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));

    // A plain file is previewed without the browser; Escape with a modifier closes it too.
    pane.select({URL::fileURL(tree.path("work/notes.txt"))}, true);
    pressSpace();
    ASSERT_TRUE(panel->isVisible());
    ASSERT_NE(panel->content(), nullptr);
    EXPECT_FALSE(panel->content()->split()->browserVisible());
    ASSERT_TRUE(focusIsIn(panel));
    press(Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(nothingPreviewed());
}

// The open panel follows the owner pane's one selected item in the same window, and closes once
// the pane goes to another folder.
TEST_F(PreviewPanelWindow, ThePanelFollowsTheOwnersSelectionAndClosesWhenItNavigates)
{
    tree.file("work/a.txt", "a\n");
    tree.file("work/b.txt", "b\n");
    tree.file("elsewhere/c.txt", "c\n");
    BrowserViewController& pane = open(tree.path("work"), 2);
    pane.select({URL::fileURL(tree.path("work/a.txt"))}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    const PreviewBrowserController* content = panel->content();

    pane.select({URL::fileURL(tree.path("work/b.txt"))}, true);
    ASSERT_TRUE(test::waitUntil([&] { return panel->windowTitle() == QStringLiteral("b.txt"); }));
    EXPECT_EQ(previewPanel(), panel);
    EXPECT_EQ(panel->content(), content);
    EXPECT_TRUE(panel->isVisible());

    m_window->go(Destination::folder(URL::fileURL(tree.path("elsewhere"), true)));
    EXPECT_TRUE(test::waitUntil([&] { return nothingPreviewed(); }));
}

// With two panes, choosing an item in the pane that did not open the panel leaves it alone.
TEST_F(PreviewPanelWindow, AnotherPanesSelectionIsIgnored)
{
    tree.file("work/docs/a.txt", "a\n");
    tree.file("work/notes.txt", "n\n");
    tree.file("elsewhere/c.txt", "c\n");
    BrowserViewController& pane = open(tree.path("work"), 2);
    const URL elsewhere = URL::fileURL(tree.path("elsewhere"), true);
    m_window->dualPane().toggle(elsewhere);
    ASSERT_EQ(m_window->panes().size(), 2u);
    BrowserViewController& other = m_window->panes().back()->browser();
    ASSERT_TRUE(test::waitUntil([&] { return other.loading().isLoaded && other.model().rowCount() == 1; }));
    pane.outline()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
    pane.select({URL::fileURL(tree.path("work/docs"), true)}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    ASSERT_EQ(panel->windowTitle(), QStringLiteral("docs"));
    const PreviewBrowserController* content = panel->content();

    other.select({URL::fileURL(tree.path("elsewhere/c.txt"))}, true);
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("docs"));
    EXPECT_EQ(panel->content(), content);
}

// The first panel is 1000 x 640 cut to the 800 x 800 screen; a saved size below the minimum
// grows to 720 x 420; a size the user gives the panel is saved once it rests, and the next
// panel opens with it.
TEST_F(PreviewPanelWindow, ThePanelsSizeComesFromTheSavedSizeWithinTheScreen)
{
    tree.file("work/a.txt", "a\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({URL::fileURL(tree.path("work/a.txt"))}, true);
    Prefs& preferences = m_services->preferences();
    const struct {
        std::optional<QSizeF> saved;
        QSize shown;
    } cases[] = {
        {std::nullopt, QSize(800, 640)},
        {QSizeF(600, 300), QSize(720, 420)},
        {QSizeF(2000, 1800), QSize(800, 800)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.width());
        preferences.setPreviewWindowSize(c.saved);
        pressSpace();
        PreviewPanel* panel = previewPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->size(), c.shown);
        EXPECT_EQ(panel->minimumSize(), QSize(720, 420));
        ASSERT_TRUE(focusIsIn(panel));
        pressSpace();
        ASSERT_TRUE(nothingPreviewed());
        // Sizing the panel for the screen is not the user's resize.
        EXPECT_EQ(preferences.previewWindowSize(), c.saved);
    }

    preferences.setPreviewWindowSize(std::nullopt);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    panel->resize(760, 500);   // as the window manager does for the user
    ASSERT_TRUE(test::waitUntil([&] { return preferences.previewWindowSize() == QSizeF(760, 500); }));
    ASSERT_TRUE(focusIsIn(panel));
    pressSpace();
    ASSERT_TRUE(nothingPreviewed());
    pressSpace();
    ASSERT_TRUE(previewPanel() && previewPanel()->isVisible());
    EXPECT_EQ(previewPanel()->size(), QSize(760, 500));
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// While the panel is the active window the keys of file-changing commands change nothing, and
// the menu offers only the list and icon modes and the panel's four sort keys. Once it is
// closed, the window's keys act again: the menus are validated as opening them does and left as
// closing them does, since a menu left validated for the panel refused keys in every window after.
TEST_F(PreviewPanelWindow, WhileThePanelIsActiveNoCommandChangesAFile)
{
    tree.file("work/docs/a.txt", "a\n");
    tree.file("work/notes.txt", "n\n");
    BrowserViewController& pane = open(tree.path("work"), 2);
    pane.select({URL::fileURL(tree.path("work/notes.txt"))}, true);
    press(Qt::Key_C, Qt::ControlModifier);
    const QList<QUrl> copied = QApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(copied.size(), 1);
    pane.select({URL::fileURL(tree.path("work/docs"), true)}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    ASSERT_TRUE(focusIsIn(panel));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == panel; }));
    const std::vector<std::string> before = namesIn(tree.path("work"));

    press(Qt::Key_V, Qt::ControlModifier);
    press(Qt::Key_X, Qt::ControlModifier);
    press(Qt::Key_Delete);
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(namesIn(tree.path("work")), before);
    EXPECT_EQ(QApplication::clipboard()->mimeData()->urls(), copied);
    EXPECT_TRUE(panel->isVisible());

    std::vector<QMenu*> menus;
    for (QAction* item : m_window->page().group()->menuBar()->actions()) {
        if (item->menu())
            menus.push_back(item->menu());
    }
    for (std::size_t i = 0; i < menus.size(); ++i) {
        for (QAction* item : menus[i]->actions()) {
            if (item->menu())
                menus.push_back(item->menu());
        }
    }
    int asked = 0;
    for (QMenu* menu : menus) {
        const test::OpenedMenu opened(*menu, m_window->window());
        for (QAction* item : menu->actions()) {
            const QByteArray action = CommandMenuItem::action(item);
            const int tag = CommandMenuItem::commandItem(item).tag;
            SCOPED_TRACE(item->text().toStdString());
            if (action == "syncViewMode:") {
                EXPECT_EQ(item->isEnabled(), tag == 0 || tag == 1);
                ++asked;
            } else if (action == "sortBy:") {
                EXPECT_EQ(item->isEnabled(), tag != 3 && tag != 5);
                ++asked;
            } else if (action == "moveToTrash:" || action == "paste:" || action == "cut:") {
                EXPECT_FALSE(item->isEnabled());
                ++asked;
            }
        }
    }
    EXPECT_GE(asked, 5 + 6 + 3);
    // Closed as a user would, so the panel is not left the active window of the tests after.
    press(Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !panel->isVisible(); }));

    // The window's own key for a command the panel refused.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
    QTest::keySequence(pane.outline(), VellFilesCommand::goToEnclosingFolder().keySequence());
    EXPECT_TRUE(test::waitUntil([&] { return m_window->pane().browser().loading().directory == URL::fileURL(tree.root(), true); }));
}

// The panel on a folder of twelve: the footer counts them, the filter counts what it keeps and
// takes a space as text, Ctrl+Z takes back what was typed, and a double click on a folder row
// takes the owner pane there and closes the panel. The outline's model passes Qt's checks.
TEST_F(PreviewPanelWindow, TheFooterCountsTheFolderAndAFolderRowOpensInThePane)
{
    for (const char* name : {"apple", "banana", "cherry", "date", "elder", "fig", "grape", "kiwi", "lemon", "melon", "olive"})
        tree.file(std::string("work/box/") + name + ".txt", "x\n");
    tree.file("work/box/inner/deep.txt", "d\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({URL::fileURL(tree.path("work/box"), true)}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    PreviewBrowserController* browser = panel->content();
    ASSERT_NE(browser, nullptr);
    QAbstractItemModelTester tester(browser->outlineModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(test::waitUntil([&] { return browser->footerStatus()->text() == QStringLiteral("12 items"); }))
        << browser->footerStatus()->text().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), browser->outline());
    EXPECT_EQ(browser->outline()->rowHeight(), 26);

    browser->search()->setFocus();
    QTest::keyClick(browser->search(), Qt::Key_A);
    // Words with an a: apple, banana, date, grape (and nothing else of the twelve).
    EXPECT_EQ(browser->footerStatus()->text(), QStringLiteral("4 of 12 items"));
    pressSpace();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(browser->search()->text(), QStringLiteral("a "));
    // The typing is taken back in one step, and the list is whole again.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(browser->search()->text(), QString());
    EXPECT_EQ(browser->footerStatus()->text(), QStringLiteral("12 items"));

    const QModelIndex inner = [&] {
        for (int row = 0; row < browser->outlineModel()->rowCount(); ++row) {
            const QModelIndex index = browser->outlineModel()->index(row, 0);
            if (index.data().toString() == QStringLiteral("inner"))
                return index;
        }
        return QModelIndex();
    }();
    ASSERT_TRUE(inner.isValid());
    EXPECT_EQ(inner.row(), 0) << "folders come first";
    EXPECT_TRUE(browser->outlineModel()->hasChildren(inner)) << "a folder not read yet can be opened";
    const QRect rect = browser->outline()->visualRect(inner);
    QTest::mouseClick(browser->outline()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(browser->outline()->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(test::waitUntil([&] { return nothingPreviewed(); }));
    EXPECT_TRUE(test::waitUntil([&] { return m_window->pane().browser().loading().directory == URL::fileURL(tree.path("work/box/inner"), true); }));
}

// Of twelve names exactly three hold an a: the filter a leaves those, and the footer says so.
TEST_F(PreviewPanelWindow, TheFooterCountsWhatTheFilterKeepsOfTheFolder)
{
    for (const char* name : {"apple", "banana", "grape", "cherry", "elder", "fig", "kiwi", "lemon", "melon", "olive", "plum"})
        tree.file(std::string("work/box/") + name + ".txt", "x\n");
    tree.file("work/box/inner/deep.txt", "d\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({URL::fileURL(tree.path("work/box"), true)}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    PreviewBrowserController* browser = panel->content();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return browser->footerStatus()->text() == QStringLiteral("12 items"); }))
        << browser->footerStatus()->text().toStdString();
    browser->search()->setFocus();
    QTest::keyClick(browser->search(), Qt::Key_A);
    EXPECT_EQ(browser->footerStatus()->text(), QStringLiteral("3 of 12 items"));
    EXPECT_EQ(browser->outlineModel()->rowCount(), 3);
}

} // namespace
} // namespace vf
