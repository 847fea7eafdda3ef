/*
 * Checks SQLiteQueries against real databases made by the sqlite3 tool: table lists, pages of
 * rows, their limits and the ways problems come back. The fixture's tests write a script, let
 * database() build the file and ask through read(), which runs the task to its end. A problem of
 * one page is a warning inside the reply, while a bad file, a refused question or a malformed
 * answer throws Failure with a code. The tests without the fixture check the rules for questions,
 * and decode() on answers put together by hand.
 */
#include "Archives/SQLiteQueries.h"

#include "Files/FileReadSource.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using Mode = SQLiteQueries::Mode;
using Code = SQLiteQueries::Failure::Code;

// GoogleTest makes a new fixture for each test, so every test has a temporary tree of its own and
// database names can't clash between tests.
class SQLiteTables : public ::testing::Test {
protected:
    // A database made by the sqlite3 tool from the script.
    std::string database(const std::string& name, const std::string& script)
    {
        const std::string path = tree.path(name);
        // The script reaches the tool through a file, so quotes inside the SQL need no escaping
        // for the shell. Only the paths stand in single quotes and must not contain one.
        const std::string sql = tree.file(name + ".sql", script);
        EXPECT_TRUE(test::shell("sqlite3 '" + path + "' < '" + sql + "'"));
        return path;
    }
    SQLiteQueries::Reply read(const std::string& path, Mode mode, std::string table = {}, std::int64_t offset = 0)
    {
        auto source = std::make_shared<FileReadSource>(URL::fileURL(path));
        return test::runTask(SQLiteQueries::read(source, mode, std::move(table), offset), 30s);
    }
    Code failure(const std::string& path, Mode mode, std::string table = {}, std::int64_t offset = 0)
    {
        try {
            read(path, mode, std::move(table), offset);
        } catch (const SQLiteQueries::Failure& e) {
            return e.code();
        }
        // Reached only when read() didn't throw. The test has failed by now, so the code returned
        // below merely satisfies the signature.
        ADD_FAILURE() << "no failure";
        return Code::limit;
    }

    test::TempTree tree;
};

TEST_F(SQLiteTables, AWriteAheadDatabaseListsItsTablesCountedAndItsViewsNot)
{
    // The journal mode is stored in the database file, so the reader meets a write-ahead database
    // although the tool has ended.
    const std::string path = database("wal.sqlite", "PRAGMA journal_mode=WAL;\n"
                                                    "CREATE TABLE items(a, b);\n"
                                                    "INSERT INTO items VALUES (1, 'one'), (2, 'two'), (3, 'three');\n"
                                                    "CREATE VIEW Big AS SELECT * FROM items WHERE a > 1;\n");
    const SQLiteQueries::Reply reply = read(path, Mode::snapshot);
    ASSERT_EQ(reply.tables.size(), 2u);
    // By name alone Big would come before items; the table is expected first all the same, and
    // only it carries a row count.
    EXPECT_EQ(reply.tables[0], (SQLiteTable {QStringLiteral("items"), false, 3}));
    EXPECT_EQ(reply.tables[1], (SQLiteTable {QStringLiteral("Big"), true, std::nullopt}));
    ASSERT_TRUE(reply.page);
    ASSERT_EQ(reply.page->columns.size(), 2u);
    // Neither column has a declared type, so numeric or not must follow from the values: 1, 2, 3
    // against 'one', 'two', 'three'.
    EXPECT_EQ(reply.page->columns[0], (SQLiteColumn {QStringLiteral("a"), true}));
    EXPECT_EQ(reply.page->columns[1], (SQLiteColumn {QStringLiteral("b"), false}));
    ASSERT_EQ(reply.page->rows.size(), 3u);
    EXPECT_EQ(reply.page->rows[2][1], GridValue::text(QStringLiteral("three")));
    EXPECT_FALSE(reply.page->warning);
}

TEST_F(SQLiteTables, ListsAndPagesStopAtTheirLimits)
{
    std::string script = "BEGIN;\n";
    // Starting at 1000 gives all names four digits, so their order as text is also their order as
    // numbers.
    for (int i = 0; i < 600; ++i)
        script += "CREATE TABLE t" + std::to_string(1000 + i) + "(a);\n";
    // One row more than a page holds. In `mixed`, n = 1 gives 2.5, n = 2 gives NULL and n = 3
    // gives 1, and so on in turn.
    script += "CREATE TABLE rows(n, mixed, stuff);\n"
              "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 201) "
              "INSERT INTO rows SELECT n, CASE n % 3 WHEN 0 THEN 1 WHEN 1 THEN 2.5 ELSE NULL END, x'00ff' FROM c;\n"
              "COMMIT;\n";
    const std::string path = database("many.sqlite", script);
    const SQLiteQueries::Reply list = read(path, Mode::tables);
    ASSERT_EQ(list.tables.size(), 500u);
    EXPECT_EQ(list.tables.front().name, QStringLiteral("rows"));
    // There are 601 tables for 500 places: `rows` takes the first, and t1000 to t1498 fill the
    // other 499.
    EXPECT_EQ(list.tables.back().name, QStringLiteral("t1498"));
    EXPECT_FALSE(list.page);

    const SQLiteQueries::Reply first = read(path, Mode::rows, "rows");
    ASSERT_TRUE(first.page);
    EXPECT_EQ(first.page->rows.size(), 200u);
    EXPECT_TRUE(first.page->hasMore);
    // Numbers and nulls keep a column numeric; a blob does not.
    EXPECT_TRUE(first.page->columns[1].isNumeric);
    EXPECT_EQ(first.page->rows[0][1], GridValue::text(QStringLiteral("2.5")));
    EXPECT_EQ(first.page->rows[1][1], GridValue::null());
    EXPECT_EQ(first.page->rows[0][2], GridValue::blob(2));
    EXPECT_FALSE(first.page->columns[2].isNumeric);
    // Skipping one of 201 rows leaves exactly 200. The page is full yet nothing follows, so
    // hasMore can't be derived from a full page alone.
    const SQLiteQueries::Reply last = read(path, Mode::rows, "rows", 1);
    EXPECT_EQ(last.page->rows.size(), 200u);
    EXPECT_FALSE(last.page->hasMore);
}

TEST_F(SQLiteTables, ARowPastTheByteBudgetEndsThePageBeforeIt)
{
    // The printf call yields 9437184 times 'x', which is 9 MiB in a single value, between two
    // small rows.
    const std::string path = database("big.sqlite", "CREATE TABLE t(a);\n"
                                                    "INSERT INTO t VALUES ('small');\n"
                                                    "INSERT INTO t VALUES (printf('%.*c', 9437184, 'x'));\n"
                                                    "INSERT INTO t VALUES ('after');\n");
    const SQLiteQueries::Reply reply = read(path, Mode::rows, "t");
    ASSERT_TRUE(reply.page);
    EXPECT_EQ(reply.page->rows.size(), 1u);
    // The row after the big one is not offered as a further page; the warning is what tells that
    // the page was cut short.
    EXPECT_FALSE(reply.page->hasMore);
    EXPECT_EQ(reply.page->warning, SQLitePage::Warning(SQLitePage::Limit {}));
}

// Names reach SQL only as quoted identifiers: a table whose name reads as SQL is read, not run.
TEST_F(SQLiteTables, ATableNamedLikeSQLIsReadNotRun)
{
    // The script below writes this same name as a quoted identifier, where the quote after the x
    // is doubled.
    const std::string hostile = "x\"; DROP TABLE y; --";
    const std::string path = database("names.sqlite", "CREATE TABLE y(a);\nINSERT INTO y VALUES (7);\n"
                                                      "CREATE TABLE \"x\"\"; DROP TABLE y; --\"(b);\n"
                                                      "INSERT INTO \"x\"\"; DROP TABLE y; --\" VALUES ('kept');\n");
    const SQLiteQueries::Reply reply = read(path, Mode::rows, hostile);
    ASSERT_TRUE(reply.page);
    ASSERT_EQ(reply.page->rows.size(), 1u);
    EXPECT_EQ(reply.page->rows[0][0], GridValue::text(QStringLiteral("kept")));
    // Listed after the read: y must still be there with its one row, which shows that the DROP
    // inside the name was not run.
    const SQLiteQueries::Reply list = read(path, Mode::tables);
    ASSERT_EQ(list.tables.size(), 2u);
    EXPECT_EQ(list.tables[1].name, QStringLiteral("y"));
    EXPECT_EQ(list.tables[1].rowCount, 1);
}

TEST_F(SQLiteTables, ProblemsOfAPageTravelInsideItAndBadFilesAreUnreadable)
{
    const std::string path = database("one.sqlite", "CREATE TABLE t(a);\n");
    const SQLiteQueries::Reply unknown = read(path, Mode::rows, "x");
    ASSERT_TRUE(unknown.page);
    EXPECT_TRUE(unknown.page->columns.empty());
    // The text is SQLite's own message, passed on as the page's warning instead of a thrown
    // Failure.
    EXPECT_EQ(unknown.page->warning, SQLitePage::Warning(QStringLiteral("no such table: x")));

    // Setting user_version makes the tool write a real database file, though one without tables.
    const std::string empty = database("empty.sqlite", "PRAGMA user_version=1;\n");
    const SQLiteQueries::Reply snapshot = read(empty, Mode::snapshot);
    EXPECT_TRUE(snapshot.tables.empty());
    ASSERT_TRUE(snapshot.page);
    EXPECT_TRUE(snapshot.page->columns.empty());
    // The warning is a text here, not the Limit that a cut page carries.
    EXPECT_TRUE(snapshot.page->warning && std::holds_alternative<QString>(*snapshot.page->warning));

    // The same bytes on every run. The first is 0, as i = 0 gives 0, so the file can't begin with
    // SQLite's header text.
    std::string noise(8192, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 11);
    EXPECT_EQ(failure(tree.file("x.sqlite", noise), Mode::tables), Code::unreadable);
}

TEST(SQLiteQuestions, QuestionsThatBreakTheRulesNeverStartTheWorker)
{
    // The file is gone: a question that passed would fail in opening it instead.
    test::TempTree tree;
    const std::string path = tree.file("gone.sqlite", "x");
    auto source = std::make_shared<FileReadSource>(URL::fileURL(path));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // Each case breaks a rule: a table name where none belongs, a negative offset, a missing name,
    // an offset on a snapshot, a name of 1201 bytes, and a NUL inside a name. The last is built
    // with its length, as the string would otherwise end at the NUL.
    struct Case {
        Mode mode;
        std::string table;
        std::int64_t offset;
    } cases[] = {
        {Mode::tables, "t", 0}, {Mode::rows, "t", -1}, {Mode::rows, "", 0}, {Mode::snapshot, "", 1},
        {Mode::rows, std::string(1201, 'n'), 0}, {Mode::rows, std::string("a\0b", 3), 0},
    };
    for (const Case& c : cases) {
        try {
            test::runTask(SQLiteQueries::read(source, c.mode, c.table, c.offset));
            ADD_FAILURE() << c.table;
        } catch (const SQLiteQueries::Failure& e) {
            EXPECT_EQ(e.code(), Code::unreadable);
        }
    }
}

TEST(SQLiteQuestions, AnswersAreCheckedToTheirLastByte)
{
    // The last four of these bytes are the message's length, highest byte first; `messaged` below
    // sets it to 1 and adds the letter.
    const std::string page(9, '\0');   // no columns, end mark, more, status, empty message
    const std::string ok = std::string("STP1\x01", 5) + page;
    EXPECT_NO_THROW(SQLiteQueries::decode(ok, Mode::rows));
    const auto code = [](std::string_view answer, Mode mode) {
        try {
            SQLiteQueries::decode(answer, mode);
        } catch (const SQLiteQueries::Failure& e) {
            return e.code();
        }
        // No check below expects this value, so an answer that decodes without a failure makes the
        // comparison fail.
        return Code(-1);
    };
    // The answer is complete before the added byte, so even one byte left over is refused.
    EXPECT_EQ(code(ok + "x", Mode::rows), Code::unreadable);
    // The same bytes pass for Mode::rows above: an answer must also fit the mode that was asked.
    EXPECT_EQ(code(ok, Mode::tables), Code::unreadable);
    // Status 0 with a message.
    const std::string messaged = std::string("STP1\x01\0\0\0\0\0", 10) + std::string("\0\0\0\x01", 4) + "m";
    EXPECT_EQ(code(messaged, Mode::rows), Code::unreadable);
    // These bytes are no valid answer either, yet the code is limit: the size is judged before the
    // content.
    EXPECT_EQ(code(std::string(SQLiteQueries::outputLimit + 1, 'S'), Mode::rows), Code::limit);
}

} // namespace
} // namespace vf
