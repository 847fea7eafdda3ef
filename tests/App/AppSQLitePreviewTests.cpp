/*
 * Builds a small SQLite database with the sqlite3 command line tool, opens its preview from a
 * browser pane with Space and checks the text a user would read. The fixture fixes the default
 * locale around the test, because the expected counts are written with a comma. The test then goes
 * in order: write the file, select it, wait for the preview to load, compare picker and footer,
 * and finally choose another table with the mouse and keys.
 */
#include "TablesView/SQLitePreviewView.h"

#include "PreviewsView/PreviewFooter.h"
#include "TablesView/GridSourceView.h"
#include "TablesView/GridView.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WebPreviewFixture.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLocale>

namespace vf {
namespace {

class AppSQLitePreview : public AppWebPreview {
protected:
    void SetUp() override
    {
        AppWebPreview::SetUp();
        // A default-constructed QLocale is a copy of the current default, so this must be read
        // before the next line replaces it; TearDown puts it back.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        AppWebPreview::TearDown();
        QLocale::setDefault(m_locale);
    }
    QLocale m_locale;
};

// Space on a database shows its tables and views in the picker, each table with its row count;
// the picker opened and worked with the keys shows the table chosen from its first page.
TEST_F(AppSQLitePreview, SpaceOnADatabaseListsItsTablesWithCountsAndThePickerChoosesOne)
{
    test::ArchiveRuntime runtime;   // the service this test starts stops with it
    tree.folder("data");
    // The recursion starts at 1 and adds n + 1 while n is below 1234, which gives 1,234 rows:
    // enough to need a group separator. visits stays empty on purpose, to show a count of 0.
    const std::string sql = tree.file("shop.sql",
        "CREATE TABLE people(id INTEGER, name TEXT, born TEXT);\n"
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1234) "
        "INSERT INTO people SELECT n, 'person ' || n, '19' || (50 + n % 50) FROM c;\n"
        "CREATE TABLE places(name TEXT, country TEXT);\n"
        "INSERT INTO places VALUES ('Lyon', 'FR'), ('Porto', 'PT'), ('Graz', 'AT');\n"
        "CREATE TABLE visits(person INTEGER, place TEXT);\n"
        "CREATE VIEW elders AS SELECT name, born FROM people WHERE born < '1960';\n");
    ASSERT_TRUE(test::shell("sqlite3 '" + tree.path("data/shop.sqlite") + "' < '" + sql + "'"));
    BrowserViewController& pane = open(tree.path("data"), 1);
    pane.select({URL::fileURL(tree.path("data/shop.sqlite"))}, true);
    pressSpace();

    SQLitePreviewView* view = shown<SQLitePreviewView>(
        [](SQLitePreviewView& candidate) { return !candidate.isLoading() && candidate.sourceView()->isVisible(); }, 30s);
    ASSERT_NE(view, nullptr);
    QComboBox* picker = view->sourceView()->picker();
    EXPECT_EQ(view->sourceView()->summary()->text(), QStringLiteral("3 tables · 1 view"));
    ASSERT_EQ(picker->count(), 4);
    const QString titles[] = {"people", "places", "visits", "elders"};
    // An empty table reads "0", while the view has no count at all.
    const QString counts[] = {"1,234", "3", "0", ""};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(picker->itemText(i), titles[i]);
        EXPECT_EQ(GridSourceCountDelegate::countText(picker->model()->index(i, 0)), counts[i]) << i;
    }
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("1,234 rows × 3 columns"));

    // The picker as a user works it: a click opens it, one down and Return choose places.
    click(picker);
    ASSERT_TRUE(test::waitUntil([&] { return picker->view()->isVisible(); }));
    QWidget* popup = picker->view()->window();
    EXPECT_TRUE(popup->grab().save(test::screenshotFolder() + QStringLiteral("/sqlite-picker.png")));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    // The picker starts on people at index 0, so one Down lands on index 1, places.
    ASSERT_TRUE(test::waitUntil([&] { return view->shownTableIndex() == 1 && !view->isLoading(); }, 30s));
    GridView* grid = view->sourceView()->grid();
    EXPECT_EQ(grid->page(), 0);
    ASSERT_EQ(grid->data().rows.size(), 3u);
    EXPECT_EQ(grid->data().rows[0][0], GridValue::text(QStringLiteral("Lyon")));
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("3 rows × 2 columns"));
}

} // namespace
} // namespace vf
