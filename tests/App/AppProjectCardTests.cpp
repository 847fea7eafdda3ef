#include "DevInspector/ArtifactRow.h"
#include "Browser/BrowserLoading.h"
#include "DevInspector/BranchLine.h"
#include "DevInspector/CardStack.h"
#include "DevInspector/DeveloperInspectorCards.h"
#include "DevInspector/ProjectInspectorView.h"
#include "DevInspector/ScriptRow.h"
#include "FileOps/FileOps.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorDeveloperWiring.h"
#include "Inspector/InspectorViewController.h"
#include "Inspector/SummaryView.h"
#include "WindowView/MainSplitViewController.h"

#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "PathBarView/GitBranchPill.h"
#include "PathBarView/PathBar.h"
#include "WindowView/WindowPathBars.h"
#include "History/OperationLog.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/GitFixtures.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/ScreenshotFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <fstream>

namespace vf {
namespace {

// Passes over hidden boxes, so a dismissed box that is not deleted yet does not count. The null
// result lets callers poll in both directions: until a box appears, and until it has gone.
QMessageBox* shownBox()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// A window over the program's own delegate, whose Trash is the test's own.
class AppProjectCard : public test::ProgramFixture {
protected:
    // Takes the fixture's tree, which as a member of the base class is constructed before this one
    // and outlives it.
    test::PrivateTrash trash {tree};
    // Null until open() has run, so a test must call open() before it touches the window.
    BrowserWindowController* m_window = nullptr;

    void TearDown() override
    {
        // Undo work still under way could touch the test's files, so it has to end before the base
        // fixture is torn down. The operation log is waited for last, which also covers entries
        // written during that teardown.
        ASSERT_TRUE(test::waitUntil([] { return !FileOps::undoWorkPending(); }));
        ProgramFixture::TearDown();
        OperationLog::waitForWrites();
    }

    // A git repository with package scripts, a make target and installed dependencies.
    std::string project()
    {
        const std::string root = test::committedRepository(tree, "work/app");
        // Two scripts here and the one make target below give the three script rows, under two
        // headings, that the first test counts.
        tree.file("work/app/package.json",
                  R"({"name": "app", "scripts": {"build": "vite build", "test": "vitest"}})");
        tree.file("work/app/Makefile", "all:\n\tnpm run build\n");
        // The build folder that the card offers for cleaning. The nested file lets a test see that
        // the folder's contents came back or stayed, not just its name.
        tree.file("work/app/node_modules/left-pad/index.js", "module.exports = 1;\n");
        tree.file("work/app/node_modules/left-pad/package.json", "{}\n");
        return root;
    }
    // Opens a window and returns its pane once the window is active, the listing is loaded with
    // exactly the given number of rows, and the list has the keyboard. The rows are those the list
    // shows: work holding one project gives 1, while dot files such as .gitignore are not counted.
    // The checks are EXPECT because GoogleTest's ASSERT needs a function returning void, so after
    // a timeout the test runs on with the failure recorded.
    BrowserViewController& open(const std::string& folder, int rows)
    {
        m_window = &delegate->openWindow(URL::fileURL(folder, true));
        QWidget* top = m_window->page().group();
        top->resize(1000, 700);
        EXPECT_TRUE(test::waitUntil([&] { return test::isActive(top); }));
        BrowserViewController& pane = m_window->pane().browser();
        EXPECT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == rows; }));
        pane.outline()->setFocus();
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
        return pane;
    }
    // The key goes to whichever widget has the focus, so callers must place the focus first. A
    // failed ASSERT leaves this helper but not the test that called it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        ASSERT_TRUE(test::waitUntil([] { return QApplication::focusWidget() != nullptr; }));
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};

// Ctrl+I on a project folder shows its cards; a click on Clean and "Move to Trash" puts the
// ticked build folder in the Trash, and Ctrl+Z brings it back.
TEST_F(AppProjectCard, ControlIOnAProjectShowsItsCardsAndACleanUpIsUndone)
{
    const std::string root = project();
    const URL folder = URL::fileURL(root, true);
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({folder}, true);
    press(Qt::Key_I, Qt::ControlModifier);
    InspectorViewController& inspector = *m_window->split().inspector();
    auto* cards = qobject_cast<DeveloperInspectorCards*>(inspector.developer()->cards());
    ASSERT_NE(cards, nullptr);
    ProjectInspectorView& card = *cards->projectCard();
    // Visibility, the measured sizes and the git state are asked for together, because the checks
    // below read all three and info() can exist while measuring is still going on.
    ASSERT_TRUE(test::waitUntil([&] {
        return card.isVisibleTo(&inspector) && card.info() && !card.info()->isMeasuring() && card.info()->git;
    }));
    EXPECT_EQ(card.cardIDs(), (std::vector<QString> {QStringLiteral("project"), QStringLiteral("git"),
                                                      QStringLiteral("artifacts"), QStringLiteral("scripts")}));
    auto* branch = qobject_cast<BranchLine*>(card.gitContent()->views().front());
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->accessibleName(), QStringLiteral("Branch main"));
    EXPECT_EQ(card.scriptHeadings(), (std::vector<QString> {QStringLiteral("package.json · npm"), QStringLiteral("Makefile")}));
    ASSERT_EQ(card.scriptRows().size(), 3u);
    ArtifactRow* modules = card.artifactRow("node_modules");
    ASSERT_NE(modules, nullptr);
    EXPECT_TRUE(modules->checkbox()->isChecked());
    QPushButton* clean = card.cleanButton();
    ASSERT_TRUE(clean->isEnabled());
    // Compares just the start of the text, so what follows "Clean " may vary.
    EXPECT_TRUE(clean->text().startsWith(QStringLiteral("Clean ")));

    inspector.scrollView()->ensureWidgetVisible(clean);
    QTest::mouseClick(clean, Qt::LeftButton);
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = shownBox();
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->text(), QStringLiteral("Move “node_modules” to the Trash?"));
    // Window modality blocks the sheet's own window and its parents and leaves the program's other
    // windows usable.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QAbstractButton* move = nullptr;
    for (QAbstractButton* button : sheet->buttons())
        if (button->text() == QStringLiteral("Move to Trash"))
            move = button;
    ASSERT_NE(move, nullptr);
    QTest::mouseClick(move, Qt::LeftButton);
    // The Trash follows the freedesktop.org layout: the item itself lies under files, and a
    // .trashinfo record of the same name under info.
    const std::string trashed = trash.trashRoot() + "/files/node_modules";
    // Both ends are checked, so a copy in the Trash with the original still in place does not pass
    // for a move.
    ASSERT_TRUE(test::waitUntil([&] { return test::exists(trashed) && !test::exists(root + "/node_modules"); }));
    EXPECT_TRUE(test::exists(trash.trashRoot() + "/info/node_modules.trashinfo"));
    // The card reloads the project, which has no build folder left.
    ASSERT_TRUE(test::waitUntil([&] { return card.info() && card.info()->artifacts.empty(); }));

    // The sheet had the keyboard; back to the list.
    QWidget* top = card.window();
    top->activateWindow();
    // activateWindow() is a request to the window system; this sets Qt's own active window
    // directly. It must come before setFocus(), since a widget in an inactive window does not
    // become QApplication::focusWidget().
    QApplication::setActiveWindow(top);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == top; }));
    pane.outline()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
    // Read before Ctrl+Z, to make sure that the key will undo this move and not some other
    // operation.
    EXPECT_EQ(delegate->undoManager().undoMenuItemTitle(), QStringLiteral("Undo Move to Trash"));
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return test::exists(root + "/node_modules/left-pad/index.js"); }));
    EXPECT_FALSE(test::exists(trashed));
    // The file can be back on disk while the undo still has work to finish.
    ASSERT_TRUE(test::waitUntil([] { return !FileOps::undoWorkPending(); }));
}

// At the inspector's width when a window opens, the column fits its scroll view: the build
// folders' sizes, the Clean button, the pop-ups of Sharing & Permissions and the cards' titles
// end inside it.
TEST_F(AppProjectCard, AtTheDefaultWidthNothingInTheColumnEndsPastTheScrollView)
{
    const std::string root = project();
    // Makes the folder a Cargo project as well, so that target is listed as a second build folder
    // beside node_modules.
    tree.file("work/app/Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
    tree.file("work/app/target/debug/app", "built\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({URL::fileURL(root, true)}, true);
    press(Qt::Key_I, Qt::ControlModifier);
    InspectorViewController& inspector = *m_window->split().inspector();
    ProjectInspectorView& card = *qobject_cast<DeveloperInspectorCards*>(inspector.developer()->cards())->projectCard();
    ASSERT_TRUE(test::waitUntil([&] {
        return card.info() && !card.info()->isMeasuring() && card.artifactRow("target") && card.cleanButton();
    }));
    // Qt lays widgets out through posted events, so the queue is drained before widths and
    // positions are read.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(inspector.width(), MainSplitViewController::inspectorDefault);
    QWidget* viewport = inspector.scrollView()->viewport();
    QWidget* column = inspector.scrollView()->widget();
    EXPECT_LE(column->width(), viewport->width());
    // Gives a widget's right edge in the column's coordinates, however deeply it is nested. A
    // label 60 wide that starts at x = 200 ends at 260, which is then compared with the viewport's
    // width.
    const auto rightEdge = [&](const QWidget* widget) { return widget->mapTo(column, QPoint(widget->width(), 0)).x(); };
    for (const char* name : {"node_modules", "target"}) {
        const QLabel* size = card.artifactRow(name)->sizeLabel();
        EXPECT_FALSE(size->text().isEmpty()) << name;
        EXPECT_LE(rightEdge(size), viewport->width()) << name;
    }
    EXPECT_LE(rightEdge(card.cleanButton()), viewport->width());
    const QList<QComboBox*> menus = column->findChildren<QComboBox*>();
    // With no pop-ups found, the loop below would pass without checking anything.
    EXPECT_FALSE(menus.isEmpty());
    for (const QComboBox* menu : menus) {
        if (!menu->isVisibleTo(column))
            continue;
        EXPECT_LE(rightEdge(menu), viewport->width()) << menu->accessibleName().toStdString();
    }
    // Titles too wide for their card end in "…" inside it.
    for (const InspectorCard* each : column->findChildren<InspectorCard*>()) {
        if (!each->isVisibleTo(column))
            continue;
        const QLabel* title = each->titleLabel();
        // A plain QLabel clips text that is too wide, so its edge alone would look right; the text
        // it holds has to be measured as well.
        EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width()) << title->text().toStdString();
        EXPECT_LE(rightEdge(title), viewport->width()) << title->text().toStdString();
    }
}

// Cancel leaves the folder where it is and the card as it was.
TEST_F(AppProjectCard, ACancelledCleanUpMovesNothing)
{
    const std::string root = project();
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({URL::fileURL(root, true)}, true);
    press(Qt::Key_I, Qt::ControlModifier);
    InspectorViewController& inspector = *m_window->split().inspector();
    ProjectInspectorView& card = *qobject_cast<DeveloperInspectorCards*>(inspector.developer()->cards())->projectCard();
    ASSERT_TRUE(test::waitUntil([&] { return card.info() && !card.info()->isMeasuring() && card.cleanButton(); }));
    // Kept for the comparison at the end: finding the same button object again shows that the card
    // was not rebuilt.
    QPushButton* clean = card.cleanButton();
    inspector.scrollView()->ensureWidgetVisible(clean);
    QTest::mouseClick(clean, Qt::LeftButton);
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = shownBox();
        return sheet != nullptr;
    }));
    // Escape presses a message box's cancel button.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return shownBox() == nullptr; }));
    EXPECT_EQ(sheet->parentWidget()->window(), card.window());
    // Work queued by the closing sheet gets its turn first; otherwise a move still waiting to
    // start would go unnoticed by the checks below.
    ASSERT_TRUE(test::drainQueued());
    EXPECT_TRUE(test::exists(root + "/node_modules/left-pad/index.js"));
    EXPECT_EQ(card.cleanButton(), clean);
    EXPECT_FALSE(test::exists(trash.trashRoot() + "/files/node_modules"));
}

// A committed Cargo project whose build folder git ignores, shown as the window's folder: opening
// its card, and cleaning its build folder from there, leave the badges and the pill following
// edits made from outside.
TEST_F(AppProjectCard, BadgesAndThePillFollowEditsAfterTheCardOpensAndAfterAClean)
{
    const std::string root = tree.folder("work/hello");
    tree.file("work/hello/.gitignore", "/target\n");
    tree.file("work/hello/Cargo.toml", "[package]\nname = \"hello\"\nversion = \"0.1.0\"\n");
    tree.file("work/hello/src/main.rs", "fn main() {}\n");
    ASSERT_EQ(test::git(root, {"init", "-q"}), 0);
    ASSERT_EQ(test::git(root, {"add", "."}), 0);
    ASSERT_EQ(test::git(root, {"commit", "-q", "-m", "first"}), 0);
    // Written after the commit. The target folder is ignored and adds nothing, while Cargo.lock is
    // untracked, so the count of changes starts at 1.
    tree.file("work/hello/target/debug/hello", "built\n");
    tree.file("work/hello/Cargo.lock", "# made by the build\n");

    // Cargo.lock, Cargo.toml, src, target.
    BrowserViewController& pane = open(root, 4);
    // Finds the row by its shown name. The result is empty both for a missing row and for a row
    // without a badge.
    const auto badge = [&](const char* name) -> std::optional<GitBadge> {
        const ListingModel& model = pane.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, ListColumns::nameColumn);
            if (index.data(Qt::DisplayRole).toString() == QLatin1String(name)) {
                const QVariant value = index.data(ListingModel::gitBadgeRole);
                return value.isValid() ? std::optional(value.value<GitBadge>()) : std::nullopt;
            }
        }
        return std::nullopt;
    };
    // Empty while the pill is missing, hidden or without a model, which keeps "not shown yet"
    // apart from a count of 0 and lets the waits poll it.
    const auto changes = [&]() -> std::optional<std::int64_t> {
        PathBar* bar = m_window->pathBars().windowPathBar();
        GitBranchPill* pill = bar ? bar->branchPill() : nullptr;
        if (!pill || !pill->model() || pill->isHidden())
            return std::nullopt;
        return pill->model()->changes;
    };
    const auto state = [&](const char* name) { return badge(name) ? std::optional(badge(name)->state) : std::nullopt; };
    ASSERT_TRUE(test::waitUntil([&] { return changes() == std::optional<std::int64_t>(1); }, std::chrono::seconds(10)));
    EXPECT_EQ(state("Cargo.lock"), std::optional(GitFileState::untracked));

    press(Qt::Key_I, Qt::ControlModifier);
    InspectorViewController& inspector = *m_window->split().inspector();
    ProjectInspectorView& card = *qobject_cast<DeveloperInspectorCards*>(inspector.developer()->cards())->projectCard();
    ASSERT_TRUE(test::waitUntil([&] {
        return card.isVisibleTo(&inspector) && card.info() && !card.info()->isMeasuring() && card.info()->git
               && card.artifactRow("target");
    }));
    EXPECT_EQ(card.info()->git->outcome, GitStatusSnapshot::Outcome::ok());
    ASSERT_TRUE(test::drainQueued(2));
    // Opening the card ran a git status of its own, and the list must still have its badges
    // afterwards.
    EXPECT_EQ(state("Cargo.lock"), std::optional(GitFileState::untracked)) << "the card's status run took the badges";
    EXPECT_EQ(changes(), std::optional<std::int64_t>(1));

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // wait begins. Cargo.toml is tracked and becomes modified, taking the count from 1 to 2.
    std::ofstream(root + "/Cargo.toml", std::ios::app) << "edition = \"2021\"\n";
    ASSERT_TRUE(test::waitUntil([&] { return state("Cargo.toml") == std::optional(GitFileState::modified); },
                                std::chrono::seconds(10)));
    ASSERT_TRUE(test::waitUntil([&] { return changes() == std::optional<std::int64_t>(2); }, std::chrono::seconds(10)));
    EXPECT_EQ(state("Cargo.lock"), std::optional(GitFileState::untracked));

    QPushButton* clean = card.cleanButton();
    ASSERT_TRUE(clean && clean->isEnabled());
    inspector.scrollView()->ensureWidgetVisible(clean);
    QTest::mouseClick(clean, Qt::LeftButton);
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (sheet = shownBox()) != nullptr; }));
    QAbstractButton* move = nullptr;
    for (QAbstractButton* button : sheet->buttons())
        if (button->text() == QStringLiteral("Move to Trash"))
            move = button;
    ASSERT_NE(move, nullptr);
    QTest::mouseClick(move, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !test::exists(root + "/target") && card.info() && card.info()->artifacts.empty(); }));
    // The git state is optional and may arrive after the artifacts, so it gets its own wait before
    // it is dereferenced.
    ASSERT_TRUE(test::waitUntil([&] { return card.info()->git.has_value(); }));
    EXPECT_EQ(card.info()->git->outcome, GitStatusSnapshot::Outcome::ok());
    EXPECT_EQ(card.info()->git->branch.head, std::optional<QString>(QStringLiteral("main")));
    // Still Cargo.lock and Cargo.toml: removing an ignored folder is no change to git.
    EXPECT_EQ(card.info()->git->counts.changed(), 2);

    std::ofstream(root + "/src/main.rs", std::ios::app) << "// more\n";
    // The list shows the top level of the project, so the edit to src/main.rs appears as a badge
    // on the src row. It is the third change.
    ASSERT_TRUE(test::waitUntil([&] { return state("src") == std::optional(GitFileState::modified); },
                                std::chrono::seconds(10)));
    ASSERT_TRUE(test::waitUntil([&] { return changes() == std::optional<std::int64_t>(3); }, std::chrono::seconds(10)));
    EXPECT_EQ(state("Cargo.toml"), std::optional(GitFileState::modified));
    // The open card follows the outside edit too. Its git state is tested first because it may be
    // empty during a reload.
    ASSERT_TRUE(test::waitUntil([&] { return card.info()->git && card.info()->git->counts.changed() == 3; }));
}

} // namespace
} // namespace vf
