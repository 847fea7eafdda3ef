#include "App/MainMenu.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "Commands/VellFilesCommand.h"
#include "MarkdownView/MarkdownPreviewView.h"
#include "Platform/FileError.h"
#include "Platform/OneShot.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewCoordinator.h"
#include "Previewing/PreviewSession.h"
#include "PreviewingView/PreviewBrowserController.h"
#include "PreviewingView/PreviewBrowserFooter.h"
#include "PreviewingView/PreviewControls.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewOutlineView.h"
#include "PreviewingView/PreviewPanel.h"
#include "PreviewingView/PreviewSplitViewController.h"
#include "PreviewsView/PreviewItemView.h"
#include "PreviewsView/PreviewTextSearch.h"
#include "Views/FileDrop.h"
#include "Window/Destination.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowDualPane.h"

#include "PreviewKeyFixture.h"

#include "TestSupport/BackgroundSettled.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <map>

namespace vf {
namespace {

using namespace std::chrono_literals;

class PreviewPanelWindow : public AppPreviewKey {
protected:
    // Selects the folder in the pane and presses Space; the panel that opened, if it shows.
    PreviewPanel* spaceOn(BrowserViewController& pane, const std::string& folder)
    {
        pane.select({URL::fileURL(folder, true)}, true);
        pressSpace();
        PreviewPanel* panel = previewPanel();
        return panel && panel->isVisible() ? panel : nullptr;
    }
};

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
    PreviewPanel* panel = spaceOn(pane, tree.path("work/docs"));
    ASSERT_NE(panel, nullptr);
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
    PreviewPanel* panel = spaceOn(pane, tree.path("work/docs"));
    ASSERT_NE(panel, nullptr);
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
                // The list and the icon grid, with the list in force.
                EXPECT_EQ(item->isEnabled(), tag == 0 || tag == 1);
                EXPECT_EQ(item->isChecked(), tag == 0);
                ++asked;
            } else if (action == "sortBy:") {
                EXPECT_EQ(item->isEnabled(), tag != 3 && tag != 5);
                ++asked;
            } else if (action == "moveToTrash:" || action == "paste:" || action == "cut:" || action == "goForward:") {
                EXPECT_FALSE(item->isEnabled());
                ++asked;
            } else if (action == "goBack:" || action == "biggerIcons:" || action == "smallerIcons:") {
                // They serve the icon grid, which is not shown: the list has no levels and no icon size.
                EXPECT_FALSE(item->isEnabled());
                ++asked;
            } else if (action == "focusSearch:") {
                EXPECT_TRUE(item->isEnabled());
                ++asked;
            } else if (action == "goToEnclosingFolder:") {
                EXPECT_FALSE(item->isEnabled()) << "nothing is selected in the panel";
                ++asked;
            }
        }
    }
    EXPECT_GE(asked, 5 + 6 + 3 + 1 + 3 + 1 + 1);

    // Sort By from the menu sorts as the list's columns do: a new key starts ascending for names
    // and kinds and descending for sizes and dates, the current key flips.
    std::map<int, QAction*> sorts;
    for (QMenu* menu : menus) {
        for (QAction* item : menu->actions()) {
            if (CommandMenuItem::action(item) == "sortBy:")
                sorts[CommandMenuItem::commandItem(item).tag] = item;
        }
    }
    const struct {
        int tag;
        PreviewOutlineModel::Column column;
        bool ascending;
    } chosen[] = {
        {4, PreviewOutlineModel::size, false}, {4, PreviewOutlineModel::size, true},
        {0, PreviewOutlineModel::name, true},  {0, PreviewOutlineModel::name, false},
        {2, PreviewOutlineModel::date, false}, {1, PreviewOutlineModel::kind, true},
    };
    const QHeaderView* header = panel->content()->outline()->header();
    for (const auto& c : chosen) {
        SCOPED_TRACE(c.tag);
        ASSERT_TRUE(sorts.contains(c.tag));
        sorts[c.tag]->trigger();
        EXPECT_EQ(header->sortIndicatorSection(), int(c.column));
        EXPECT_EQ(header->sortIndicatorOrder(), c.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        EXPECT_EQ(panel->content()->listing().order, (PreviewListing::Order {PreviewOutlineModel::key(c.column), c.ascending}));
        EXPECT_EQ(panel->content()->controls()->order(), panel->content()->listing().order);
    }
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
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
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

// The panel's rows show the icons the program draws for files and folders, and a hidden item's
// row is dimmed while a plain one is not.
TEST_F(PreviewPanelWindow, RowsShowTheirIconsAndHiddenItemsAreDimmed)
{
    tree.file("work/box/.secret", "s\n");
    tree.file("work/box/notes.txt", "n\n");
    tree.file("work/box/inner/deep.txt", "d\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    Prefs& preferences = m_services->preferences();
    const bool showedHidden = preferences.showHidden();
    preferences.setShowHidden(true);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    const PreviewOutlineModel* model = panel->content()->outlineModel();
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 3; })) << model->rowCount();
    std::map<QString, QModelIndex> rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows[model->index(row, 0).data().toString()] = model->index(row, 0);
    const struct {
        const char* name;
        bool dimmed;
    } cases[] = {{".secret", true}, {"notes.txt", false}, {"inner", false}};
    for (const auto& c : cases) {
        const QModelIndex row = rows[QString::fromLatin1(c.name)];
        ASSERT_TRUE(row.isValid()) << c.name;
        EXPECT_FALSE(row.data(Qt::DecorationRole).value<QIcon>().isNull()) << c.name;
        EXPECT_EQ(row.data(PreviewOutlineModel::dimmedRole).toBool(), c.dimmed) << c.name;
    }
    const auto image = [&](const char* name) {
        return rows[QString::fromLatin1(name)].data(Qt::DecorationRole).value<QIcon>().pixmap(18, 18).toImage();
    };
    EXPECT_NE(image("inner"), image("notes.txt")) << "a folder's icon is not a file's";
    preferences.setShowHidden(showedHidden);
}

// Of twelve names exactly three hold an a: the filter a leaves those, and the footer says so.
TEST_F(PreviewPanelWindow, TheFooterCountsWhatTheFilterKeepsOfTheFolder)
{
    for (const char* name : {"apple", "banana", "grape", "cherry", "elder", "fig", "kiwi", "lemon", "melon", "olive", "plum"})
        tree.file(std::string("work/box/") + name + ".txt", "x\n");
    tree.file("work/box/inner/deep.txt", "d\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController* browser = panel->content();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return browser->footerStatus()->text() == QStringLiteral("12 items"); }))
        << browser->footerStatus()->text().toStdString();
    browser->search()->setFocus();
    QTest::keyClick(browser->search(), Qt::Key_A);
    EXPECT_EQ(browser->footerStatus()->text(), QStringLiteral("3 of 12 items"));
    EXPECT_EQ(browser->outlineModel()->rowCount(), 3);
}

// The row of the outline whose name is `name`, under `parent`.
QModelIndex rowNamed(const PreviewBrowserController& browser, const QString& name, const QModelIndex& parent = {})
{
    const QAbstractItemModel* model = browser.outlineModel();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        if (const QModelIndex index = model->index(row, 0, parent); index.data().toString() == name)
            return index;
    }
    return {};
}

// The names of the selected rows.
QStringList selectedNames(const PreviewBrowserController& browser)
{
    QStringList names;
    for (const QModelIndex& row : browser.outline()->selectionModel()->selectedRows())
        names << row.data().toString();
    return names;
}

// In the list, Enclosing Folder selects the row of the chosen item's parent alone and, at the top
// level, nothing; Back belongs to the icon grid and neither moves the list nor reaches the pane
// behind the panel.
TEST_F(PreviewPanelWindow, EnclosingFolderSelectsTheParentRowAndBackLeavesTheListAlone)
{
    tree.file("work/box/inner/deep.txt", "d\n");
    tree.file("work/box/top.txt", "t\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController* browser = panel->content();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return rowNamed(*browser, QStringLiteral("inner")).isValid(); }));
    ASSERT_TRUE(focusIsIn(panel));
    const QModelIndex inner = rowNamed(*browser, QStringLiteral("inner"));
    QTest::mouseClick(browser->outline()->viewport(), Qt::LeftButton, {}, browser->outline()->visualRect(inner).center());
    ASSERT_EQ(selectedNames(*browser), QStringList {"inner"});
    press(Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil([&] {
        return rowNamed(*browser, QStringLiteral("deep.txt"), rowNamed(*browser, QStringLiteral("inner"))).isValid();
    }));
    press(Qt::Key_Down);
    ASSERT_EQ(selectedNames(*browser), QStringList {"deep.txt"});
    ASSERT_TRUE(browser->session().selected());

    press(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(selectedNames(*browser), QStringList {"inner"});
    ASSERT_TRUE(browser->session().selected());
    EXPECT_EQ(browser->session().selected()->name(), QStringLiteral("inner"));

    for (const QKeyCombination back : {Qt::AltModifier | Qt::Key_Left, Qt::ControlModifier | Qt::Key_BracketLeft}) {
        press(back.key(), back.keyboardModifiers());
        EXPECT_EQ(selectedNames(*browser), QStringList {"inner"});
    }
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(pane.loading().directory, URL::fileURL(tree.path("work"), true));

    // The top level has no enclosing row: nothing stays selected, and the root is what is shown.
    press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_TRUE(selectedNames(*browser).isEmpty());
    EXPECT_EQ(browser->session().selected(), nullptr);
    EXPECT_TRUE(panel->isVisible());
}

// Ctrl+F puts the keys in the filter with its text selected, so typing replaces it; a plain file
// whose preview has no find leaves the field off and the keys where they were.
TEST_F(PreviewPanelWindow, FocusSearchPutsTheKeysInTheFilter)
{
    tree.file("work/box/apple.txt", "a\n");
    tree.file("work/box/cherry.txt", "c\n");
    tree.file("work/notes.txt", "n\n");
    BrowserViewController& pane = open(tree.path("work"), 2);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController* browser = panel->content();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == browser->outline(); }));
    ASSERT_TRUE(test::waitUntil([&] { return browser->outlineModel()->rowCount() == 2; }));

    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), browser->search());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ap"));
    EXPECT_EQ(browser->outlineModel()->rowCount(), 1);
    browser->outline()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == browser->outline(); }));
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), browser->search());
    press(Qt::Key_C);
    EXPECT_EQ(browser->search()->text(), QStringLiteral("c"));
    EXPECT_EQ(browser->outlineModel()->rowCount(), 1);
    EXPECT_TRUE(rowNamed(*browser, QStringLiteral("cherry.txt")).isValid());

    pane.select({URL::fileURL(tree.path("work/notes.txt"))}, true);
    ASSERT_TRUE(test::waitUntil([&] { return panel->windowTitle() == QStringLiteral("notes.txt"); }));
    EXPECT_FALSE(browser->search()->isEnabled());
    EXPECT_TRUE(browser->search()->text().isEmpty()) << "a new root starts with an empty field";
    panel->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == panel; }));
    QWidget* before = QApplication::focusWidget();
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_TRUE(panel->isVisible());
}

// Bigger and Smaller Icons serve the icon grid: in the list they change neither the panel's icon
// size nor the pane's behind it, and the size control stays hidden.
TEST_F(PreviewPanelWindow, IconSizeKeysChangeNothingInTheList)
{
    tree.file("work/box/a.txt", "a\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({URL::fileURL(tree.path("work/box"), true)}, true);
    Prefs& preferences = m_services->preferences();
    const double panelSize = preferences.previewIconSize();
    const double paneSize = preferences.gridIconSize();
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    ASSERT_TRUE(focusIsIn(panel));
    for (const QKeyCombination key : {Qt::ControlModifier | Qt::Key_Equal, Qt::ControlModifier | Qt::Key_Plus,
                                      Qt::ControlModifier | Qt::Key_Minus}) {
        press(key.key(), key.keyboardModifiers());
        EXPECT_EQ(preferences.previewIconSize(), panelSize);
        EXPECT_EQ(preferences.gridIconSize(), paneSize);
    }
    EXPECT_TRUE(panel->isVisible());
    const PreviewControls* bar = panel->content()->controls();
    EXPECT_FALSE(bar->sizeSlider()->isVisible());
    EXPECT_FALSE(bar->backButton()->isVisible());
    EXPECT_TRUE(bar->modeControl()->isEnabled()) << "a folder may be shown as icons";
}

// The bar's buttons act on the chosen row: Show in VellFiles takes the owner pane to it and
// closes the panel.
TEST_F(PreviewPanelWindow, ShowInVellFilesOnTheBarRevealsTheChosenRow)
{
    tree.file("work/box/inner/deep.txt", "d\n");
    tree.file("work/box/top.txt", "t\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController* browser = panel->content();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return rowNamed(*browser, QStringLiteral("top.txt")).isValid(); }));
    const PreviewControls* bar = browser->controls();
    EXPECT_TRUE(bar->showButton()->isEnabled()) << "the root itself is the target";
    EXPECT_TRUE(bar->more()->isEnabled());
    const QModelIndex top = rowNamed(*browser, QStringLiteral("top.txt"));
    QTest::mouseClick(browser->outline()->viewport(), Qt::LeftButton, {}, browser->outline()->visualRect(top).center());
    ASSERT_TRUE(browser->session().selected());
    ASSERT_TRUE(bar->showButton()->isEnabled());
    QTest::mouseClick(bar->showButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return nothingPreviewed(); }));
    EXPECT_TRUE(test::waitUntil([&] {
        BrowserViewController& shown = m_window->pane().browser();
        return shown.loading().directory == URL::fileURL(tree.path("work/box"), true)
            && shown.selectedURLs() == std::vector<URL> {URL::fileURL(tree.path("work/box/top.txt"))};
    }));
}

// A single document whose preview can find: the field becomes its find field; typing finds,
// Return moves to the next match and Shift+Return back.
TEST_F(PreviewPanelWindow, TheFieldFindsInAPreviewedDocument)
{
    tree.file("work/notes.md", "# Fruit\n\napple, banana and one more apple\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({URL::fileURL(tree.path("work/notes.md"))}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    PreviewBrowserController* browser = panel->content();
    ASSERT_NE(browser, nullptr);
    QLineEdit* field = browser->search();
    ASSERT_TRUE(test::waitUntil([&] { return field->isEnabled(); }));
    EXPECT_EQ(field->placeholderText(), label(PreviewSearchScope::document));
    EXPECT_TRUE(browser->controls()->searchesDocument());
    auto* markdown = qobject_cast<MarkdownPreviewView*>(panel->itemView()->richView());
    ASSERT_NE(markdown, nullptr);
    ASSERT_TRUE(focusIsIn(panel));

    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == field; }));
    QTest::keyClicks(field, QStringLiteral("apple"));
    ASSERT_TRUE(test::waitUntil([&] { return markdown->textSearch() && markdown->textSearch()->matches().size() == 2; }));
    const int first = markdown->textSearch()->current();
    press(Qt::Key_Return);
    EXPECT_NE(markdown->textSearch()->current(), first);
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(markdown->textSearch()->current(), first);
    EXPECT_TRUE(panel->isVisible());
}

// The bar's Actions menu, opened with a click, is made for what the panel shows then: with no
// row chosen its Copy Path puts the previewed folder's path on the clipboard.
TEST_F(PreviewPanelWindow, TheActionsMenuCopiesThePathOfWhatThePanelShows)
{
    tree.file("work/box/a.txt", "a\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController* browser = panel->content();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return browser->outlineModel()->rowCount() == 1; }));
    QApplication::clipboard()->clear();

    // The menu runs a loop of its own: its item is clicked from within it.
    QStringList titles;
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        chooser.stop();
        for (QAction* item : menu->actions()) {
            if (!item->isSeparator())
                titles << item->text();
        }
        QAction* copyPath = test::menuItem(*menu, QStringLiteral("Copy Path"));
        if (copyPath && copyPath->isEnabled())
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copyPath).center());
        else
            menu->close();
    });
    chooser.start();
    QTest::mouseClick(browser->controls()->more(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !chooser.isActive() && !QApplication::activePopupWidget(); }));
    EXPECT_EQ(titles, (QStringList {"Open", "Show in VellFiles", "Copy", "Copy Path", "Sort By"}));
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::clipboard()->text() == QString::fromStdString(tree.path("work/box")); }))
        << QApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(panel->isVisible());
}

// A right click at a point of the outline, as the pointer gives it; the menu that opened.
QMenu* menuAt(const PreviewBrowserController& browser, QPoint at)
{
    QWidget* viewport = browser.outline()->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* itemTitled(const QMenu& menu, const QString& title)
{
    for (QAction* item : menu.actions())
        if (item->text() == title)
            return item;
    return nullptr;
}

// A right click selects the row under the pointer and offers the four actions on it and the sort
// keys; on empty space it offers them for the shown folder. Copy, Copy Path and Sort By do their
// work from the menu, Show in VellFiles shows the row's item in the pane.
TEST_F(PreviewPanelWindow, TheOutlinesMenuActsOnTheRowUnderThePointer)
{
    tree.file("work/box/a.txt", "a\n");
    tree.file("work/box/big.txt", std::string(5000, 'x'));
    tree.file("work/box/inner/deep.txt", "d\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController& browser = *panel->content();
    ASSERT_TRUE(test::waitUntil([&] { return browser.footerStatus()->text() == QStringLiteral("3 items"); }))
        << browser.footerStatus()->text().toStdString();
    const QPoint onA = browser.outline()->visualRect(rowNamed(browser, QStringLiteral("a.txt"))).center();

    QMenu* menu = menuAt(browser, onA);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(browser.session().selected());
    EXPECT_EQ(browser.session().selected()->entry()->name(), "a.txt");
    QStringList titles;
    for (const QAction* item : menu->actions()) {
        titles.append(item->text());
        if (!item->isSeparator()) {
            EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        }
    }
    EXPECT_EQ(titles, QStringList({QStringLiteral("Open"), QStringLiteral("Show in VellFiles"), QStringLiteral("Copy"),
                                   QStringLiteral("Copy Path"), QString(), QStringLiteral("Sort By")}));
    itemTitled(*menu, QStringLiteral("Copy Path"))->trigger();
    menu->close();
    EXPECT_TRUE(test::waitUntil([&] {
        return QApplication::clipboard()->text() == QString::fromStdString(tree.path("work/box/a.txt"));
    })) << QApplication::clipboard()->text().toStdString();

    menu = menuAt(browser, onA);
    ASSERT_NE(menu, nullptr);
    itemTitled(*menu, QStringLiteral("Copy"))->trigger();
    menu->close();
    EXPECT_TRUE(test::waitUntil([&] {
        return QApplication::clipboard()->mimeData()->urls()
            == QList<QUrl>({QUrl::fromLocalFile(QString::fromStdString(tree.path("work/box/a.txt")))});
    }));

    // Below the rows: nothing selected, the shown folder is what the actions take.
    const QPoint below(10, browser.outline()->viewport()->height() - 5);
    menu = menuAt(browser, below);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(browser.session().selected());
    itemTitled(*menu, QStringLiteral("Copy Path"))->trigger();
    menu->close();
    EXPECT_TRUE(test::waitUntil([&] {
        return QApplication::clipboard()->text() == QString::fromStdString(tree.path("work/box"));
    })) << QApplication::clipboard()->text().toStdString();

    // Sort By Size: largest first, folders still first; chosen again it turns round.
    const auto order = [&] {
        QStringList names;
        for (int row = 0; row < browser.outlineModel()->rowCount(); ++row)
            names.append(browser.outlineModel()->index(row, 0).data().toString());
        return names;
    };
    for (const QStringList& expected : {QStringList({QStringLiteral("inner"), QStringLiteral("big.txt"), QStringLiteral("a.txt")}),
                                        QStringList({QStringLiteral("inner"), QStringLiteral("a.txt"), QStringLiteral("big.txt")})}) {
        menu = menuAt(browser, below);
        ASSERT_NE(menu, nullptr);
        QAction* sortBy = itemTitled(*menu, QStringLiteral("Sort By"));
        ASSERT_TRUE(sortBy && sortBy->menu());
        itemTitled(*sortBy->menu(), QStringLiteral("Size"))->trigger();
        menu->close();
        EXPECT_EQ(order(), expected);
        menu = menuAt(browser, below);
        ASSERT_NE(menu, nullptr);
        QStringList checked;
        for (const QAction* item : itemTitled(*menu, QStringLiteral("Sort By"))->menu()->actions())
            if (item->isChecked())
                checked.append(item->text());
        EXPECT_EQ(checked, QStringList({QStringLiteral("Size")}));
        menu->close();
    }

    // Show in VellFiles: the pane shows the item, which closes the panel.
    menu = menuAt(browser, browser.outline()->visualRect(rowNamed(browser, QStringLiteral("a.txt"))).center());
    ASSERT_NE(menu, nullptr);
    itemTitled(*menu, QStringLiteral("Show in VellFiles"))->trigger();
    menu->close();
    ASSERT_TRUE(test::waitUntil([&] { return nothingPreviewed(); }));
    EXPECT_TRUE(test::waitUntil([&] {
        const std::vector<URL> selected = m_window->pane().browser().selectedURLs();
        return selected.size() == 1 && selected.front().path() == tree.path("work/box/a.txt");
    }));
}

// A row dragged out carries its file as a copy, its name's bytes whole even when they are not
// UTF-8.
TEST_F(PreviewPanelWindow, ARowDraggedOutCarriesItsFileByItsBytes)
{
    const std::string odd = "caf\xe9.txt";
    tree.file("work/box/" + odd, "x\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController& browser = *panel->content();
    ASSERT_TRUE(test::waitUntil([&] { return browser.footerStatus()->text() == QStringLiteral("1 item"); }));
    const QModelIndex row = browser.outlineModel()->index(0, 0);
    ASSERT_TRUE(row.isValid());
    ASSERT_TRUE(browser.outline()->dragData);
    const std::unique_ptr<QMimeData> data(browser.outline()->dragData(row));
    ASSERT_NE(data, nullptr);
    const std::vector<URL> carried = FileDrop::urls(data.get());
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried.front().path(), tree.path("work/box/" + odd));
}

// A folder that cannot be read when it is opened in the outline: its error replaces the counts,
// with no spinner and no Cancel left behind.
TEST_F(PreviewPanelWindow, TheFooterShowsWhyAFolderCouldNotBeRead)
{
    tree.file("work/box/a.txt", "a\n");
    tree.file("work/box/inner/deep.txt", "d\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController& browser = *panel->content();
    ASSERT_TRUE(test::waitUntil([&] { return browser.footerStatus()->text() == QStringLiteral("2 items"); }));
    std::filesystem::remove_all(tree.path("work/box/inner"));
    // A click on the disclosure triangle opens the folder without selecting it.
    const QRect inner = browser.outline()->visualRect(rowNamed(browser, QStringLiteral("inner")));
    QTest::mouseClick(browser.outline()->viewport(), Qt::LeftButton, {}, QPoint(inner.left() - 8, inner.center().y()));
    const QString gone = FileError(FileError::Code::noSuchFile).message();
    EXPECT_TRUE(test::waitUntil([&] { return browser.footerStatus()->text() == gone; }))
        << browser.footerStatus()->text().toStdString();
    EXPECT_FALSE(browser.session().selected());
    EXPECT_EQ(browser.footerStatus()->toolTip(), gone);
    EXPECT_FALSE(browser.footer()->cancelButton()->isVisible());
    EXPECT_FALSE(browser.footer()->progress()->isVisible());
}

// The program's reading of a panel's folder, held back while the gate is set.
QCoro::Task<Listing> heldRead(std::shared_ptr<std::shared_ptr<OneShot<bool>>> gate, PreviewSession::ListingFunction read,
                              URL folder, bool showHidden, ApplicationsFolders applications, CancelToken token)
{
    if (const std::shared_ptr<OneShot<bool>> waiting = *gate) {
        auto nothing = [] {};
        co_await OneShot<bool>::wait(waiting, nothing);
    }
    co_return co_await read(std::move(folder), showHidden, std::move(applications), std::move(token));
}

// While the panel's folder loads the footer spins and offers Cancel; a click on Cancel stops the
// load, and the next panel on the folder counts it.
TEST_F(PreviewPanelWindow, TheFooterOffersCancelWhileTheFolderLoads)
{
    tree.file("work/box/a.txt", "a\n");
    tree.file("work/box/b.txt", "b\n");
    auto gate = std::make_shared<std::shared_ptr<OneShot<bool>>>(std::make_shared<OneShot<bool>>());
    const std::shared_ptr<OneShot<bool>> held = *gate;
    BrowserViewController& pane = open(tree.path("work"), 1, [gate](BrowserServices::Parts& parts) {
        parts.previewPanels = [gate](BrowserServices& services) -> std::unique_ptr<PreviewCoordinator::Panel> {
            return std::make_unique<PreviewPanelHost>(PreviewBrowserController::Services {
                services.preferences(), &services.clipboard(), services.mediaAnalysis(), {},
                [gate, read = services.directories().previewRead](URL folder, bool showHidden,
                                                                  ApplicationsFolders applications, CancelToken token) {
                    return heldRead(gate, read, std::move(folder), showHidden, std::move(applications), std::move(token));
                },
                services.copies(),
                [&services](PreviewAction action, const PreviewCommandTarget& target) {
                    services.previews().perform(action, target);
                }});
        };
    });
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController& browser = *panel->content();
    PreviewBrowserFooter& footer = *browser.footer();
    EXPECT_EQ(footer.status()->text(), QStringLiteral("Loading…"));
    ASSERT_TRUE(footer.cancelButton()->isVisible());
    EXPECT_TRUE(footer.progress()->isVisible());
    QTest::mouseClick(footer.cancelButton(), Qt::LeftButton, {}, footer.cancelButton()->rect().center());
    EXPECT_FALSE(footer.cancelButton()->isVisible());
    EXPECT_FALSE(footer.progress()->isVisible());
    EXPECT_EQ(footer.status()->text(), QStringLiteral("0 items"));
    held->answer(true);
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_EQ(footer.status()->text(), QStringLiteral("0 items")) << "a cancelled read shows nothing";

    *gate = nullptr;
    browser.outline()->setFocus();
    ASSERT_TRUE(focusIsIn(panel));
    pressSpace();
    ASSERT_TRUE(nothingPreviewed());
    pressSpace();
    ASSERT_TRUE(previewPanel() && previewPanel()->isVisible());
    EXPECT_TRUE(test::waitUntil([&] {
        return previewPanel()->content() && previewPanel()->content()->footerStatus()->text() == QStringLiteral("2 items");
    }));
}

} // namespace
} // namespace vf
