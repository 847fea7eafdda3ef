/*
 * Builds the keyboard shortcuts window over a real shortcut store and reads back what its widgets
 * show: section titles, rows, key caps and the label for a filter without matches. The fixture
 * fills a menu from the command registry and installs the store on it, and the window is made when
 * a helper first asks for it. Tests then type into the search field or change the store, and the
 * helpers walk the window's content again on each call, so they report the state after the last
 * change.
 */
#include "Commands/ShortcutStore.h"
#include "Commands/VellFilesCommand.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "ShortcutsView/Keycap.h"
#include "ShortcutsView/ShortcutRow.h"
#include "ShortcutsView/ShortcutsWindowController.h"
#include "TestSupport/RunTask.h"
#include "ThemeView/ThemeStyleView.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Combo = ShortcutStore::Combo;

// The registry's commands in one menu: the defaults the program's menus give them.
class ShortcutsWindowTest : public ::testing::Test {
protected:
    // The members below are already constructed when this body runs. The store gets the menu only
    // after the loop has put the registry's items in it.
    ShortcutsWindowTest()
    {
        for (const VellFilesCommand* row : VellFilesCommand::all())
            menu.addAction(row->menuItem(std::nullopt, nullptr, true, &menu));
        store.install(menu);
    }

    // Made on first use and then kept, so a test decides whether a store change comes before the
    // window exists or reaches an open one.
    ShortcutsWindowController& window()
    {
        if (!controller)
            controller = std::make_unique<ShortcutsWindowController>(store, notifications);
        return *controller;
    }

    // Searches the content's whole subtree and returns rows in object tree order, which the tests
    // use as display order: index 13 is the last of the 14 Go entries.
    QList<ShortcutRow*> rows() { return window().content()->findChildren<ShortcutRow*>(); }

    QStringList actions()
    {
        QStringList shown;
        for (const ShortcutRow* row : rows())
            shown << row->actionLabel()->text();
        return shown;
    }

    // Section titles with their row counts, in order.
    std::vector<std::pair<QString, int>> sections()
    {
        std::vector<std::pair<QString, int>> shown;
        // children() gives direct children in order, so a title has to come before its rows for
        // the counts to be right.
        for (QObject* child : window().content()->children()) {
            // A row counts for the last title seen; back() needs at least one title before the
            // first row.
            if (qobject_cast<ShortcutRow*>(child))
                ++shown.back().second;
            else if (auto* label = qobject_cast<QLabel*>(child); label && child->objectName().isEmpty())
                shown.emplace_back(label->text(), 0);
        }
        return shown;
    }

    QStringList capsOf(const QString& action)
    {
        for (const ShortcutRow* row : rows()) {
            if (row->actionLabel()->text() != action)
                continue;
            QStringList caps;
            for (const Keycap* cap : row->caps())
                caps << cap->label()->text();
            return caps;
        }
        // A marker instead of an empty list, so a missing row can't pass for a row without caps.
        return {QStringLiteral("(no row)")};
    }

    void filter(const QString& text) { window().search()->setText(text); }

    // Declaration order matters: the defaults need the tree's path and the store needs the
    // defaults and the notifications. The controller comes last, so it is destroyed first, while
    // the store it was given still exists.
    test::TempTree tree;
    UserDefaults defaults {QString::fromStdString(tree.path("defaults"))};
    NotificationCenter notifications;
    ShortcutStore store {defaults, notifications};
    QMenu menu;
    std::unique_ptr<ShortcutsWindowController> controller;
};

TEST_F(ShortcutsWindowTest, ListsSeventyFiveEntriesInFiveSections)
{
    const std::vector<std::pair<QString, int>> expected = {
        {"Go", 14}, {"Find", 16}, {"Files", 21}, {"View", 13}, {"Panes, Tabs & Windows", 11}};
    EXPECT_EQ(sections(), expected);
    // Spaces and tabs alone filter nothing.
    filter(QStringLiteral("  \t "));
    EXPECT_EQ(sections(), expected);
    EXPECT_EQ(rows().size(), 75);
}

TEST_F(ShortcutsWindowTest, FiltersByTextStoredCapsAndSectionTitle)
{
    // Case is ignored, and so is white space around the filter. "ctrl+k" finds the Find entry
    // whose text holds "Ctrl+K", but not the Go entry with the caps Ctrl and K, because those are
    // searched as "ctrl k".
    const struct {
        const char* filter;
        std::vector<std::pair<QString, int>> sections;
        QStringList actions; // empty: not checked
    } cases[] = {
        // The titles match whole sections; no entry elsewhere holds these words.
        {"go", {{"Go", 14}}, {}},
        {"pane", {{"Panes, Tabs & Windows", 11}}, {}},
        {"PANE", {{"Panes, Tabs & Windows", 11}}, {}},
        // Caps are searched joined by spaces, texts as written.
        {"ctrl k", {{"Go", 1}}, {"Command palette: jump anywhere, run any command"}},
        {"alt k", {{"Go", 1}}, {"Connect to a server (SFTP, S3, SMB, NFS, WebDAV)"}},
        {"ctrl+k", {{"Find", 1}}, {"Folder, then name (also in Ctrl+K)"}},
        {" ctrl shift g\t", {{"Go", 1}}, {"Go to folder"}},
        {"ctrl drag", {{"Files", 1}}, {"Copy instead of move"}},
        {"fuzzy", {{"Find", 1}}, {"Type in the list to filter this folder (fuzzy)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // The same window serves all cases without a reset, so each case also shows that the
        // previous filter was fully replaced.
        filter(QString::fromUtf8(c.filter));
        EXPECT_EQ(sections(), c.sections);
        if (!c.actions.isEmpty()) {
            EXPECT_EQ(actions(), c.actions);
        }
        EXPECT_EQ(window().content()->findChild<QLabel*>(QStringLiteral("noShortcuts")), nullptr);
    }
}

TEST_F(ShortcutsWindowTest, NoMatchQuotesTheFilterAsTyped)
{
    filter(QStringLiteral("zzz "));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(sections().empty());
    const auto* none = window().content()->findChild<QLabel*>(QStringLiteral("noShortcuts"));
    ASSERT_NE(none, nullptr);
    // The space after zzz stays inside the quotes, although white space around a filter doesn't
    // count for matching.
    EXPECT_EQ(none->text(), QStringLiteral("No shortcuts match \u201Czzz \u201D."));

    // A filter is user text: shown as it is, never as markup.
    filter(QStringLiteral("<b>Zq</b>"));
    none = window().content()->findChild<QLabel*>(QStringLiteral("noShortcuts"));
    ASSERT_NE(none, nullptr);
    // QLabel's default format guesses, and would take a text with tags like these for rich text.
    EXPECT_EQ(none->textFormat(), Qt::PlainText);
    EXPECT_EQ(none->text(), QStringLiteral("No shortcuts match \u201C<b>Zq</b>\u201D."));
}

TEST_F(ShortcutsWindowTest, EntriesShowTheCombinationInEffectAndAreFoundByTheirDefault)
{
    // The window must exist before the override is set; otherwise it would simply read the new
    // combination while being built.
    window();
    EXPECT_EQ(capsOf(QStringLiteral("Go to folder")), (QStringList {"Ctrl", "Shift", "G"}));

    // The override arrives through the store's notification; the open filter stays.
    filter(QStringLiteral("folder"));
    store.set(Combo {QStringLiteral("j"), VellFilesCommand::command}, QStringLiteral("goToFolder:"));
    EXPECT_EQ(capsOf(QStringLiteral("Go to folder")), (QStringList {"Ctrl", "J"}));
    filter(QStringLiteral("ctrl j"));
    // The search goes by the default caps: with Ctrl J in effect the row is still found by "ctrl
    // shift g" and not by "ctrl j".
    EXPECT_FALSE(actions().contains(QStringLiteral("Go to folder")));
    filter(QStringLiteral("ctrl shift g"));
    EXPECT_EQ(actions(), QStringList {QStringLiteral("Go to folder")});

    // A removed shortcut: one dash.
    store.set(Combo {}, QStringLiteral("goToFolder:"));
    EXPECT_EQ(capsOf(QStringLiteral("Go to folder")), QStringList {QStringLiteral("\u2014")});
}

TEST_F(ShortcutsWindowTest, LiveKeysFollowTheStoresCombinationNeverItsText)
{
    const QString smaller = QStringLiteral("smallerIcons:");
    const QString bigger = QStringLiteral("biggerIcons:");
    // The keys are an entry's caps as written, the moves are overrides set first, and shown is the
    // expected result. The command modifier shows as Ctrl, option as Alt and control as Meta, so
    // "+" with option and command becomes Ctrl, Alt, +. Keys that belong to no command's default
    // come back unchanged.
    const struct {
        const char* name;
        QStringList keys;
        std::vector<std::pair<QString, Combo>> moves;
        QStringList shown;
    } cases[] = {
        {"a stored minus sign stays", {"Ctrl", "\u2212"}, {}, {"Ctrl", "\u2212"}},
        {"a plus key moved keeps its plus", {"Ctrl", "\u2212"}, {{smaller, {"+", VellFilesCommand::option | VellFilesCommand::command}}},
         {"Ctrl", "Alt", "+"}},
        {"Ctrl++ is one modifier and one key", {"Ctrl", "+"}, {{bigger, {"-", VellFilesCommand::control | VellFilesCommand::command}}},
         {"Meta", "Ctrl", "-"}},
        {"a named key", {"Ctrl", "\u2212"}, {{smaller, {QString(QChar(0xF708)), 0}}}, {"F5"}},
        {"no command's default", {"Ctrl", "drag"}, {}, {"Ctrl", "drag"}},
        {"a search token", {"ext:pdf"}, {}, {"ext:pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared by the cases; without this, an override from one would carry into
        // the next.
        store.setOverrides({});
        for (const auto& [id, combo] : c.moves)
            store.set(combo, id);
        EXPECT_EQ(ShortcutsWindowController::liveKeys(c.keys, store), c.shown);
    }
}

TEST_F(ShortcutsWindowTest, TakesItsBackgroundFromTheTheme)
{
    QWidget* shown = window().window();
    EXPECT_TRUE(ThemeStyleView::isBoundWindow(*shown));
    const auto* background = shown->findChild<QWidget*>(QStringLiteral("shortcutsBackground"));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(ThemeStyleView::boundRole(*background), ThemeSurfaceRole::content);
    // The list lets the background show through; the search field keeps its own look.
    EXPECT_FALSE(window().content()->autoFillBackground());
    // A property that was never set reads as false here.
    EXPECT_TRUE(window().search()->property(ThemeStyleView::searchFieldProperty).toBool());
}

TEST_F(ShortcutsWindowTest, RowsAndCapsKeepTheirSizes)
{
    ShortcutsWindowController& shown = window();
    shown.show();
    ASSERT_TRUE(test::waitUntil([&] { return shown.window()->isVisible(); }));
    EXPECT_EQ(shown.window()->windowTitle(), QStringLiteral("Keyboard Shortcuts"));
    EXPECT_EQ(shown.window()->minimumSize(), QSize(460, 360));
    EXPECT_EQ(shown.search()->placeholderText(), QStringLiteral("Search shortcuts"));
    // A window that isn't active has no application-wide focus widget, so the window's own focus
    // widget is accepted too.
    EXPECT_TRUE(shown.search()->hasFocus() || QApplication::focusWidget() == shown.search()
                || shown.window()->focusWidget() == shown.search());

    ShortcutRow* row = rows().front();
    EXPECT_EQ(row->height(), 28);
    for (const Keycap* cap : row->caps()) {
        EXPECT_EQ(cap->height(), 22);
        EXPECT_GE(cap->width(), 22);
    }
    // The first header sits at the list's top inset; the next one 22 below the last row before it.
    const auto headers = sections();
    ASSERT_EQ(headers.size(), 5u);
    QList<QLabel*> labels;
    for (QObject* child : shown.content()->children())
        if (auto* label = qobject_cast<QLabel*>(child))
            labels << label;
    EXPECT_EQ(labels.front()->y(), 4);
    const QList<ShortcutRow*> all = rows();
    // bottom() is the last pixel inside the row, hence the 1. A row at y 400 that is 28 high ends
    // at 427, so the next title belongs at 450.
    EXPECT_EQ(labels[1]->y(), all[13]->geometry().bottom() + 1 + 22);
    // Narrow, the text gives way and the caps keep their width.
    const int capsWidth = all[2]->caps().back()->width();
    shown.window()->resize(460, 360);
    ASSERT_TRUE(test::waitUntil([&] { return shown.window()->width() == 460; }));
    EXPECT_EQ(all[2]->caps().back()->width(), capsWidth);
    // A cap's geometry is relative to its parent, so the parent's x is added to get row
    // coordinates. right() is inclusive too, hence the width less 1.
    EXPECT_EQ(all[2]->caps().back()->geometry().right() + all[2]->caps().back()->parentWidget()->x(), all[2]->width() - 1);
}

} // namespace
} // namespace vf
