// A window on a git work tree, as a user meets it: an edit made from outside shows its badge in
// the list, the grid and the columns without a reload, and the path bar's pill follows the branch.
#include "App/AppDelegate.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneModes.h"
#include "Dev/GitRunner.h"
#include "GridView/FileCollectionView.h"
#include "Dev/GitStatusStore.h"
#include "PathBarView/GitBranchPill.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/PathBar.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "TestSupport/GitFixtures.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/StaleIndexFixtures.h"
#include "Commands/VellFilesCommand.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/ScreenshotFolder.h"
#include "NativeParts.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowPathBars.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <fstream>

namespace vf {
namespace {

using test::git;
using test::waitUntil;

class GitWindowTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        services.preferences().setViewMode(0);
    }

    // git of the fixtures and the program's own runs read no configuration of the machine's user.
    test::ScopedVariable home {"HOME", tree.folder("home")};
    test::ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("config")};

    // The program's window on the folder, active, with its rows listed.
    BrowserWindowController& open(const std::string& folder)
    {
        BrowserWindowController& window = delegate->openWindow(URL::fileURL(folder, true));
        EXPECT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
        BrowserViewController& browser = window.pane().browser();
        EXPECT_TRUE(waitUntil([&] { return browser.loading().isLoaded && !browser.loading().reads().task(); }));
        return window;
    }

    // Keys as a keyboard sends them, to the window, which routes them to its focus.
    static void press(BrowserWindowController& window, const QKeySequence& keys)
    {
        QTest::keySequence(window.page().group(), keys);
        QApplication::processEvents();
    }

    static std::optional<GitBadge> listBadge(BrowserWindowController& window, const std::string& name)
    {
        const ListingModel& model = window.pane().browser().model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, ListColumns::nameColumn);
            if (index.data(Qt::DisplayRole).toString() == QString::fromStdString(name)) {
                const QVariant value = index.data(ListingModel::gitBadgeRole);
                return value.isValid() ? std::optional(value.value<GitBadge>()) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Whether the pane's view shows a pixel of the light "modified" orange (the letter).
    static bool showsModifiedColour(BrowserWindowController& window)
    {
        QWidget* view = window.pane().browser().view();
        if (!view)
            return false;
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor wanted = GitColors::modified().light;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The letter's strokes are thinner than a pixel: antialiased, its core is near the
                // colour, never on it.
                if (std::abs(c.red() - wanted.red()) <= 24 && std::abs(c.green() - wanted.green()) <= 24
                    && std::abs(c.blue() - wanted.blue()) <= 32)
                    return true;
            }
        return false;
    }

    static GitBranchPill* pill(BrowserWindowController& window)
    {
        PathBar* bar = window.pathBars().windowPathBar();
        return bar ? bar->branchPill() : nullptr;
    }

    static void shoot(BrowserWindowController& window, const char* name)
    {
        window.page().group()->window()->grab().save(test::screenshotFolder() + QLatin1Char('/')
                                                     + QLatin1String(name) + QStringLiteral(".png"));
    }
};

TEST_F(GitWindowTest, AnEditFromOutsideShowsItsBadgeInEveryViewAndThePillFollowsTheBranch)
{
    if (!GitRunner::isAvailable())
        GTEST_SKIP() << "no git at /usr/bin/git or /usr/local/bin/git";
    const std::string root = test::committedRepository(tree, "work");
    ASSERT_FALSE(root.empty());
    // Two commits ahead of the upstream branch "base", one behind it.
    ASSERT_EQ(git(root, {"branch", "base"}), 0);
    ASSERT_EQ(git(root, {"commit", "-q", "--allow-empty", "-m", "a1"}), 0);
    ASSERT_EQ(git(root, {"commit", "-q", "--allow-empty", "-m", "a2"}), 0);
    ASSERT_EQ(git(root, {"checkout", "-q", "base"}), 0);
    ASSERT_EQ(git(root, {"commit", "-q", "--allow-empty", "-m", "b1"}), 0);
    ASSERT_EQ(git(root, {"checkout", "-q", "main"}), 0);
    ASSERT_EQ(git(root, {"branch", "-q", "--set-upstream-to=base"}), 0);

    BrowserWindowController* window = &open(root);
    ASSERT_TRUE(waitUntil([&] { return pill(*window) && pill(*window)->model(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return pill(*window)->model()->ahead == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(pill(*window)->model()->branch, QStringLiteral("main"));
    EXPECT_EQ(pill(*window)->model()->behind, 1);
    EXPECT_EQ(pill(*window)->model()->changes, std::optional<std::int64_t>(0));
    EXPECT_FALSE(listBadge(*window, "tracked.txt")) << "a clean file shows no badge";

    // An edit from a shell, not through the program.
    std::ofstream(root + "/tracked.txt", std::ios::app) << "x\n";
    ASSERT_TRUE(waitUntil([&] { return listBadge(*window, "tracked.txt").has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(listBadge(*window, "tracked.txt")->state, GitFileState::modified);
    EXPECT_EQ(listBadge(*window, "tracked.txt")->staging, std::optional(GitStaging::unstaged));
    ASSERT_TRUE(waitUntil([&] { return pill(*window)->model()->changes == std::optional<std::int64_t>(1); }));
    EXPECT_TRUE(waitUntil([&] { return showsModifiedColour(*window); })) << "list";
    shoot(*window, "git-window-list");

    press(*window, QKeySequence(Qt::CTRL | Qt::Key_2));
    ASSERT_EQ(window->pane().browser().modes().currentMode(), BrowserViewMode::grid);
    EXPECT_TRUE(waitUntil([&] { return showsModifiedColour(*window); })) << "grid";
    shoot(*window, "git-window-grid");

    press(*window, QKeySequence(Qt::CTRL | Qt::Key_3));
    ASSERT_EQ(window->pane().browser().modes().currentMode(), BrowserViewMode::columns);
    EXPECT_TRUE(waitUntil([&] { return showsModifiedColour(*window); })) << "columns";
    shoot(*window, "git-window-columns");
}

TEST_F(GitWindowTest, ThePillTellsARebaseAndADetachedHeadCopiesItsFullCommitID)
{
    if (!GitRunner::isAvailable())
        GTEST_SKIP() << "no git at /usr/bin/git or /usr/local/bin/git";
    const std::string root = test::committedRepository(tree, "work");
    ASSERT_FALSE(root.empty());
    BrowserWindowController* window = &open(root);
    ASSERT_TRUE(waitUntil([&] { return pill(*window) && pill(*window)->model(); }, std::chrono::seconds(10)));

    // A rebase stopped at its third of seven steps, as git leaves its markers.
    tree.file("work/.git/rebase-merge/msgnum", "3\n");
    tree.file("work/.git/rebase-merge/end", "7\n");
    tree.file("work/.git/rebase-merge/head-name", "refs/heads/main\n");
    ASSERT_TRUE(waitUntil(
        [&] { return pill(*window)->model()->operation == std::optional<QString>(QStringLiteral("Rebasing 3/7")); },
        std::chrono::seconds(10)));
    shoot(*window, "git-window-rebasing");
    std::filesystem::remove_all(root + "/.git/rebase-merge");

    ASSERT_EQ(git(root, {"checkout", "-q", "--detach"}), 0);
    const std::string commit = test::gitRun(root, {"rev-parse", "HEAD"}).output.substr(0, 40);
    ASSERT_EQ(commit.size(), 40u);
    ASSERT_TRUE(waitUntil([&] { return pill(*window)->model()->isDetached; }, std::chrono::seconds(10)));
    EXPECT_EQ(pill(*window)->model()->branch, QString::fromStdString(commit.substr(0, 7)));

    QApplication::clipboard()->clear();
    QTest::mouseClick(pill(*window), Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    QAction* copy = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Copy Commit ID"))
            copy = action;
    ASSERT_TRUE(copy) << "a detached head offers its commit id";
    shoot(*window, "git-window-detached-menu");
    copy->trigger();
    menu->close();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(commit));
}

// Six folders deep in a narrow window, the toolbar's crumbs leave their middle out before the
// pill goes: it stays beside its repository's crumb, with a merge in progress too.
TEST_F(GitWindowTest, SixFoldersDeepInANarrowWindowThePillKeepsItsPlace)
{
    if (!GitRunner::isAvailable())
        GTEST_SKIP() << "no git at /usr/bin/git or /usr/local/bin/git";
    const std::string root = test::committedRepository(tree, "w");
    ASSERT_FALSE(root.empty());
    const std::string deep = tree.folder("w/a/b/c/d/e");
    tree.file("w/a/b/c/d/e/f.txt", "f\n");
    BrowserWindowController* window = &open(deep);
    QWidget* top = window->page().group()->window();
    PathBar* bar = window->pathBars().windowPathBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pill(*window) && pill(*window)->model(); }, std::chrono::seconds(10)));

    const auto shownCrumbs = [&] {
        int shown = 0;
        for (const CrumbButton* crumb : bar->crumbs()->buttons())
            shown += crumb->isVisibleTo(bar) ? 1 : 0;
        return shown;
    };
    const auto rootCrumb = [&]() -> CrumbButton* {
        for (const PathBreadcrumbs::Step& step : bar->crumbs()->steps())
            if (step.branch)
                return step.button;
        return nullptr;
    };
    // The pill sits wholly inside the row, right of its own crumb.
    const auto pillInPlace = [&] {
        GitBranchPill* shown = pill(*window);
        CrumbButton* crumb = rootCrumb();
        if (!shown || !crumb || !shown->isVisibleTo(bar) || !crumb->isVisibleTo(bar))
            return false;
        const QRect row = bar->crumbs()->rect();
        const QRect at = shown->geometry();
        return row.contains(at) && at.left() >= crumb->geometry().right();
    };
    // The window's narrowest, and a little wider.
    for (const int width : {top->minimumWidth(), top->minimumWidth() + 40, top->minimumWidth() + 90}) {
        SCOPED_TRACE(width);
        top->resize(width, 500);
        ASSERT_TRUE(test::drainQueued(2));
        EXPECT_LT(shownCrumbs(), int(bar->crumbs()->buttons().size())) << "the row is too narrow for every crumb";
        EXPECT_TRUE(waitUntil(pillInPlace)) << "bar " << bar->width();
    }

    // A merge stopped on a conflict: the pill says so, and still has its place.
    tree.file("w/.git/MERGE_HEAD", test::gitRun(root, {"rev-parse", "HEAD"}).output);
    ASSERT_TRUE(waitUntil(
        [&] { return pill(*window)->model()->operation == std::optional<QString>(QStringLiteral("Merging")); },
        std::chrono::seconds(10)));
    top->resize(top->minimumWidth(), 500);
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_TRUE(waitUntil(pillInPlace));
    shoot(*window, "git-window-deep-narrow");
}

// What git ignores is drawn faint in the icon grid as in the list: the ignored file's cell holds
// less ink than the same kind of file git tracks.
TEST_F(GitWindowTest, TheGridFadesWhatGitIgnoresAsTheListDoes)
{
    if (!GitRunner::isAvailable())
        GTEST_SKIP() << "no git at /usr/bin/git or /usr/local/bin/git";
    const std::string root = test::committedRepository(tree, "work");
    ASSERT_FALSE(root.empty());
    tree.file("work/.gitignore", "ignored.txt\n");
    tree.file("work/ignored.txt", "one\n");
    BrowserWindowController* window = &open(root);
    const ListingModel& list = window->pane().browser().model();
    const auto listDimmed = [&](const char* name) {
        for (int row = 0; row < list.rowCount(); ++row) {
            const QModelIndex index = list.index(row, ListColumns::nameColumn);
            if (index.data(Qt::DisplayRole).toString() == QLatin1String(name))
                return index.data(ListingModel::dimmedRole).toBool();
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return listDimmed("ignored.txt"); }, std::chrono::seconds(10)));
    EXPECT_FALSE(listDimmed("tracked.txt"));

    press(*window, QKeySequence(Qt::CTRL | Qt::Key_2));
    ASSERT_EQ(window->pane().browser().modes().currentMode(), BrowserViewMode::grid);
    FileCollectionView* grid = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (FileCollectionView* each : window->page().group()->findChildren<FileCollectionView*>())
            if (each->isVisible())
                grid = each;
        return grid != nullptr;
    }));
    // The darkness of a cell's pixels, summed: its icon and its name.
    const auto ink = [&](const char* name) {
        QAbstractItemModel* model = grid->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(Qt::DisplayRole).toString() != QLatin1String(name))
                continue;
            const QImage cell = grid->viewport()->grab(grid->visualRect(index)).toImage().convertToFormat(QImage::Format_RGB32);
            const int background = qGray(cell.pixel(0, 0));
            double sum = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x)
                    sum += std::abs(background - qGray(cell.pixel(x, y)));
            return sum;
        }
        return -1.0;
    };
    ASSERT_TRUE(waitUntil([&] { return ink("tracked.txt") > 0 && ink("ignored.txt") > 0; }));
    EXPECT_TRUE(waitUntil([&] { return ink("ignored.txt") < 0.7 * ink("tracked.txt"); }))
        << ink("ignored.txt") << " against " << ink("tracked.txt");
    shoot(*window, "git-window-grid-ignored");
}

// Every file touched from outside (a copy, a restore) leaves git's index stale; while another
// git holds that index, the refresh that brings the badges back waits, and the pill's tooltip
// says so. Once it is let go, the badges come without the user's git.
TEST_F(GitWindowTest, WhileAnotherGitHoldsAStaleIndexThePillSaysWhyTheBadgesWait)
{
    if (!GitRunner::isAvailable())
        GTEST_SKIP() << "no git at /usr/bin/git or /usr/local/bin/git";
    const std::string root = test::committedFiles(tree, "work", 240, 512 * 1024);
    ASSERT_FALSE(root.empty());
    const auto limit = test::staleIndexLimit(root);
    if (!limit)
        GTEST_SKIP() << "a stale index costs too little here to tell";
    // The store is the process's: its limit goes back with the test.
    struct Kept {
        GitStatusStore& store;
        double timeout;
        ~Kept() { store.timeout = timeout; }
    } kept {services.git(), services.git().timeout};
    services.git().timeout = *limit;
    std::ofstream(root + "/d0/f1.txt", std::ios::app) << "changed\n";
    tree.file("work/.git/index.lock", "");

    BrowserWindowController* window = &open(root + "/d0");
    const auto toolTip = [&] { return pill(*window) && pill(*window)->model() ? pill(*window)->toolTipText() : QString(); };
    ASSERT_TRUE(waitUntil([&] { return toolTip().contains(QStringLiteral("Waiting for another git to finish")); },
                          std::chrono::seconds(10)))
        << toolTip().toStdString();
    EXPECT_FALSE(listBadge(*window, "f1.txt"));
    QTest::mouseMove(pill(*window));
    shoot(*window, "git-window-index-waits");

    std::filesystem::remove(root + "/.git/index.lock");
    ASSERT_TRUE(waitUntil([&] { return listBadge(*window, "f1.txt").has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(listBadge(*window, "f1.txt")->state, GitFileState::modified);
    EXPECT_FALSE(toolTip().contains(QStringLiteral("git's index"))) << toolTip().toStdString();
    EXPECT_FALSE(test::exists(root + "/.git/index.lock"));
}

} // namespace
} // namespace vf
