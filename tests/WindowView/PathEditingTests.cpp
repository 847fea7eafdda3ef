/*
 * Drives the path bar while its text field is open: typing, suggestions, completion with Tab, and
 * leaving with Return, Escape or a click elsewhere. Keystrokes start work that ends later, so the
 * tests wait for a condition before they read results, and settle() serves where the bar itself
 * can say that it has finished. Two tests swap in a source that blocks until a gate opens, which
 * lets them type on at a known moment. The last tests work on the suggestion list and its cell
 * directly, with rows made by hand.
 */
#include "PathBarFixture.h"

#include "Palette/PathQuery.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "PathBarView/PathSuggestionList.h"
#include "Support/Format.h"
#include "TestSupport/RunTask.h"

#include <QLabel>
#include <QListView>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace vf {
namespace {

using test::waitUntil;

class PathEditingTest : public test::PathBarFixture {
protected:
    // The folder is set before the bar is handed out, because an empty bar has nothing to edit and
    // typed relative paths start from the shown folder.
    PathBar& bar(const URL& at, int width = 520)
    {
        PathBar& made = recordingBar(width);
        made.setURL(at);
        return made;
    }

    // Waits for the pending step (suggestions 70 ms after a keystroke, a commit, a completion).
    static bool settle(PathBar& bar)
    {
        // False means that the wait ran out. The extra round of events lets the widgets catch up
        // with the result before a test reads them.
        const bool done = waitUntil([&] { return !bar.isSuggesting(); });
        QApplication::processEvents();
        return done;
    }

    // A suggestion made by hand, so that the list and the cell can be tested without a look-up.
    // The matches are positions in the folder's own name, counted in characters.
    static PathSuggestion row(const std::string& path, std::vector<int> matches = {})
    {
        return {URL::fileURL(path, true), 0, std::move(matches)};
    }
};

TEST_F(PathEditingTest, ALookUpOfTypedTextStopsWalkingFoldersOnceTheTextChanges)
{
    // Enough folders whose names fit "f1" that a walk left to run lists many of them.
    for (int i = 0; i < 40; ++i)
        tree.folder("home/walk/f" + std::to_string(i) + "/inner");
    const URL root = homeFolder("walk");
    // Shared by the test's thread and the thread that walks; the mutex guards the other data. It
    // is held by shared pointers, so a walk that outlasts the test body still finds it.
    struct Walks {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::map<QString, int> listed;   // folders read, by the text looked up
        std::set<QString> finished;
    };
    auto walks = std::make_shared<Walks>();
    PathSuggestions::Sources s = sources();
    // With this folder as the single root, the counts below come from the forty folders made
    // above.
    s.lookupRoots = [root](const std::vector<URL>&) { return std::vector<URL> {root}; };
    // Runs the real query and adds a callback for each folder read, so the test sees how far the
    // walk got without replacing the walk itself.
    s.resolve = [walks](QString text, std::vector<URL> roots, std::vector<URL> visited,
                        CancelToken token) -> QCoro::Task<std::vector<PathSuggestions::QueryHit>> {
        // Every walk holds after its first folder until the test has typed on.
        auto listed = [walks, text](const URL&) {
            std::unique_lock lock(walks->mutex);
            ++walks->listed[text];
            // Waiting gives the mutex up, so the test can read the counts while the walk is held.
            // Once the gate is open, later folders pass without stopping.
            walks->opened.wait(lock, [&] { return walks->open; });
        };
        const std::vector<PathQuery::Hit> hits =
            co_await PathQuery::resolveOffMain(text, std::move(roots), std::move(visited), std::move(token), listed);
        std::vector<PathSuggestions::QueryHit> out;
        for (const PathQuery::Hit& hit : hits)
            out.push_back({hit.url, hit.score, hit.isFolder, hit.nameMatches});
        // Noted after the walk has ended, so once the test finds the text here, the count for it
        // can no longer grow.
        std::lock_guard lock(walks->mutex);
        walks->finished.insert(text);
        co_return out;
    };
    // This has to come before bar(), because the sources are handed over when the bar is
    // constructed.
    ownSources = std::move(s);
    const auto listed = [walks](const QString& text) {
        std::lock_guard lock(walks->mutex);
        // A text that was not looked up yet reads as 0, because the map adds a zero entry for an
        // unknown key. That makes this a write too, so it needs the lock.
        return walks->listed[text];
    };
    const auto finished = [walks](const QString& text) {
        std::lock_guard lock(walks->mutex);
        return walks->finished.contains(text);
    };

    PathBar& b = bar(root);
    b.beginEditing();
    type(b, QStringLiteral("f1/"));
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("f1/")) == 1; })) << "the look-up started";
    // Typed while the walk is held inside its first folder. Opening the gate before this keystroke
    // would let the walk read more folders while its text was still current.
    QTest::keyClicks(b.field(), QStringLiteral("x"));
    {
        std::lock_guard lock(walks->mutex);
        walks->open = true;
    }
    // Wakes all waiters, since the walk for the new text may be held by now as well.
    walks->opened.notify_all();
    ASSERT_TRUE(waitUntil([&] { return finished(QStringLiteral("f1/")); }));
    // The one folder counted is the one in which the walk was held, so the cancelled walk went no
    // further.
    EXPECT_EQ(listed(QStringLiteral("f1/")), 1) << "no folder read after the text changed";
    ASSERT_TRUE(settle(b));
    // The names f1 and f10 to f19 alone make eleven folders that fit, so more than 5 is reached
    // with room to spare.
    EXPECT_GT(listed(QStringLiteral("f1/x")), 5) << "the new text's look-up walks as usual";
}

TEST_F(PathEditingTest, ALookUpOfTypedTextStopsItsIndexSearchOnceTheTextChanges)
{
    // State shared between the test and the searches, under one mutex. The stored tokens are
    // copies that still report the cancellation of the search they were given to.
    struct Searches {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::map<QString, CancelToken> tokens; // by the text searched
    };
    auto searches = std::make_shared<Searches>();
    PathSuggestions::Sources s = sources();
    s.search = [searches, root = home](QString text, int, CancelToken token)
        -> QCoro::Task<std::optional<std::vector<PathSuggestions::IndexHit>>> {
        {
            std::lock_guard lock(searches->mutex);
            searches->tokens[text] = token;
        }
        // Kept in a named variable so that the callback stays registered through the wait below.
        // The callback takes the mutex before it notifies, so a cancel cannot slip in between the
        // waiter's check and its sleep and be missed. The lock above is released first, because
        // the callback may need the same mutex.
        const CancelToken::Registration woken = token.onCancel([searches] {
            std::lock_guard lock(searches->mutex);
            searches->changed.notify_all();
        });
        // Every search holds until the test lets it go or its token is cancelled.
        auto work = [searches, token] {
            // Blocks on a thread of its own; on the test's thread it would stop the typing that is
            // meant to release it.
            std::unique_lock lock(searches->mutex);
            searches->changed.wait(lock, [&] { return searches->open || token.isCancelled(); });
            return true;
        };
        // The answer is named after its own text, so the test can tell whose result is shown:
        // "kind:folder abx" has "abx" after the first space and gives "abx-found" in home.
        const std::string found = root + "/" + text.section(u' ', 1).toStdString() + "-found";
        co_await OwnThread::run(std::move(work));
        co_return std::vector<PathSuggestions::IndexHit> {{found, 2000, false}};
    };
    ownSources = std::move(s);
    // Empty until the search for that text has started, which the waits below use as their signal.
    const auto token = [searches](const QString& text) -> std::optional<CancelToken> {
        std::lock_guard lock(searches->mutex);
        const auto found = searches->tokens.find(text);
        return found == searches->tokens.end() ? std::nullopt : std::optional(found->second);
    };

    PathBar& b = bar(homeFolder());
    b.beginEditing();
    type(b, QStringLiteral("ab"));
    // The bar puts "kind:folder " before the typed text, so that is how the searches are keyed.
    ASSERT_TRUE(waitUntil([&] { return token(QStringLiteral("kind:folder ab")).has_value(); })) << "the search started";
    EXPECT_FALSE(token(QStringLiteral("kind:folder ab"))->isCancelled());
    QTest::keyClicks(b.field(), QStringLiteral("x"));
    EXPECT_TRUE(waitUntil([&] { return token(QStringLiteral("kind:folder ab"))->isCancelled(); }))
        << "the search for the old text is cancelled";
    ASSERT_TRUE(waitUntil([&] { return token(QStringLiteral("kind:folder abx")).has_value(); }));
    EXPECT_FALSE(token(QStringLiteral("kind:folder abx"))->isCancelled());
    {
        std::lock_guard lock(searches->mutex);
        // This frees the search for "abx". The one for "ab" was already let go by its cancelled
        // token.
        searches->open = true;
    }
    searches->changed.notify_all();
    ASSERT_TRUE(settle(b));
    std::vector<std::string> shown;
    for (const PathSuggestion& item : b.suggestionList().items())
        shown.push_back(item.url.path());
    // Exactly one row: "ab-found" beside it would mean that the answer of a cancelled search was
    // still used.
    EXPECT_EQ(shown, (std::vector<std::string> {home + "/abx-found"})) << "the new text's search answers";
}

TEST_F(PathEditingTest, EditingHomeStartsWithTildeSlashAllSelected)
{
    PathBar& b = bar(homeFolder());
    b.beginEditing();
    ASSERT_TRUE(b.isEditing());
    EXPECT_EQ(b.field()->text(), QStringLiteral("~/"));
    EXPECT_EQ(b.field()->selectedText(), QStringLiteral("~/"));
    // A widget has the focus only in an active window, which is why makeBar() activates the window
    // after showing it.
    EXPECT_TRUE(b.field()->hasFocus());
    EXPECT_TRUE(b.crumbs()->isHidden());
    QTest::keyClicks(b.field(), QStringLiteral("x"));
    EXPECT_EQ(b.field()->text(), QStringLiteral("x")) << "typing replaces the selection";
}

TEST_F(PathEditingTest, ReturnGoesToTheTypedFolderOrToAFilesFolderSelectingIt)
{
    tree.folder("home/Work/Inner");
    tree.file("home/Work/notes.txt", "x");
    struct Case {
        QString typed;
        std::string folder;
        std::optional<std::string> item;
    };
    // In order: a bare tilde is home; spaces around a name are dropped and the name is looked up
    // in the shown folder, Work; ".." climbs from Work and comes back; a file gives its folder
    // plus the file as the item to select; a full path works with a closing slash.
    const std::vector<Case> cases = {
        {QStringLiteral("~"), home, std::nullopt},
        {QStringLiteral("  Inner  "), home + "/Work/Inner", std::nullopt},
        {QStringLiteral("../Work"), home + "/Work", std::nullopt},
        {QStringLiteral("~/Work/notes.txt"), home + "/Work", home + "/Work/notes.txt"},
        {QString::fromStdString(home + "/Work/"), home + "/Work", std::nullopt},
    };
    PathBar& b = bar(homeFolder("Work"));
    for (const Case& c : cases) {
        // Cleared in each round, because the wait below ends as soon as there is any navigation.
        navigations.clear();
        b.beginEditing();
        type(b, c.typed);
        QTest::keyClick(b.field(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !navigations.empty(); })) << c.typed.toStdString();
        // Compared in tidied form, since the navigation may still carry the ".." that was typed.
        EXPECT_EQ(navigations[0].folder.lexicallyStandardized().path(), c.folder) << c.typed.toStdString();
        EXPECT_EQ(navigations[0].item ? std::optional(navigations[0].item->path()) : std::nullopt, c.item)
            << c.typed.toStdString();
        EXPECT_FALSE(b.isEditing());
    }
    EXPECT_EQ(finishes, int(cases.size()));
}

TEST_F(PathEditingTest, AMissingPathWithNothingToSuggestShakesBeepsAndStaysInTheField)
{
    PathBar& b = bar(homeFolder());
    b.beginEditing();
    type(b, QStringLiteral("~/nowhere-at-all"));
    // Waits until it is certain that no suggestion is coming, because Return on a missing path
    // would otherwise go to the first one.
    ASSERT_TRUE(settle(b));
    // The counter runs on through the whole test process, so a beep shows as a rise above this
    // value and not as a fixed number.
    const int before = test::beeps;
    QTest::keyClick(b.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return test::beeps > before; }));
    EXPECT_TRUE(navigations.empty());
    EXPECT_TRUE(b.isEditing());
    EXPECT_EQ(b.field()->text(), QStringLiteral("~/nowhere-at-all"));
    QVariantAnimation* shake = b.shakeAnimation();
    EXPECT_EQ(shake->duration(), 400);
    EXPECT_EQ(shake->keyValues().size(), 8);
    EXPECT_EQ(shake->keyValueAt(1.0 / 7).toInt(), -9);
    EXPECT_EQ(shake->keyValueAt(2.0 / 7).toInt(), 9);
    // The offsets swing to -9 and then 9, and have to end at 0 so that the field comes to rest
    // where it began.
    EXPECT_EQ(shake->keyValueAt(1.0).toInt(), 0);
}

TEST_F(PathEditingTest, AMissingPathGoesToTheFirstSuggestionShownForIt)
{
    tree.folder("home/Projects");
    tree.folder("home/Prose");
    PathBar& b = bar(homeFolder());
    b.beginEditing();
    type(b, QStringLiteral("~/Pro"));
    ASSERT_TRUE(waitUntil([&] { return b.suggestionList().isVisible(); }));
    EXPECT_EQ(b.suggestionList().forText(), QStringLiteral("~/Pro"));
    ASSERT_TRUE(b.suggestionList().selected()) << "the first row is highlighted for a missing path";
    // Taken from the list as shown, since both Projects and Prose fit and the test does not depend
    // on their order. It is a copy made before Return, which may empty the list.
    const URL first = b.suggestionList().items().front().url;
    QTest::keyClick(b.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !navigations.empty(); }));
    EXPECT_EQ(navigations[0].folder, first.lexicallyStandardized());
}

TEST_F(PathEditingTest, ArrowsChooseARowThatReturnAndTabUse)
{
    tree.folder("home/Alpha");
    tree.folder("home/Alpine");
    tree.folder("home/Album");
    PathBar& b = bar(homeFolder());
    b.beginEditing();
    type(b, QStringLiteral("~/Al"));
    ASSERT_TRUE(waitUntil([&] { return b.suggestionList().items().size() == 3; }));
    // The first Down lands on row 0 and the second on row 1, even though row 0 was already
    // highlighted for the missing path.
    QTest::keyClick(b.field(), Qt::Key_Down);
    QTest::keyClick(b.field(), Qt::Key_Down);
    EXPECT_TRUE(b.suggestionList().hasChosen);
    const URL chosen = b.suggestionList().items()[1].url;
    QTest::keyClick(b.field(), Qt::Key_Tab);
    // Tab writes the chosen folder into the field with a closing slash and the cursor at the end,
    // ready for the next name.
    EXPECT_EQ(b.field()->text(), Format::tildePath(chosen) + QStringLiteral("/"));
    EXPECT_EQ(b.field()->cursorPosition(), b.field()->text().size());

    // Typing clears the choice; a new choice then Return goes there.
    ASSERT_TRUE(settle(b));
    type(b, QStringLiteral("~/Al"));
    EXPECT_FALSE(b.suggestionList().hasChosen);
    // Waits for the text the list was made for and not for a number of rows, which an older list
    // could also satisfy.
    ASSERT_TRUE(waitUntil([&] { return b.suggestionList().forText() == QStringLiteral("~/Al"); }));
    // With nothing chosen yet, Up starts from the bottom and takes the last row.
    QTest::keyClick(b.field(), Qt::Key_Up);
    const URL last = b.suggestionList().items().back().url;
    QTest::keyClick(b.field(), Qt::Key_Return);
    // There is no wait here: Return on a chosen row navigates within the key press itself.
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0].folder, last.lexicallyStandardized());
    EXPECT_FALSE(b.isEditing());
}

TEST_F(PathEditingTest, TabCompletesFolderNamesTheShellsWay)
{
    tree.folder("home/Downloads");
    tree.folder("home/Documents");
    tree.folder("home/Music");
    tree.folder("home/.config");
    tree.file("home/Memo.txt", "x");
    PathBar& b = bar(homeFolder());
    b.beginEditing();
    struct Case {
        QString typed;
        QString completed;
        bool beeps;
    };
    // "mu" fits Music whatever the case and takes the folder's own spelling. "Do" is all that
    // Downloads and Documents share, so nothing can be added and it beeps, while "dOw" fits one of
    // them. "Me" fits only a file, which does not count. A hidden folder is found when the dot is
    // typed, so ".co" completes and "co" does not.
    const std::vector<Case> cases = {
        {QStringLiteral("~/mu"), QStringLiteral("~/Music/"), false},
        {QStringLiteral("~/Do"), QStringLiteral("~/Do"), true},
        {QStringLiteral("~/dOw"), QStringLiteral("~/Downloads/"), false},
        {QStringLiteral("~/Me"), QStringLiteral("~/Me"), true},
        {QStringLiteral("~/.co"), QStringLiteral("~/.config/"), false},
        {QStringLiteral("~/co"), QStringLiteral("~/co"), true},
    };
    for (const Case& c : cases) {
        type(b, c.typed);
        ASSERT_TRUE(settle(b));
        const int before = test::beeps;
        QTest::keyClick(b.field(), Qt::Key_Tab);
        // Either sign ends the wait. An unchanged text alone would not tell a finished completion
        // from one still running.
        ASSERT_TRUE(waitUntil([&] { return b.field()->text() != c.typed || test::beeps > before; }))
            << c.typed.toStdString();
        EXPECT_EQ(b.field()->text(), c.completed) << c.typed.toStdString();
        EXPECT_EQ(test::beeps > before, c.beeps) << c.typed.toStdString();
        EXPECT_TRUE(b.isEditing());
    }

    // A folder that cannot be listed shakes.
    type(b, QStringLiteral("~/Memo.txt/x"));
    ASSERT_TRUE(settle(b));
    const int before = test::beeps;
    QTest::keyClick(b.field(), Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return test::beeps > before; }));
    EXPECT_EQ(b.shakeAnimation()->state(), QAbstractAnimation::Running);
}

TEST_F(PathEditingTest, EscapeClosesTheListThenEndsEditing)
{
    tree.folder("home/Alpha");
    PathBar& b = bar(homeFolder());
    b.beginEditing();
    type(b, QStringLiteral("~/A"));
    ASSERT_TRUE(waitUntil([&] { return b.suggestionList().isVisible(); }));
    // The first Escape closes just the list and reports nothing; the second one ends the editing,
    // reports it once and brings the crumbs back.
    QTest::keyClick(b.field(), Qt::Key_Escape);
    EXPECT_FALSE(b.suggestionList().isVisible());
    EXPECT_TRUE(b.isEditing());
    EXPECT_EQ(finishes, 0);
    QTest::keyClick(b.field(), Qt::Key_Escape);
    EXPECT_FALSE(b.isEditing());
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(b.crumbs()->isHidden());
}

TEST_F(PathEditingTest, ExactlyTheTypedFolderAsOnlySuggestionShowsNoList)
{
    tree.folder("home/Unique");
    PathBar& b = bar(homeFolder());
    b.beginEditing();
    // The list is brought up with a partial name first, so the full name has to make a visible
    // list go away and not merely keep one from opening.
    type(b, QStringLiteral("~/Uniq"));
    ASSERT_TRUE(waitUntil([&] { return b.suggestionList().isVisible(); }));
    type(b, QStringLiteral("~/Unique/"));
    ASSERT_TRUE(settle(b));
    EXPECT_TRUE(b.suggestionList().items().empty());
    EXPECT_FALSE(b.suggestionList().isVisible());
}

TEST_F(PathEditingTest, ClickingElsewhereEndsEditingWithoutMovingFocus)
{
    auto* other = new QLineEdit(window.get());
    other->move(10, 200);
    PathBar& b = bar(homeFolder("x"));
    other->show();
    b.beginEditing();
    // Moves the focus as a mouse click would. Editing ends, but unlike after Escape the finish
    // callback stays silent, and the focus remains where the click put it.
    other->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(b.isEditing());
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(other->hasFocus());
}

TEST_F(PathEditingTest, SuggestionListGeometry)
{
    const QRect screen(0, 0, 1000, 800);
    struct Case {
        QRect bar;
        int rows;
        QRect expected;
    };
    // The top is the bar's bottom plus 6: 50 + 32 + 6 = 88. The height is 31 plus 30 for each row,
    // up to nine rows: 61 for one, 301 for nine or thirty. The width is the bar's, but at least
    // 420. A list that would pass the right edge moves left, to 1000 - 420 = 580, and one wider
    // than the screen starts at its left edge. The last case, with its top at 828 on a screen 800
    // high, shows that the vertical place is not adjusted.
    const std::vector<Case> cases = {
        {{100, 50, 520, 32}, 1, {100, 88, 520, 61}},
        {{100, 50, 520, 32}, 9, {100, 88, 520, 301}},
        {{100, 50, 520, 32}, 30, {100, 88, 520, 301}},
        {{100, 50, 300, 32}, 3, {100, 88, 420, 121}},
        {{800, 50, 300, 32}, 2, {580, 88, 420, 91}},
        {{-50, 790, 1200, 32}, 2, {0, 828, 1200, 91}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathSuggestionList::frame(c.bar, c.rows, screen), c.expected) << c.rows;
    // Without a known screen the list keeps the bar's left edge, even though 900 + 420 would pass
    // the edge used above.
    EXPECT_EQ(PathSuggestionList::frame({900, 10, 100, 32}, 1, std::nullopt), QRect(900, 48, 420, 61));
}

TEST_F(PathEditingTest, TheListHangsUnderItsViewAndMovesItsHighlightLikeAMenu)
{
    PathBar& b = bar(homeFolder());
    PathSuggestionList& list = b.suggestionList();
    std::vector<PathSuggestion> rows;
    // Twelve rows are more than the nine that fit, so the panel takes its greatest height, 301.
    for (int i = 0; i < 12; ++i)
        rows.push_back(row(home + "/r" + std::to_string(i)));
    list.show(rows, QStringLiteral("~/r"), true, &b);
    ASSERT_TRUE(list.isVisible());
    EXPECT_EQ(list.panel()->height(), 301);
    EXPECT_EQ(list.panel()->width(), 520);
    // The panel is placed in screen coordinates, 6 pixels under the bar, although the bar's window
    // is its parent.
    EXPECT_EQ(list.panel()->y(), b.mapToGlobal(QPoint(0, 0)).y() + b.height() + 6);
    EXPECT_EQ(list.panel()->parentWidget(), b.window());
    // Neither the panel nor its table may take the focus, because the typing has to go on in the
    // field.
    EXPECT_TRUE(list.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(list.table()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(list.footer()->text(), QStringLiteral("↑↓ Choose   ↩ Go   ⇥ Complete   esc Close"));
    ASSERT_TRUE(list.selected());
    EXPECT_EQ(list.selected()->url.path(), home + "/r0");

    // The highlight that show() gave to row 0 does not count as a choice, so this step lands on
    // the same row instead of moving past it.
    list.move(1);
    EXPECT_EQ(list.selected()->url.path(), home + "/r0") << "the first Down selects the first row";
    list.move(1);
    EXPECT_EQ(list.selected()->url.path(), home + "/r1");
    // Twenty steps down from row 1 stop at row 11, the last one; the highlight does not wrap
    // around.
    for (int i = 0; i < 20; ++i)
        list.move(1);
    EXPECT_EQ(list.selected()->url.path(), home + "/r11");

    // The false leaves every row without a highlight. Three rows give a height of 31 + 3 * 30 =
    // 121.
    list.show({row(home + "/a"), row(home + "/b"), row(home + "/c")}, QStringLiteral("~/"), false, &b);
    EXPECT_FALSE(list.selected());
    EXPECT_EQ(list.panel()->height(), 121);
    list.move(-1);
    EXPECT_EQ(list.selected()->url.path(), home + "/c") << "the first Up selects the last row";
    for (int i = 0; i < 5; ++i)
        list.move(-1);
    EXPECT_EQ(list.selected()->url.path(), home + "/a");

    std::vector<std::string> picked;
    list.onPick = [&picked](const PathSuggestion& s) { picked.push_back(s.url.path()); };
    // An item view receives its clicks on the viewport, and visualRect() answers in the viewport's
    // coordinates. Row 1 is "b".
    QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, {}, list.table()->visualRect(list.table()->model()->index(1, 0)).center());
    EXPECT_EQ(picked, (std::vector<std::string> {home + "/b"}));

    // Without rows the list closes and also forgets its text, even though one is passed.
    list.show({}, QStringLiteral("~/"), true, &b);
    EXPECT_FALSE(list.isVisible());
    EXPECT_FALSE(list.forText());
    // A view that is not shown gives the list nothing to hang under, so it stays closed.
    QWidget hidden;
    list.show({row(home + "/a")}, QStringLiteral("x"), true, &hidden);
    EXPECT_FALSE(list.isVisible());
}

TEST_F(PathEditingTest, MatchedCharactersAreBoldOnlyInTheFoldersOwnName)
{
    SuggestionCell cell;
    // "Projects" has the positions 0 to 7, so 8 and 40 lie outside the name and are dropped. The
    // others become pairs of start and length.
    cell.configure(row("/p/Projects", {0, 2, 4, 8, 40}), services.copies(), services.archiveCache(),
                   services.folderNames());
    EXPECT_EQ(cell.title, QStringLiteral("Projects"));
    EXPECT_EQ(cell.location, Format::tildePath(URL::fileURL("/p")));
    EXPECT_EQ(cell.boldRanges(), (std::vector<std::pair<int, int>> {{0, 1}, {2, 1}, {4, 1}}));
    // The positions refer to the folder's own name and would mark the wrong letters in a different
    // title.
    cell.title = QStringLiteral("Projekte");
    EXPECT_TRUE(cell.boldRanges().empty()) << "a display name other than the folder's own";

    SuggestionCell wide;
    // The first character is an e with a combining accent and takes code units 0 and 1; t is unit
    // 2, e is unit 3, and the emoji takes units 4 and 5. So character 1 becomes the range {2, 1}
    // and character 3 becomes {4, 2}.
    wide.configure(row("/p/e\u0301te\U0001F600", {1, 3}), services.copies(), services.archiveCache(),
                   services.folderNames());
    EXPECT_EQ(wide.boldRanges(), (std::vector<std::pair<int, int>> {{2, 1}, {4, 2}})) << "characters, not code units";
}

} // namespace
} // namespace vf
