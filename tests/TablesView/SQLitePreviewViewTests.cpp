/*
 * Builds small SQLite files with the sqlite3 command, opens them in a shown SQLitePreviewView and
 * checks what the picker, grid, footer and message view tell the user. open() waits for the first
 * load; after that, page and table changes go through the buttons and the picker, and a test polls
 * pageLoaded(), mostly together with the page or table it expects. Failing views, files without
 * tables, stopping in mid-read and awkward table names each have a test. The last test needs
 * neither file nor window, as it calls the static functions that make the footer and summary
 * texts.
 */
#include "TablesView/SQLitePreviewView.h"

#include "Desktop/Clipboard.h"
#include "Platform/CpuPool.h"
#include "Platform/NotificationCenter.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "Support/OwnThread.h"
#include "TablesView/GridSourceView.h"
#include "TablesView/GridView.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The variable exists so that its initializer registers the environment before main() runs the
// tests. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

// people: 1,234 counted rows of five columns; adults: a view of exactly 200 rows; late and early:
// views that fail after 50 rows and on their first.
constexpr char kShop[] =
    "CREATE TABLE people(id INTEGER, name TEXT, photo BLOB, note TEXT, code TEXT);\n"
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1234) "
    "INSERT INTO people SELECT n, 'person ' || n, zeroblob(16), NULL, CAST(n AS TEXT) FROM c;\n"
    "CREATE TABLE places(p);\nINSERT INTO places VALUES ('here'), ('there');\n"
    "CREATE TABLE tags(t);\n"
    "CREATE VIEW adults AS SELECT id, name FROM people WHERE id > 1034;\n";
// The smallest 64-bit integer has no positive counterpart, so abs() of it raises SQLite's integer
// overflow error. It is written as a subtraction because the bare number would be read as a
// floating-point value. Creating the views evaluates nothing; the error comes when rows are read,
// in "late" at n = 51.
constexpr char kFaulty[] =
    "CREATE TABLE t(a);\nINSERT INTO t VALUES (1);\n"
    "CREATE VIEW early AS SELECT abs(-9223372036854775807 - 1) AS m FROM t UNION ALL SELECT 1;\n"
    "CREATE VIEW late AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100) "
    "SELECT n, CASE WHEN n > 50 THEN abs(-9223372036854775807 - 1) ELSE n END AS m FROM c;\n";

// Keeps one preview at a time, with the temporary files it reads and a count of its fallback
// calls.
class SQLitePreviewViewTest : public test::EnglishLocaleTest {
protected:
    // Writes the script beside the database and feeds it to the sqlite3 command, which must be
    // installed. The paths stand in single quotes, so a name must not contain one. A failure is
    // recorded with EXPECT, since ASSERT cannot be used in a function that returns a value.
    std::string database(const std::string& name, const std::string& script)
    {
        const std::string path = tree.path(name);
        const std::string sql = tree.file(name + ".sql", script);
        EXPECT_TRUE(test::shell("sqlite3 '" + path + "' < '" + sql + "'"));
        return path;
    }
    // A shown preview of the file, its first load over.
    SQLitePreviewView& open(const std::string& path)
    {
        // A second call replaces the earlier preview, so references to its widgets end here. The
        // fallback counter is not reset and adds up over the calls in a test.
        view = std::make_unique<SQLitePreviewView>(URL::fileURL(path), clipboard);
        // Set before the wait below, so a fallback during the first load is counted.
        view->fallback = [this] { ++fallbacks; };
        view->resize(520, 320);
        view->show();
        EXPECT_TRUE(test::waitUntil([&] { return !view->isLoading(); }, 30s));
        return *view;
    }
    QComboBox& picker() const { return *view->sourceView()->picker(); }
    GridView& grid() const { return *view->sourceView()->grid(); }
    QString footerText() const { return view->footer()->leading()->text(); }
    QString footerNote() const { return view->footer()->trailing()->text(); }
    // The user chooses the item with the keyboard, as a picker is answered only through its
    // activation.
    void choose(int index)
    {
        // Key presses go one item at a time: from 0 to 3 the picker passes 1 and 2, so tests wait
        // for the table they want by its index. The index must exist, or the loop would not end.
        picker().setFocus();
        const Qt::Key key = index > picker().currentIndex() ? Qt::Key_Down : Qt::Key_Up;
        while (picker().currentIndex() != index)
            QTest::keyClick(&picker(), key);
    }
    // The preview and its grid each have a loading state, and both must be over. This does not
    // tell which page arrived, so a test expecting a change adds page() or shownTableIndex().
    bool pageLoaded() const { return !view->isLoading() && !grid().isLoadingPage(); }

    void TearDown() override
    {
        // The preview is stopped before it is destroyed. The pointer is null if the test ended
        // before open().
        if (view)
            view->stop();
        view.reset();
        test::EnglishLocaleTest::TearDown();
    }

    test::TempTree tree;
    // No test here copies, so it is built without a QClipboard. Like the file tree it is declared
    // before the view, and so outlives it.
    Clipboard clipboard {nullptr, NotificationCenter::shared()};
    std::unique_ptr<SQLitePreviewView> view;
    int fallbacks = 0;
};

TEST_F(SQLitePreviewViewTest, ThePickerListsTablesAndViewsWithCountsAndTheFirstTableShows)
{
    open(database("shop.sqlite", kShop));
    ASSERT_TRUE(view->sourceView()->isVisible());
    EXPECT_EQ(view->sourceView()->summary()->text(), QStringLiteral("3 tables · 1 view"));
    ASSERT_EQ(picker().count(), 4);
    // Tables come before views: "adults" would be first by name but stands last.
    const QString titles[] = {"people", "places", "tags", "adults"};
    // The zero for "tags" is a real count of an empty table. The invalid value for the view means
    // that its rows were not counted.
    const QVariant counts[] = {qint64(1234), qint64(2), qint64(0), QVariant()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(picker().itemText(i), titles[i]);
        EXPECT_EQ(picker().itemData(i, GridSourceCountDelegate::countRole), counts[i]) << i;
    }
    EXPECT_EQ(picker().itemData(3, Qt::AccessibleDescriptionRole), QStringLiteral("Database View"));
    EXPECT_EQ(picker().itemData(0, Qt::AccessibleDescriptionRole), QStringLiteral("Table"));
    EXPECT_EQ(GridSourceCountDelegate::countText(picker().model()->index(0, 0)), QStringLiteral("1,234"));

    EXPECT_EQ(picker().currentIndex(), 0);
    // A page holds at most 200 of the 1,234 rows, which is why the next button is enabled and the
    // note speaks of the first 200.
    EXPECT_EQ(grid().data().rows.size(), 200u);
    EXPECT_EQ(footerText(), QStringLiteral("1,234 rows × 5 columns"));
    EXPECT_EQ(footerNote(), QStringLiteral("Showing first 200"));
    EXPECT_TRUE(grid().nextButton()->isEnabled());
    EXPECT_FALSE(grid().previousButton()->isEnabled());
    // Find works on the page the grid shows.
    ASSERT_NE(view->documentSearch(), nullptr);
    EXPECT_EQ(view->documentSearch()->searchScope(), PreviewSearchScope::page);
    EXPECT_TRUE(view->grab().save(test::screenshotFolder() + QStringLiteral("/sqlite-preview.png")));
}

TEST_F(SQLitePreviewViewTest, PagesFollowTheButtonsAndAnotherTableStartsAtItsFirstPage)
{
    open(database("shop.sqlite", kShop));
    grid().nextButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded() && view->page() == 1; }, 30s));
    EXPECT_EQ(grid().page(), 1);
    // The second page skips 200 rows, and the ids run from 1 without gaps, so it begins with 201.
    EXPECT_EQ(grid().data().rows[0][0], GridValue::text(QStringLiteral("201")));
    EXPECT_TRUE(grid().previousButton()->isEnabled());

    choose(3);
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded() && view->shownTableIndex() == 3; }, 30s));
    // The table before was on its second page; its page number must not carry over to the new one.
    EXPECT_EQ(view->page(), 0);
    EXPECT_EQ(grid().page(), 0);
    // The view takes ids above 1034, so it runs from 1035 to 1234: exactly 200 rows, one full
    // page.
    EXPECT_EQ(grid().data().rows[0][0], GridValue::text(QStringLiteral("1035")));
    // The view's rows are not counted: a full page tells only that there are at least as many.
    EXPECT_EQ(footerText(), QStringLiteral("200+ rows × 2 columns"));
    EXPECT_EQ(footerNote(), QStringLiteral("Database View"));

    choose(1);
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded() && view->shownTableIndex() == 1; }, 30s));
    EXPECT_EQ(footerText(), QStringLiteral("2 rows × 1 column"));
    EXPECT_TRUE(footerNote().isEmpty());
    // Two rows fit on one page, so there is nothing to go on to.
    EXPECT_FALSE(grid().nextButton()->isEnabled());
}

TEST_F(SQLitePreviewViewTest, AFailedTableKeepsThePageShownAndThePickerGoesBack)
{
    open(database("faulty.sqlite", kFaulty));
    ASSERT_EQ(picker().count(), 3);   // t, early, late
    // A copy of the value, taken before the failing choice, to compare with the grid afterwards.
    const GridValue first = grid().data().rows.at(0).at(0);

    // This view fails on its first row, so there is nothing of it to show and the table before
    // stays.
    choose(1);
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded(); }, 30s));
    EXPECT_EQ(picker().currentIndex(), 0) << "back to the table still shown";
    EXPECT_EQ(view->shownTableIndex(), 0);
    EXPECT_EQ(grid().data().rows.at(0).at(0), first);
    EXPECT_EQ(grid().scope()->text(), QStringLiteral("This table couldn’t be read (integer overflow)."));
    EXPECT_EQ(grid().scope()->toolTip(), grid().scope()->text());
    // Putting the picker back is no choice of the user's: nothing more is read.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_FALSE(view->isLoading());

    // Rows before the failure are shown, with the failure as the footer's warning.
    choose(2);
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded() && view->shownTableIndex() == 2; }, 30s));
    // Rows 1 to 50 arrived before the error at 51. With at least some rows read, the picker stays
    // on the chosen view.
    EXPECT_EQ(grid().data().rows.size(), 50u);
    // No row total appears: the view is uncounted, and the 50 rows read say nothing of how many
    // there are. The footer names the kind and the columns instead.
    EXPECT_EQ(footerText(), QStringLiteral("Database View · 2 columns"));
    EXPECT_EQ(footerNote(), QStringLiteral("Reading stopped early (integer overflow)."));
    EXPECT_TRUE(view->footer()->warningIcon()->isVisibleTo(view->footer()));
}

TEST_F(SQLitePreviewViewTest, FilesThatShowNoTableSayWhyOrFallBack)
{
    // The length is given because the header text ends in a zero byte, which belongs to the 16
    // bytes of SQLite's signature and would otherwise be cut off.
    std::string damaged("SQLite format 3\0", 16);
    // Fills 4,096 bytes with scrambled values that are the same on each run. The file starts like
    // a database, but what follows the signature makes no valid one. The multiplication is
    // unsigned, so it wraps around without undefined behaviour.
    for (int i = 0; i < 4096; ++i)
        damaged += char((i * 2654435761u) >> 13);
    // The second file is a sound database: AUTOINCREMENT makes SQLite create an internal sequence
    // table, which remains after the drop. It must not be listed, so the file counts as having no
    // tables.
    const struct {
        std::string path;
        const char* symbol;
        const char* text;
    } cases[] = {
        {tree.file("broken.sqlite", damaged), "lock", "This database is encrypted or damaged."},
        {database("internal.sqlite", "CREATE TABLE gone(id INTEGER PRIMARY KEY AUTOINCREMENT);\n"
                                     "INSERT INTO gone VALUES (NULL);\nDROP TABLE gone;\n"),
         "cylinder", "This database has no tables."},
    };
    for (const auto& c : cases) {
        open(c.path);
        ASSERT_TRUE(view->messageView()) << c.text;
        EXPECT_EQ(view->messageView()->symbol(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(view->messageView()->text(), QString::fromUtf8(c.text));
        EXPECT_FALSE(view->sourceView()->isVisible());
    }
    // Both files got a message of their own, so neither was handed on to the fallback.
    EXPECT_EQ(fallbacks, 0);
    // Plain text under a database's file extension. It lacks the signature, so the preview calls
    // the fallback once instead of showing a message.
    open(tree.file("notes.db", "id,name\n1,a\n"));
    EXPECT_EQ(fallbacks, 1);
    EXPECT_FALSE(view->sourceView()->isVisible());
}

TEST_F(SQLitePreviewViewTest, AStoppedPreviewTakesNoLatePageAndAsksForNoMore)
{
    open(database("shop.sqlite", kShop));
    grid().nextButton()->click();
    // Comes right after the click, with no event loop turn between, so the second page is still on
    // its way when the preview stops.
    view->stop();
    // Everything the read started has ended and handed over what it had.
    ASSERT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0 && pooledWorkInFlight() == 0; }, 30s));
    // Ended work may have queued its results; they are delivered here, so a late page would show
    // up in the checks below.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(view->page(), 0);
    EXPECT_EQ(grid().data().rows.at(0).at(0), GridValue::text(QStringLiteral("1")));
    // Source and callbacks are gone, so a later click on a button or in the picker has nobody to
    // ask for a page.
    EXPECT_FALSE(view->source());
    EXPECT_FALSE(grid().onPage);
    EXPECT_FALSE(view->sourceView()->onSelect);
    EXPECT_FALSE(view->isLoading());
}

// Names reach the worker as names: a table named like SQL is listed and read, and the table it
// names is still there.
TEST_F(SQLitePreviewViewTest, ATableNamedLikeSQLIsShownNotRun)
{
    // Inside a quoted SQL name a doubled quote stands for one, so the table is called x"; DROP
    // TABLE y; --. Pasted unescaped into a quoted name, the quote would close it early.
    open(database("names.sqlite", "CREATE TABLE y(a);\nINSERT INTO y VALUES (7);\n"
                                  "CREATE TABLE \"x\"\"; DROP TABLE y; --\"(b);\n"
                                  "INSERT INTO \"x\"\"; DROP TABLE y; --\" VALUES ('kept');\n"));
    ASSERT_EQ(picker().count(), 2);
    // Listed first although it was created second: tables are ordered by name, and x comes before
    // y.
    EXPECT_EQ(picker().itemText(0), QStringLiteral("x\"; DROP TABLE y; --"));
    EXPECT_EQ(grid().data().rows.at(0).at(0), GridValue::text(QStringLiteral("kept")));
    // Reading the other table shows that it was not dropped while the first was listed and read.
    choose(1);
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded() && view->shownTableIndex() == 1; }, 30s));
    EXPECT_EQ(grid().data().rows.at(0).at(0), GridValue::text(QStringLiteral("7")));
}

// Needs the English locale alone, for the commas in "1,234" and the plural forms.
class SQLitePreviewViewTexts : public test::EnglishLocaleTest {};

TEST_F(SQLitePreviewViewTexts, FootersTellRowsColumnsAndWhatIsLeftOut)
{
    // Makes a page by its size only: the columns and rows are left at their defaults, so the
    // expected texts can depend on the counts and the error alone.
    const auto page = [](std::size_t rows, std::size_t columns, std::optional<QString> error = {}) {
        SQLiteRows made;
        made.data.columns.resize(columns);
        made.data.rows.resize(rows);
        made.error = std::move(error);
        return made;
    };
    using Footer = SQLitePreviewView::Footer;
    const SQLiteTable table {QStringLiteral("t"), false, 1234};
    // As many rows as one full page: all of them are shown, so the footer has no "Showing first"
    // note.
    const SQLiteTable small {QStringLiteral("t"), false, 200};
    const SQLiteTable uncounted {QStringLiteral("v"), true, std::nullopt};
    // A counted table gives its total whatever the page holds: 34 rows, the rest after six pages
    // of 200, still read "1,234 rows". Without a count the page decides: a full one gives "200+
    // rows", a single row gives "1 row". An error replaces the total by the kind and moves its
    // text into the warning.
    const struct {
        SQLiteRows rows;
        SQLiteTable table;
        Footer footer;
    } cases[] = {
        {page(200, 5), table, {{"1,234 rows × 5 columns"}, "Showing first 200", std::nullopt}},
        {page(34, 5), table, {{"1,234 rows × 5 columns"}, std::nullopt, std::nullopt}},
        {page(200, 1), small, {{"200 rows × 1 column"}, std::nullopt, std::nullopt}},
        {page(200, 2), uncounted, {{"200+ rows × 2 columns"}, "Database View", std::nullopt}},
        {page(1, 2), uncounted, {{"1 row × 2 columns"}, "Database View", std::nullopt}},
        {page(3, 2, "Stop."), table, {{"Table", "2 columns"}, std::nullopt, "Stop."}},
    };
    // The joined parts name the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(SQLitePreviewView::footerFor(c.rows, c.table), c.footer) << c.footer.parts.join('|').toStdString();

    // The first entries are tables and the rest views: list(3, 1) marks only index 3 as a view.
    const auto list = [](int tables, int views) {
        std::vector<SQLiteTable> made;
        for (int i = 0; i < tables + views; ++i)
            made.push_back(SQLiteTable {QString::number(i), i >= tables, std::nullopt});
        return made;
    };
    EXPECT_EQ(SQLitePreviewView::summaryOf(list(3, 1)), QStringLiteral("3 tables · 1 view"));
    EXPECT_EQ(SQLitePreviewView::summaryOf(list(1, 0)), QStringLiteral("1 table"));
    EXPECT_EQ(SQLitePreviewView::summaryOf(list(0, 2)), QStringLiteral("2 views"));
    EXPECT_EQ(SQLitePreviewView::summaryOf(list(1234, 0)), QStringLiteral("1,234 tables"));
    // Without tables or views the summary is empty rather than a text with zeros; list(1, 0) and
    // list(0, 2) above likewise leave out the kind that is missing.
    EXPECT_EQ(SQLitePreviewView::summaryOf({}), QString());
}

} // namespace
} // namespace vf
