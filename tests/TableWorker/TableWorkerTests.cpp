#include "TableWorker/TableWorker.h"
#include "WorkerFormats/TableFormats.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace vf {
namespace {

using Mode = TableFormats::Mode;

// The raw request bytes, whatever the rules say.
std::string header(Mode mode, std::size_t nameLength, std::uint64_t offset)
{
    std::string bytes = "STQ1";
    bytes.push_back(char(mode));
    bytes.push_back(char(nameLength >> 8));
    bytes.push_back(char(nameLength & 0xFF));
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(char((offset >> shift) & 0xFF));
    return bytes;
}

class TableWorkerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = tree.path("db.sqlite");
        ASSERT_TRUE(test::shell("sqlite3 '" + database + "' 'CREATE TABLE t(a); INSERT INTO t VALUES (1);'"));
    }
    test::ProgramRun run(const std::string& request, bool asNobody = false, std::string heap = "0",
                         std::string memory = "0")
    {
        std::vector<std::string> arguments = {VF_TABLE_WORKER, "--heap-limit", heap, "--memory-limit", memory};
        if (asNobody)
            arguments.insert(arguments.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        const int file = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
        test::ProgramRun result = test::runProgram(arguments, request, file);
        ::close(file);
        return result;
    }

    test::TempTree tree;
    std::string database;
};

TEST_F(TableWorkerRun, RequestsThatBreakTheRulesEndWith43BeforeAnyAnswer)
{
    struct Case {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"a tables request of 15 bytes", header(Mode::tables, 0, 0), 0},
        {"a tables request with an offset", header(Mode::tables, 0, 1), 43},
        {"a rows request with an empty name", header(Mode::rows, 0, 0), 43},
        {"a name of 1,201 bytes", header(Mode::rows, 1201, 0) + std::string(1201, 't'), 43},
        {"a name with a zero byte", header(Mode::rows, 2, 0) + std::string("t\0", 2), 43},
        {"a name cut short", header(Mode::rows, 3, 0) + "t", 43},
        {"an offset past 2^63 - 201", header(Mode::rows, 1, TableFormats::offsetLimit + 1) + "t", 43},
        {"mode 3", header(Mode(3), 0, 0), 43},
        {"another magic", "STQ2" + header(Mode::tables, 0, 0).substr(4), 43},
    };
    for (const Case& c : cases) {
        const test::ProgramRun result = run(c.request);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.output.empty(), c.status != 0) << c.name;
    }
}

// As another user, and with any heap limit the command line gives, the worker answers the same.
TEST_F(TableWorkerRun, TheAnswerIsTheSameAsAnotherUserAndUnderAnyGivenHeapLimit)
{
    const std::string request = header(Mode::rows, 1, 0) + "t";
    const test::ProgramRun own = run(request);
    ASSERT_EQ(own.status, 0);
    EXPECT_EQ(own.output.substr(0, 5), std::string("STP1\x01", 5));
    for (const char* heap : {"0", "104857600", "1048576"})
        EXPECT_EQ(run(request, false, heap).output, own.output) << heap;
    if (::geteuid() == 0) {
        const test::ProgramRun other = run(request, true);
        if (other.status == 126 || other.status == 127)
            GTEST_SKIP() << "the worker cannot be run as another user here";
        EXPECT_EQ(other.status, 0);
        EXPECT_EQ(other.output, own.output);
    }
    // Too little heap to open the database is a limit.
    EXPECT_EQ(run(request, false, "1").status, 41);
}

// The memory watch runs from a timer's signal: it looks at once (a page of a small table is done
// before the first tick), and its ticks during a long page of large values leave the answer whole.
TEST_F(TableWorkerRun, TheMemoryWatchEndsAWorkerOverItsLimitAtOnceAndLeavesOneUnderItWhole)
{
    ASSERT_TRUE(test::shell("sqlite3 '" + database
                            + "' 'CREATE TABLE big(v); WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                              "FROM c WHERE n < 250) INSERT INTO big SELECT randomblob(100000) FROM c;'"));
    const std::string request = header(Mode::rows, 3, 0) + "big";
    const test::ProgramRun whole = run(request);
    ASSERT_EQ(whole.status, 0);
    // 200 rows of one blob cell, then the end: more rows follow, complete, no message.
    const std::string end("\0\1\0\0\0\0\0", 7);
    ASSERT_GE(whole.output.size(), end.size());
    EXPECT_EQ(whole.output.substr(whole.output.size() - end.size()), end);
    // The head and mode (5 bytes), one column "v" (7), 200 rows of a marker, the blob's type and
    // its length (10 each), the end (7).
    EXPECT_EQ(whole.output.size(), std::size_t(5 + 7 + 200 * 10 + 7));

    struct Case {
        const char* memory;
        int status;
    } cases[] = {{"1", 41}, {"4096", 41}, {"268435456", 0}, {"1073741824", 0}};
    for (const Case& c : cases) {
        for (const std::string& table : {std::string("t"), std::string("big")}) {
            const test::ProgramRun result = run(header(Mode::rows, table.size(), 0) + table, false, "0", c.memory);
            EXPECT_EQ(result.status, c.status) << c.memory << " " << table;
            if (c.status == 0)
                EXPECT_EQ(result.output, run(header(Mode::rows, table.size(), 0) + table).output) << c.memory;
            else
                EXPECT_TRUE(result.output.empty()) << c.memory << " " << table;
        }
    }
}

} // namespace
} // namespace vf
