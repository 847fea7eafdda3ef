/*
 * Checks how the reader turns a SQLite file into a preview: the table list, the first page, later
 * pages and the errors shown to the user. The fixture builds real databases with the sqlite3
 * command-line tool, then runs the reader's tasks to completion and compares plain values. A
 * snapshot carries a source as well as rows, and several tests hand that source back to fetch
 * further pages of the same open file. Trouble comes back in two ways, which the tests keep apart:
 * a snapshot throws, while a page of rows may carry an error text beside the rows it did get.
 */
#include "Tables/SQLiteReader.h"

#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "Platform/MessageService.h"
#include "Previews/PreviewError.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// Registered while statics are initialised, so googletest sets it up before the first test runs.
// Googletest owns the object and deletes it; the pointer exists to give the registration a place
// to happen.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

// Three tables and a view; people has 1,234 rows of five columns, its last holding digits as text.
constexpr char kShop[] = "CREATE TABLE people(id INTEGER, name TEXT, photo BLOB, note TEXT, code TEXT);\n"
                         "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1234) "
                         "INSERT INTO people SELECT n, 'person ' || n, CASE WHEN n % 2 THEN zeroblob(1024) END, "
                         "NULL, CAST(n AS TEXT) FROM c;\n"
                         "CREATE TABLE places(p);\nCREATE TABLE tags(t);\n"
                         "CREATE VIEW adults AS SELECT id, name FROM people WHERE id > 1000;\n";

class SQLiteReaderTest : public ::testing::Test {
protected:
    // The script goes through a file rather than the command line, so quotes inside the SQL need
    // no shell escaping. The paths stand in single quotes, so a name must not contain one. A
    // failing tool marks the test as failed, yet the path is still returned and the test goes on.
    std::string database(const std::string& name, const std::string& script)
    {
        const std::string path = tree.path(name);
        const std::string sql = tree.file(name + ".sql", script);
        EXPECT_TRUE(test::shell("sqlite3 '" + path + "' < '" + sql + "'"));
        return path;
    }
    static SQLiteSnapshot snapshot(const std::string& path)
    {
        return test::runTask(SQLiteReader::snapshot(URL::fileURL(path)), 30s);
    }
    static SQLiteRows rows(const std::string& path, const QString& table, std::int64_t offset = 0)
    {
        return test::runTask(SQLiteReader::rows(URL::fileURL(path), table, offset), 30s);
    }
    // The error the snapshot of `path` throws for the user.
    static std::optional<PreviewError> snapshotError(const std::string& path)
    {
        try {
            snapshot(path);
        } catch (const PreviewError& error) {
            // Only PreviewError is turned into a value; another exception type leaves this helper
            // and fails the test there.
            return error;
        }
        // Nothing was thrown, so callers assert the optional before they read the error from it.
        return std::nullopt;
    }

    // Googletest constructs a new fixture for each test, so the files of one test belong to its
    // own tree and names such as shop.sqlite can be used again.
    test::TempTree tree;
};

TEST_F(SQLiteReaderTest, TheSnapshotListsTablesThenViewsAndHoldsTheFirstTablesFirstPage)
{
    const std::string path = database("shop.sqlite", kShop);
    const SQLiteSnapshot shot = snapshot(path);
    ASSERT_EQ(shot.tables.size(), 4u);
    EXPECT_EQ(shot.tables[0], (SQLiteTable {QStringLiteral("people"), false, 1234}));
    // By name alone adults would come first; finding it at index 3 shows that views follow the
    // tables. A view is listed without a row count, where people has 1,234.
    EXPECT_EQ(shot.tables[3], (SQLiteTable {QStringLiteral("adults"), true, std::nullopt}));
    ASSERT_TRUE(shot.source);

    const GridData& page = shot.rows.data;
    ASSERT_EQ(page.columns.size(), 5u);
    ASSERT_EQ(page.rows.size(), SQLiteReader::rowLimit);
    EXPECT_TRUE(shot.rows.hasMore);
    EXPECT_FALSE(shot.rows.error);
    EXPECT_EQ(page.columns[1].title, QStringLiteral("name"));
    // The first row has n = 1, and 1 % 2 is not zero, so its photo is the 1,024-byte blob; rows
    // with an even n hold NULL there. The value expected here is made from the length alone.
    EXPECT_EQ(page.rows[0][2], GridValue::blob(1024));
    EXPECT_EQ(page.rows[0][3], GridValue::null());
    // The flags are the database's: digits stored as text stay a text column, a column of
    // integers is numeric, nulls and blobs are not numbers.
    const bool numeric[] = {true, false, false, true, false};
    // In column order the flags stand for id, name, photo, note and code. The column note is NULL
    // in each row and is still expected to be numeric; photo, which mixes blobs and NULL, is not.
    for (std::size_t c = 0; c < 5; ++c)
        EXPECT_EQ(page.columns[c].isNumeric, numeric[c]) << c;
    // Measured, not left at the width every column starts with.
    EXPECT_NE(page.columns[1].width, GridColumn().width);
    for (const GridColumn& column : page.columns) {
        EXPECT_GE(column.width, GridData::kMinimumWidth);
        EXPECT_LE(column.width, GridData::kMaximumWidth);
    }
}

TEST_F(SQLiteReaderTest, PagesStartAtTheirOffsetAndTheLastHasNoMore)
{
    const std::string path = database("shop.sqlite", kShop);
    // 1,234 rows less the 1,200 skipped leaves 34, and the first of them has id 1201. Integers
    // arrive as text values.
    const SQLiteRows last = rows(path, QStringLiteral("people"), 1200);
    ASSERT_EQ(last.data.rows.size(), 34u);
    EXPECT_EQ(last.data.rows[0][0], GridValue::text(QStringLiteral("1201")));
    EXPECT_FALSE(last.hasMore);

    // A view is read like a table; a page of exactly 200 rows with none after is the last.
    const SQLiteSnapshot shot = snapshot(database("two.sqlite", "CREATE TABLE t(a);\n"
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 200) INSERT INTO t SELECT n FROM c;\n"
        "CREATE VIEW v AS SELECT a * 2 AS twice FROM t;\n"));
    // Reads through the source the snapshot opened instead of a new URL, the way a later page is
    // fetched.
    const SQLiteRows view = test::runTask(SQLiteReader::rows(shot.source, QStringLiteral("v")), 30s);
    EXPECT_EQ(view.data.rows.size(), 200u);
    EXPECT_FALSE(view.hasMore);
    // Index 199 is the row where a = 200, which the view doubles to 400.
    EXPECT_EQ(view.data.rows[199][0], GridValue::text(QStringLiteral("400")));
}

TEST_F(SQLiteReaderTest, AnIncompletePageCarriesWhyWithTheRowsItHas)
{
    // abs() of the smallest integer fails while the row is made: after 50 rows, or on the first.
    const std::string path = database("faulty.sqlite",
        "CREATE TABLE t(a);\n"
        "CREATE VIEW late AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100) "
        "SELECT n, CASE WHEN n > 50 THEN abs(-9223372036854775807 - 1) ELSE n END AS m FROM c;\n"
        "CREATE VIEW early AS SELECT abs(-9223372036854775807 - 1) AS m FROM t UNION ALL SELECT 1;\n"
        "INSERT INTO t VALUES (1);\n"
        "CREATE TABLE big(a);\nINSERT INTO big VALUES ('small');\n"
        "INSERT INTO big VALUES (printf('%.*c', 9437184, 'x'));\n");
    // Rows 1 to 50 take the ELSE branch; row 51 is the first to evaluate abs() and overflows, so
    // the 50 finished rows are kept and the text says that reading stopped.
    const SQLiteRows late = rows(path, QStringLiteral("late"));
    EXPECT_EQ(late.data.rows.size(), 50u);
    EXPECT_EQ(late.error, QStringLiteral("Reading stopped early (integer overflow)."));
    // Here the very first row overflows, so there is nothing to keep and the wording changes from
    // stopping early to not being readable.
    const SQLiteRows early = rows(path, QStringLiteral("early"));
    EXPECT_TRUE(early.data.rows.empty());
    EXPECT_EQ(early.error, QStringLiteral("This table couldn’t be read (integer overflow)."));
    // An unknown table is reported in the result's error too, not thrown.
    const SQLiteRows missing = rows(path, QStringLiteral("nothing"));
    EXPECT_EQ(missing.error, QStringLiteral("This table couldn’t be read (no such table: nothing)."));
    // The second value is 9 × 1,048,576 = 9,437,184 characters. The small row before it survives,
    // and the error is the size message rather than one from SQLite.
    const SQLiteRows big = rows(path, QStringLiteral("big"));
    EXPECT_EQ(big.data.rows.size(), 1u);
    EXPECT_EQ(big.error, QStringLiteral("This selection is too large to preview or copy here."));
}

TEST_F(SQLiteReaderTest, ADamagedDatabaseOrOneWithoutTablesIsToldAsSuch)
{
    // The explicit length of 16 keeps the zero byte that ends the header. With a correct header
    // the file passes the first-bytes check, so the error has to come from opening the database
    // itself.
    std::string damaged("SQLite format 3\0", 16);
    // The multiplication is unsigned and wraps, so the filler looks random but is the same on each
    // run.
    for (int i = 0; i < 4096; ++i)
        damaged += char((i * 2654435761u) >> 13);
    const std::optional<PreviewError> broken = snapshotError(tree.file("broken.sqlite", damaged));
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->text(), QStringLiteral("This database is encrypted or damaged."));
    EXPECT_EQ(broken->symbol(), QStringLiteral("lock"));

    // An AUTOINCREMENT table leaves sqlite_sequence behind once it is dropped.
    const std::string internal = database("internal.sqlite", "CREATE TABLE gone(id INTEGER PRIMARY KEY AUTOINCREMENT);\n"
                                                              "INSERT INTO gone VALUES (NULL);\nDROP TABLE gone;\n");
    // Proves the premise first: grep -x matches the whole line, so the database really holds an
    // internal table and is not simply empty.
    ASSERT_TRUE(test::shell("sqlite3 '" + internal + "' \"SELECT name FROM sqlite_master\" | grep -qx sqlite_sequence"));
    const std::optional<PreviewError> empty = snapshotError(internal);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), QStringLiteral("This database has no tables."));
    EXPECT_EQ(empty->symbol(), QStringLiteral("cylinder"));
    // The plain listing returns an empty list for the same file that makes a snapshot throw.
    EXPECT_TRUE(test::runTask(SQLiteReader::tables(URL::fileURL(internal)), 30s).empty());
}

TEST_F(SQLiteReaderTest, OtherFirstBytesGoToTheFallbackWithoutAWorker)
{
    test::ArchiveRuntime own;   // a service of its own that nothing else starts
    const std::string socket = MessageService::privateFolder().value_or("") + "/archive-service";
    const std::string valid = database("real.sqlite", "CREATE TABLE t(a);\n");
    // Each entry misses the 16-byte header in its own way: plain text, 15 bytes without the final
    // zero, a space where the zero belongs, and no bytes at all.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text.sqlite", "id,name\n1,a\n2,b\n"},
        {"short.sqlite", std::string("SQLite format 3", 15)},
        {"no-zero.sqlite", "SQLite format 3 and more bytes after it"},
        {"empty.sqlite", ""},
    };
    for (const auto& c : cases) {
        const std::string path = tree.file(c.name, c.bytes);
        EXPECT_FALSE(SQLiteReader::isSQLite(URL::fileURL(path))) << c.name;
        try {
            snapshot(path);
            // Reached only when the snapshot returned normally.
            ADD_FAILURE() << c.name;
        } catch (const PreviewError& error) {
            EXPECT_EQ(error.kind(), PreviewError::Kind::unsupported) << c.name;
        }
    }
    struct stat info {};
    // A nonzero result from stat means that the lock file does not exist.
    EXPECT_NE(::stat((socket + ".lock").c_str(), &info), 0) << "the archive service was started";
    // A database does start it, where the check above looks.
    EXPECT_TRUE(SQLiteReader::isSQLite(URL::fileURL(valid)));
    // Has to stay after the check above: once this snapshot has run, the lock file is there and
    // its absence can no longer be tested.
    snapshot(valid);
    EXPECT_EQ(::stat((socket + ".lock").c_str(), &info), 0);
}

// Names reach the worker as names: one that reads as SQL is shown, and the table it names stays.
TEST_F(SQLiteReaderTest, ATableNamedLikeSQLIsReadNotRun)
{
    // Inside a quoted SQL identifier a double quote is written twice, so the script below spells
    // this same name with two quotes after the x.
    const QString hostile = QStringLiteral("x\"; DROP TABLE y; --");
    const std::string path = database("names.sqlite", "CREATE TABLE y(a);\nINSERT INTO y VALUES (7);\n"
                                                      "CREATE TABLE \"x\"\"; DROP TABLE y; --\"(b);\n"
                                                      "INSERT INTO \"x\"\"; DROP TABLE y; --\" VALUES ('kept');\n");
    const SQLiteSnapshot shot = snapshot(path);
    ASSERT_EQ(shot.tables.size(), 2u);
    // The table y was created first but is listed second, so the order is by name and not by
    // creation.
    EXPECT_EQ(shot.tables[0].name, hostile);
    ASSERT_EQ(shot.rows.data.rows.size(), 1u);
    EXPECT_EQ(shot.rows.data.rows[0][0], GridValue::text(QStringLiteral("kept")));
    const SQLiteRows again = test::runTask(SQLiteReader::rows(shot.source, hostile), 30s);
    EXPECT_EQ(again.data.rows.size(), 1u);
    // Listed again after both reads: y with its one row shows that the DROP inside the name never
    // ran.
    const std::vector<SQLiteTable> listed = test::runTask(SQLiteReader::tables(URL::fileURL(path)), 30s);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1], (SQLiteTable {QStringLiteral("y"), false, 1}));
}

// Later pages read the file that was opened: a file put in its place is refused.
TEST_F(SQLiteReaderTest, APageOfAReplacedFileIsNotRead)
{
    const std::string path = database("swap.sqlite", "CREATE TABLE t(a);\nINSERT INTO t VALUES (1);\n");
    const SQLiteSnapshot shot = snapshot(path);
    const std::string other = database("other.sqlite", "CREATE TABLE t(a);\nINSERT INTO t VALUES (2);\n");
    // The path now leads to a different file, while shot.source still stands for the one that was
    // opened.
    ASSERT_TRUE(test::shell("mv '" + other + "' '" + path + "'"));
    try {
        test::runTask(SQLiteReader::rows(shot.source, QStringLiteral("t")), 30s);
        ADD_FAILURE() << "the file put in its place was read";
    } catch (const PreviewError& error) {
        // This handler comes before the one for Error, so a PreviewError fails the test even if it
        // could also be caught as an Error.
        ADD_FAILURE() << "told as a database fault: " << error.text().toStdString();
    } catch (const Error&) {
        // The file's own error: the frame says the file couldn't be read.
    }
}

} // namespace
} // namespace vf
