/*
 * Checks the pill that shows a repository's branch, from the model behind it to its drawn pixels.
 * A model comes from a git status snapshot or is built by hand, and setModel turns it into width,
 * texts, menu and visibility, while no model leaves the pill hidden. The helpers at the top make
 * the snapshot and the two base models, and most tests change a copy of one in a few fields. Later
 * tests send mouse and hover events, place the pill in a path bar and save a picture.
 */
#include "Desktop/Clipboard.h"
#include "Dev/GitStatusBadge.h"
#include "PathBarFixture.h"
#include "PathBarView/GitBranchPill.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"

#include <QAction>
#include <QClipboard>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace vf {
namespace {

using Model = GitBranchPill::Model;
using Outcome = GitStatusSnapshot::Outcome;

// All 40 digits are kept for copying. The shortened form expected in texts is the first seven,
// 0123456.
const QString fullOID = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// A status with something in each part the model reads. The counts add up to 2 modified + 1
// untracked + 1 conflicted = 4 changes, and the conflicted path is also reported on its own.
GitStatusSnapshot snapshot(Outcome outcome)
{
    GitStatusSnapshot s;
    s.branch.head = QStringLiteral("main");
    s.branch.oid = fullOID;
    s.branch.upstream = QStringLiteral("origin/main");
    s.branch.ahead = 2;
    s.branch.behind = 1;
    s.counts.modified = 2;
    s.counts.untracked = 1;
    s.counts.conflicted = 1;
    s.stashCount = 4;
    s.outcome = std::move(outcome);
    return s;
}

// Built by hand with 3 changes and neither conflicts nor stashes, so it does not equal the model
// of snapshot().
Model tracking()
{
    Model m(QStringLiteral("main"));
    m.oid = fullOID;
    m.upstream = QStringLiteral("origin/main");
    m.ahead = 2;
    m.behind = 1;
    m.changes = 3;
    return m;
}

Model detached()
{
    // The second argument marks the head as detached, and the name is then the short commit ID.
    // The changes stay unset, which means unknown and not zero.
    Model m(QStringLiteral("0123456"), true);
    m.oid = fullOID;
    return m;
}

TEST(GitBranchPillModel, ComesFromTheSnapshotAndCountsChangesOnlyAfterAGoodRun)
{
    Model good = tracking();
    // Replaces the 3 from tracking() with the snapshot's sum of 4.
    good.changes = 4;
    good.conflicts = 1;
    good.stashCount = 4;
    Model timedOut = good;
    // A run that did not finish leaves the number of changes unknown, so it is cleared, while
    // branch, conflicts and stashes are kept and the model is marked stale.
    timedOut.changes.reset();
    timedOut.isStale = true;
    timedOut.staleReason = Model::StaleReason::timedOut;
    Model failed = timedOut;
    failed.staleReason = Model::StaleReason::failed;

    GitStatusSnapshot rebasing = snapshot(Outcome::ok());
    rebasing.operation = GitOperation::rebasing(3, 7);
    Model rebasingModel = good;
    rebasingModel.operation = QStringLiteral("Rebasing 3/7");

    GitStatusSnapshot headless = snapshot(Outcome::ok());
    // Without a branch name the model falls back to the first seven digits of the commit ID and
    // counts as detached.
    headless.branch.head.reset();
    Model headlessModel = good;
    headlessModel.branch = QStringLiteral("0123456");
    headlessModel.isDetached = true;

    const std::vector<std::pair<GitStatusSnapshot, Model>> cases {
        {snapshot(Outcome::ok()), good},
        {snapshot(Outcome::timedOut()), timedOut},
        {snapshot(Outcome::failed(QStringLiteral("fatal: detected dubious ownership"))), failed},
        {rebasing, rebasingModel},
        {headless, headlessModel},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Model(cases[i].first), cases[i].second) << "case " << i;

    EXPECT_EQ(Model::placeholder(std::nullopt), std::nullopt) << "no pill before the first status of a detached HEAD";
    EXPECT_EQ(Model::placeholder(QStringLiteral("main")), Model(QStringLiteral("main")));
}

// Rounds a text's width up to whole pixels, so 27.2 becomes 28. Each piece is rounded by itself
// before the sum, and rounding only the total could come out smaller.
double ceilWidth(const QFont& font, const QString& text)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

TEST(GitBranchPill, TakesItsWidthFromItsPiecesAndNoRoomWithoutAModel)
{
    GitBranchPill pill;
    EXPECT_TRUE(pill.isHidden());
    // The height stays 22 without a model; only the width drops to nothing.
    EXPECT_EQ(pill.sizeHint(), QSize(0, 22));

    pill.setModel(Model(QStringLiteral("main")));
    EXPECT_FALSE(pill.isHidden());
    // 26 pixels before the name and 8 after it. With no known changes there is neither a dot nor
    // counts to add.
    EXPECT_EQ(pill.sizeHint(), QSize(int(26 + ceilWidth(GitBranchPill::nameFont(), QStringLiteral("main")) + 8), 22));

    Model counted = tracking();
    pill.setModel(counted);
    // The text measured is an up arrow with 2 and a down arrow with 1, for ahead and behind.
    const double counts = ceilWidth(GitBranchPill::countFont(), QStringLiteral("\u21912 \u21931"));
    const double name = ceilWidth(GitBranchPill::nameFont(), QStringLiteral("main"));
    EXPECT_EQ(pill.sizeHint().width(), int(26 + name + counts + 6 + 12 + 8)) << "counts and a dot";

    counted.operation = QStringLiteral("Rebasing 3/7");
    pill.setModel(counted);
    // The tag is measured in capitals, although the model holds "Rebasing 3/7". Its width plus 6
    // takes the place of the dot's 12 in the sum below.
    const double tag = ceilWidth(GitBranchPill::tagFont(), QStringLiteral("REBASING 3/7"));
    EXPECT_EQ(pill.sizeHint().width(), int(26 + name + counts + 6 + tag + 6 + 8)) << "a tag instead of the dot";

    // 72 characters, well past the 180 pixels a name may take, so the pill stops at 26 + 180 + 8 =
    // 214. The name is cut in the middle, which keeps both its start and its end readable.
    const QString longName = QStringLiteral("feature/") + QString(60, QLatin1Char('x')) + QStringLiteral("-end");
    pill.setModel(Model(longName));
    EXPECT_EQ(pill.sizeHint().width(), 26 + 180 + 8);
    const QString shown = pill.shownName();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("feat")) && shown.endsWith(QStringLiteral("-end"))
                && shown.contains(QChar(0x2026)))
        << shown.toStdString();
    EXPECT_LE(QFontMetricsF(GitBranchPill::nameFont()).horizontalAdvance(shown), 180);

    pill.setModel(std::nullopt);
    EXPECT_TRUE(pill.isHidden());
    EXPECT_EQ(pill.sizeHint(), QSize(0, 22));
}

TEST(GitBranchPill, DescribesTheBranchInItsToolTipAndLabel)
{
    Model clean(QStringLiteral("main"));
    // Zero is a known result and gives "Working tree clean". Left unset, as in the detached case,
    // the line is missing.
    clean.changes = 0;
    // Counts without an upstream: the tooltip leaves out the tracking line but still gives ahead
    // and behind. One change also checks the singular.
    Model ahead(QStringLiteral("main"));
    ahead.ahead = 1;
    ahead.behind = 3;
    ahead.changes = 1;
    Model rebasing = tracking();
    rebasing.operation = QStringLiteral("Rebasing 3/7");
    Model timedOut = tracking();
    timedOut.changes.reset();
    timedOut.isStale = true;
    timedOut.staleReason = Model::StaleReason::timedOut;
    Model failed = timedOut;
    failed.staleReason = Model::StaleReason::failed;
    Model refreshing = timedOut;
    refreshing.isRefreshingIndex = true;
    // Both flags are set here, and the text about waiting wins over the one about refreshing.
    Model waiting = refreshing;
    waiting.isWaitingForGit = true;
    Model notRefreshed = clean;
    // A failed index refresh is told in the tooltip only. The accessible label stays that of the
    // clean model.
    notRefreshed.indexRefreshFailure = QStringLiteral("couldn't lock the index: Permission denied");
    struct Case {
        Model model;
        const char* toolTip;
        const char* label;
    };
    const std::vector<Case> cases {
        {tracking(), "On branch main\nTracking origin/main\n2 ahead, 1 behind\n3 changed files",
         "Branch main, 2 ahead, 1 behind, 3 changes"},
        {detached(), "Detached HEAD at 0123456", "Detached at 0123456"},
        {clean, "On branch main\nWorking tree clean", "Branch main, no changes"},
        {ahead, "On branch main\n1 ahead, 3 behind\n1 changed file", "Branch main, 1 ahead, 3 behind, 1 change"},
        {rebasing, "On branch main\nTracking origin/main\n2 ahead, 1 behind\n3 changed files",
         "Branch main, Rebasing 3/7, 2 ahead, 1 behind, 3 changes"},
        {timedOut, "On branch main\nTracking origin/main\n2 ahead, 1 behind\ngit status timed out; showing the last known state",
         "Branch main, 2 ahead, 1 behind, status timed out"},
        {failed, "On branch main\nTracking origin/main\n2 ahead, 1 behind\ngit status failed; showing the last known state",
         "Branch main, 2 ahead, 1 behind, status failed"},
        {refreshing,
         "On branch main\nTracking origin/main\n2 ahead, 1 behind\ngit status timed out; showing the last known state\n"
         "Refreshing git's index, whose file dates are out of date; the status follows",
         "Branch main, 2 ahead, 1 behind, status timed out"},
        {waiting,
         "On branch main\nTracking origin/main\n2 ahead, 1 behind\ngit status timed out; showing the last known state\n"
         "Waiting for another git to finish to refresh git's index",
         "Branch main, 2 ahead, 1 behind, status timed out"},
        {notRefreshed,
         "On branch main\nWorking tree clean\nCouldn't refresh git's index: couldn't lock the index: Permission denied",
         "Branch main, no changes"},
    };
    // One pill goes through all the cases, so a text left over from the model before would show up
    // as a mismatch.
    GitBranchPill pill;
    for (const Case& c : cases) {
        pill.setModel(c.model);
        EXPECT_EQ(pill.toolTipText(), QString::fromUtf8(c.toolTip)) << c.label;
        EXPECT_EQ(pill.toolTip(), QString::fromUtf8(c.toolTip)) << c.label;
        EXPECT_EQ(pill.accessibleName(), QString::fromUtf8(c.label));
    }
    // Qt shows a tooltip that looks like HTML as rich text, so the text given to the widget has to
    // differ from the plain one for such a name.
    pill.setModel(Model(QStringLiteral("<b>x")));
    EXPECT_NE(pill.toolTip(), pill.toolTipText()) << "a branch name is never read as markup";
    pill.setModel(std::nullopt);
    EXPECT_TRUE(pill.toolTip().isEmpty());
}

// What the menu tests compare of an entry: its text and whether it can be chosen.
struct Item {
    std::string text;   // empty for a separator
    bool enabled;
    bool operator==(const Item&) const = default;
};

// Lists the menu's entries in order. A separator is an action as well and reports itself enabled,
// hence the {"", true} in the expected lists.
std::vector<Item> items(QMenu& menu)
{
    std::vector<Item> out;
    for (QAction* action : menu.actions())
        out.push_back({action->isSeparator() ? std::string() : action->text().toStdString(), action->isEnabled()});
    return out;
}

TEST(GitBranchPill, ItsMenuListsTheUpstreamCountsAndCopyCommands)
{
    Model noUpstream(QStringLiteral("topic"));
    noUpstream.changes = 0;
    noUpstream.stashCount = 1;
    // Has no commit ID, so its menu offers only the branch name to copy, and no line about changes
    // as they are unknown.
    Model unborn(QStringLiteral("main"));
    Model stale = tracking();
    stale.changes.reset();
    stale.stashCount = 2;
    // Level with the upstream: the tracking line then stands without any counts.
    stale.ahead = 0;
    stale.behind = 0;
    const std::vector<std::pair<Model, std::vector<Item>>> cases {
        {tracking(),
         {{"Tracking origin/main \u00B7 2 ahead, 1 behind", false}, {"3 changed files", false}, {"", true},
          {"Copy Branch Name", true}, {"Copy Commit ID", true}}},
        {detached(), {{"", true}, {"Copy Commit ID", true}}},
        {noUpstream, {{"No upstream branch", false}, {"Working tree clean", false}, {"1 stash", false}, {"", true},
                      {"Copy Branch Name", true}}},
        {unborn, {{"No upstream branch", false}, {"", true}, {"Copy Branch Name", true}}},
        {stale, {{"Tracking origin/main", false}, {"2 stashes", false}, {"", true}, {"Copy Branch Name", true},
                 {"Copy Commit ID", true}}},
    };
    GitBranchPill pill;
    // Without a model there is nothing to list, so callers must be ready for null.
    EXPECT_EQ(pill.makeMenu(&pill), nullptr);
    for (const auto& [model, expected] : cases) {
        pill.setModel(model);
        // The menu is also a child of the pill. Deleting it here first is fine, as a QObject takes
        // itself off its parent's list when it is destroyed.
        std::unique_ptr<QMenu> menu(pill.makeMenu(&pill));
        EXPECT_EQ(items(*menu), expected) << model.branch.toStdString();
    }
}

// The first entry with exactly this text, or null when the menu has none.
QAction* action(QMenu& menu, const QString& text)
{
    for (QAction* a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

TEST(GitBranchPill, CopiesTheBranchOrTheWholeCommitID)
{
    // Declared before the clipboard and the pill, which refer to what stands above them and are
    // destroyed first.
    NotificationCenter notifications;
    Clipboard clipboard(QGuiApplication::clipboard(), notifications);
    GitBranchPill pill(&clipboard);
    const auto copied = [&](const Model& model, const QString& item) {
        // Emptied first, so a text copied by an earlier call cannot pass for this one's result.
        QGuiApplication::clipboard()->clear();
        pill.setModel(model);
        std::unique_ptr<QMenu> menu(pill.makeMenu(&pill));
        QAction* chosen = action(*menu, item);
        EXPECT_NE(chosen, nullptr) << item.toStdString();
        // EXPECT_NE carries on after a failure, and the ASSERT forms cannot be used in a lambda
        // that returns a value, so null is checked again.
        if (chosen)
            chosen->trigger();
        return QGuiApplication::clipboard()->text();
    };
    // The pill shows 0123456, but all 40 digits are copied.
    EXPECT_EQ(copied(detached(), QStringLiteral("Copy Commit ID")), fullOID);
    EXPECT_EQ(copied(tracking(), QStringLiteral("Copy Branch Name")), QStringLiteral("main"));
    EXPECT_EQ(copied(tracking(), QStringLiteral("Copy Commit ID")), fullOID);
}

TEST(GitBranchPill, AClickOpensTheMenuBelowItsLeftEdge)
{
    QWidget window;
    auto* pill = new GitBranchPill(&window);
    pill->setModel(tracking());
    // The window has no layout, so the pill is given its place and size by hand.
    pill->setGeometry(QRect(QPoint(10, 10), pill->sizeHint()));
    window.resize(300, 100);
    window.show();
    QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(20, 11));
    ASSERT_TRUE(test::waitUntil([&] { return pill->menu() && pill->menu()->isVisible(); }));
    // The menu's place follows from the pill, not from the click at x 20: its left edge, 4 pixels
    // below the bottom.
    EXPECT_EQ(pill->menu()->pos(), pill->mapToGlobal(QPoint(0, pill->height() + 4)));
    EXPECT_EQ(items(*pill->menu()).back(), (Item {"Copy Commit ID", true}));
    pill->menu()->close();

    int clicks = 0;
    // The comparison adds 1 only when the handler is passed this very pill.
    pill->onClick = [&](GitBranchPill& clicked) { clicks += &clicked == pill; };
    QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(20, 11));
    EXPECT_EQ(clicks, 1);
    // The earlier menu may be gone or just closed, and either will do.
    EXPECT_TRUE(!pill->menu() || !pill->menu()->isVisible()) << "onClick replaces the menu";
}

// Renders the widget into an image and reads one point of it, given in the widget's own
// coordinates.
QColor pixel(QWidget& widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

TEST(GitBranchPill, HoverRaisesTheCapsuleUntilThePointerLeavesOrThePillHides)
{
    QWidget window;
    auto* pill = new GitBranchPill(&window);
    pill->setModel(tracking());
    pill->resize(pill->sizeHint());
    window.resize(300, 60);
    window.show();
    // Half of the 22 pixel height and left of where the name begins at 26, so the point lies on
    // the capsule's fill and not on text.
    const QPoint inside(4, 11);
    const QColor plain = pixel(*pill, inside);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), pill->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(pill, &enter);
    EXPECT_TRUE(pill->isHovering());
    const QColor hovered = pixel(*pill, inside);
    // 0.05 more of the label colour over the window.
    EXPECT_NEAR(plain.lightness() - hovered.lightness(), 0.05 * (plain.lightness() / (1 - 0.06)), 3);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(pill, &leave);
    EXPECT_FALSE(pill->isHovering());
    QCoreApplication::sendEvent(pill, &enter);
    // No leave event is sent this time: hiding has to end the hover by itself.
    pill->hide();
    EXPECT_FALSE(pill->isHovering());
    pill->show();
    QCoreApplication::sendEvent(pill, &enter);
    QWidget other;
    pill->setParent(&other);
    EXPECT_FALSE(pill->isHovering()) << "moved to another window";
    // Back to its first window before other is destroyed, which would delete the pill as its
    // child.
    pill->setParent(&window);
}

TEST(GitBranchPill, TheDotTakesTheConflictColourWhenAPathConflicts)
{
    QWidget window;
    auto* pill = new GitBranchPill(&window);
    window.resize(300, 60);
    window.show();
    Model model(QStringLiteral("main"));
    // Changes are needed in both rounds, so that a dot is drawn even without conflicts.
    model.changes = 2;
    const QPalette palette = pill->palette();
    for (const auto& [conflicts, colour] :
         {std::pair {0, GitColors::modified().light}, std::pair {1, GitColors::conflicted().light}}) {
        model.conflicts = conflicts;
        pill->setModel(model);
        pill->resize(pill->sizeHint());
        // The middle of the dot: after the 26 pixels and the name come a gap of 6 and half the
        // dot's width, 3. The height of 11 is the pill's middle.
        const int x = int(26 + ceilWidth(GitBranchPill::nameFont(), model.branch) + 6 + 3);
        const QColor drawn = pixel(*pill, QPoint(x, 11));
        EXPECT_NEAR(drawn.red(), colour.red(), 3);
        EXPECT_NEAR(drawn.green(), colour.green(), 3);
        EXPECT_NEAR(drawn.blue(), colour.blue(), 3);
    }
}

// Counts the relayouts a widget is asked for.
class LayoutRequests : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Adds one for a layout request and nothing for other events. Returning false lets the
        // event go on to the widget.
        count += event->type() == QEvent::LayoutRequest;
        return false;
    }
};

TEST(GitBranchPill, AnEqualModelAsksForNoRelayout)
{
    QWidget row;
    LayoutRequests requests;
    row.installEventFilter(&requests);
    auto* pill = new GitBranchPill(&row);
    row.show();
    // Layout requests are posted and not sent at once, so the queue is emptied before the counter
    // is reset and again before each reading.
    QCoreApplication::processEvents();
    requests.count = 0;
    pill->setModel(tracking());
    QCoreApplication::processEvents();
    EXPECT_GE(requests.count, 1) << "the row lays the new pill out";
    requests.count = 0;
    // A separately built model with equal values, so the pill must compare contents to see that
    // nothing has changed.
    pill->setModel(tracking());
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count, 0);
}

class GitBranchPillInPathBar : public test::PathBarFixture {};

TEST_F(GitBranchPillInPathBar, StandsAfterTheRepositorysCrumbOnceItHasAModel)
{
    PathBar& bar = makeBar();
    // The crumbs run from home through Documents to Work, so the repository's crumb is steps[1]
    // and the next one steps[2].
    bar.setURL(homeFolder("Documents/Work"));
    bar.setGitRoot(homeFolder("Documents"));
    GitBranchPill* pill = bar.branchPill();
    pill->setModel(tracking());
    ASSERT_TRUE(test::waitUntil([&] { return pill->isVisible(); }));
    const auto& steps = bar.crumbs()->steps();
    ASSERT_EQ(steps[1].branch, pill);
    EXPECT_EQ(pill->size(), pill->sizeHint());
    // QRect::right() is the last column inside the rectangle, so a pill directly beside the crumb
    // would still pass.
    EXPECT_GT(pill->x(), steps[1].button->geometry().right()) << "after the repository's crumb";
    EXPECT_LT(pill->geometry().right(), steps[2].button->x()) << "before the next crumb";
    pill->setModel(std::nullopt);
    EXPECT_TRUE(pill->isHidden());
}

// Draws five kinds of pill one below the other for looking at. The test itself only checks that
// the picture could be saved.
TEST(GitBranchPill, Screenshot)
{
    QWidget sheet;
    auto* rows = new QVBoxLayout(&sheet);
    Model main = tracking();
    Model rebasing = tracking();
    rebasing.operation = QStringLiteral("Rebasing 3/7");
    Model stale = tracking();
    stale.changes.reset();
    stale.isStale = true;
    stale.staleReason = Model::StaleReason::failed;
    const Model longName(QStringLiteral("feature/") + QString(40, QLatin1Char('x')) + QStringLiteral("-end"));
    for (const Model& model : {main, rebasing, detached(), stale, longName}) {
        auto* pill = new GitBranchPill(&sheet);
        pill->setModel(model);
        rows->addWidget(pill, 0, Qt::AlignLeft);
    }
    sheet.resize(260, 160);
    sheet.show();
    // The user ID in the name keeps runs by different users from writing to the same file.
    const QString out = test::screenshotFolder() + QStringLiteral("/vf-git-branch-pills-%1.png").arg(::getuid());
    EXPECT_TRUE(sheet.grab().save(out)) << out.toStdString();
}

} // namespace
} // namespace vf
