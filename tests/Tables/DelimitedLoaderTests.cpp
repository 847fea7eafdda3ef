/*
 * Checks how DelimitedLoader::load turns a delimited text file into pages of a grid: the separator
 * and encoding it settles on, how fields become cells, where a page ends and which files it
 * refuses. The files are made by shell commands, so the exact bytes stand in the test itself. A
 * load without a cursor starts at the top of the file, and the next cursor of one page is what
 * asks for the following one. A cursor belongs to the state of the file it was taken from, so a
 * page asked for after a change has to fail.
 */
#include "Tables/DelimitedLoader.h"

#include "Archives/ArchiveReadError.h"
#include "Previews/PreviewError.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/ShellMade.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vf {
namespace {

using test::shellIn;
using test::TempTree;

class DelimitedLoaderTests : public test::EnglishLocaleTest {
protected:
    // The file made by the shell command, read from its start.
    DelimitedTable first(const std::string& command, std::optional<char> separator = std::nullopt)
    {
        // The redirection binds to the last command only. A command made of several parts
        // therefore has to be wrapped in braces, as the longer cases below are, or just its final
        // part would reach f.csv; a pipeline needs none.
        shellIn(tree.root(), command + " > f.csv");
        return DelimitedLoader::load(url(), separator, std::nullopt);
    }
    URL url() const { return URL::fileURL(tree.path("f.csv")); }

    static QStringList titles(const GridData& data)
    {
        QStringList out;
        for (const GridColumn& column : data.columns)
            out << column.title;
        return out;
    }
    static QStringList row(const GridData& data, int index)
    {
        // The list is as long as the row itself, which can be shorter than the columns. An index
        // outside the page makes at() throw, so the test fails instead of reading past the end.
        QStringList out;
        for (const GridValue& value : data.rows.at(std::size_t(index)))
            out << value.textValue();
        return out;
    }

    TempTree tree;
};

// What counts is how many lines agree on a candidate's number per line. In the first case the
// semicolons number 2, 2, 2 and the commas 1, 1, 2, so the semicolon wins and "b,c" stays one
// field.
TEST_F(DelimitedLoaderTests, TheSeparatorIsTheOneMostLinesShare)
{
    struct Case {
        const char* command;
        QStringList header;
    };
    const Case cases[] = {
        // Constant semicolons beat commas that vary from line to line.
        {"printf 'a;b,c;d\\n1,5;2;3\\n4;5,6,7;8\\n'", {"a", "b,c", "d"}},
        // A lone header word, then one comma on every other line.
        {"printf 'word\\n1,2\\n3,4\\n5,6\\n'", {"word"}},
        // Commas inside quotes do not count: the tab is what every line holds once.
        {"printf '\"a,b,c\"\\tx\\n\"d,e,f\"\\ty\\n'", {"a,b,c", "x"}},
        {"printf 'a|b|c\\n1|2|3\\n'", {"a", "b", "c"}},
        {"printf 'plain\\nwords\\n'", {"plain"}},
        // Equal scores keep the earlier candidate.
        {"printf 'a,b;c\\n'", {"a", "b;c"}},
        // Semicolons: as many lines with 1 as with 3, and the larger count is the one that scores.
        {"printf 'a;b,x,y\\nc;d,x,y\\ne;f;g;h\\ni;j;k;l\\n'", {"a", "b,x,y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const DelimitedTable table = first(c.command);
        // Only the leading titles are compared, because rows longer than the header add columns of
        // their own: "word" stands above rows of two fields, so that table has a title the case
        // does not list.
        EXPECT_EQ(titles(table.data).first(c.header.size()), c.header);
    }
}

TEST_F(DelimitedLoaderTests, EncodingsAreReadAsTheirBytesSay)
{
    struct Case {
        const char* command;
        QString header;
        QString cell;
    };
    // The first file starts with the UTF-8 byte order mark EF BB BF, which must not end up in the
    // title. In the second, E9 and EF are followed by plain ASCII, which is not valid UTF-8, so
    // they are read as é and ï of Windows-1252.
    const Case cases[] = {
        {"printf '\\357\\273\\277name,age\\nAda,36\\n'", "name", "Ada"},
        {"printf 'caf\\351;na\\357ve\\n1;2\\n'", QString::fromUtf8("café"), "1"},
        {"printf 'caf\\303\\251,x\\nna\\303\\257ve,2\\n' | iconv -f UTF-8 -t WINDOWS-1252", QString::fromUtf8("café"),
         QString::fromUtf8("naïve")},
        // One invalid byte in the sample's lines: the whole file is Windows-1252.
        {"printf 'r\\303\\251sum\\303\\251,\\351\\nb,c\\n'", QString::fromUtf8("rÃ©sumÃ©"), "b"},
        // 0x81 is unassigned in Windows-1252: that field falls back to UTF-8 with replacement.
        {"printf 'a\\201,b\\351\\nc,d\\n'", QString::fromUtf8("a\uFFFD"), "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const DelimitedTable table = first(c.command);
        EXPECT_EQ(table.data.columns.at(0).title, c.header);
        EXPECT_EQ(row(table.data, 0).at(0), c.cell);
    }
}

TEST_F(DelimitedLoaderTests, AnInvalidByteAfterTheSampleSpoilsOnlyItsField)
{
    // The header and the 7,000 good rows take 75,894 bytes, so the FF byte lies past the
    // 65,536-byte sample that settles the encoding.
    shellIn(tree.root(),
            "awk 'BEGIN{print \"h,v\"; for(i=0;i<7000;i++) print i\",caf\\303\\251\"; printf \"x\\377,y\\n\"}' > f.csv");
    std::optional<DelimitedCursor> cursor;
    DelimitedTable table;
    // The 7,001 rows come 2,000 to a page, so the fourth page holds the last 1,001. Its index 999
    // is the last good row and its index 1000 the damaged one.
    for (int page = 0; page < 4; ++page) {
        table = DelimitedLoader::load(url(), std::nullopt, cursor);
        cursor = table.next;
    }
    EXPECT_EQ(table.totalRows, 7001);
    EXPECT_EQ(row(table.data, 999).at(1), QString::fromUtf8("café"));
    EXPECT_EQ(row(table.data, 1000), (QStringList{QString::fromUtf8("x\uFFFD"), "y"}));
}

TEST_F(DelimitedLoaderTests, ASampleEndingInsideACharacterStaysUTF8)
{
    // 65,535 bytes before "é": the sample's last byte is the first half of it. Once with no line
    // break in the sample at all (a 70,000-byte header), once with only CR line ends.
    struct Case {
        const char* command;
        int row;
    };
    const Case cases[] = {
        {"{ head -c 65535 /dev/zero | tr '\\0' a; printf '\\303\\251'; head -c 4463 /dev/zero | tr '\\0' b; "
         "printf ',z\\n\\303\\251,2\\n'; }",
         0},
        {"{ printf 'h,v\\r'; head -c 65531 /dev/zero | tr '\\0' a; printf '\\303\\251,2\\r\\303\\251,y\\r'; }", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const DelimitedTable table = first(c.command);
        // Read as Windows-1252, the two bytes of é would come out as "Ã©", so this cell tells
        // which encoding was chosen. In both files it stands after the sample.
        EXPECT_EQ(row(table.data, c.row).at(0), QString::fromUtf8("é"));
        // In the first file the character cut by the sample's end is part of the header, so
        // decoding the sample on its own would leave a replacement character in the title.
        EXPECT_FALSE(titles(table.data).join(',').contains(QChar(0xFFFD)));
    }
}

TEST_F(DelimitedLoaderTests, FieldsKeepQuotedTextAndRowsAreCutAt300)
{
    // Inside quotes a doubled quote becomes one and the CR LF stays as it is. Text after the
    // closing quote is joined to the field, and spaces around unquoted text are kept.
    DelimitedTable table = first("printf 'a,b\\n\"a,\"\"b\"\"\\r\\nc\",x\\n\"q\"tail, sp \\n'");
    EXPECT_EQ(row(table.data, 0), (QStringList{"a,\"b\"\r\nc", "x"}));
    EXPECT_EQ(row(table.data, 1), (QStringList{"qtail", " sp "}));

    // The header has one word, so the columns grow from 1 to 300 to cover the row, and the values
    // 301 to 350 are dropped.
    table = first("awk 'BEGIN{print \"h\"; for(i=1;i<=350;i++) printf \"%s%d\", (i>1?\",\":\"\"), i; print \"\"}'");
    ASSERT_EQ(table.data.rows.at(0).size(), 300u);
    EXPECT_EQ(table.data.rows.at(0).back().textValue(), "300");
    EXPECT_EQ(table.data.columns.size(), 300u);

    // Columns without a header name are numbered from 1 by their position, hence 4 and 5. A short
    // row is not padded: "6," gives two cells, not five.
    table = first("printf 'a,b,c\\n1,2,3,4,5\\n6,\\n'");
    EXPECT_EQ(titles(table.data), (QStringList{"a", "b", "c", "Column 4", "Column 5"}));
    EXPECT_EQ(row(table.data, 1), (QStringList{"6", ""}));
}

TEST_F(DelimitedLoaderTests, PagesGoOnFromTheirCursors)
{
    shellIn(tree.root(), "awk 'BEGIN{print \"h1,h2,h3\"; for(i=1;i<=4500;i++) print i\",x\"i\",y\"}' > f.csv");
    std::optional<DelimitedCursor> cursor;
    // 4,500 rows split into 2,000, 2,000 and 500, so the pages begin with 1, 2001 and 4001. The
    // later pages start in the middle of the file and must still carry the header's titles.
    const std::size_t sizes[] = {2000, 2000, 500};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const DelimitedTable table = DelimitedLoader::load(url(), std::nullopt, cursor);
        EXPECT_EQ(table.data.rows.size(), sizes[page]);
        EXPECT_EQ(row(table.data, 0).at(0), QString::number(page * 2000 + 1));
        EXPECT_EQ(titles(table.data), (QStringList{"h1", "h2", "h3"}));
        EXPECT_TRUE(table.data.columns.at(0).isNumeric);
        if (page < 2) {
            ASSERT_TRUE(table.next);
            EXPECT_EQ(table.next->rowOffset, (page + 1) * 2000);
            // The total is known once the end of the file is reached; until then it is absent, not
            // a count of the rows so far.
            EXPECT_FALSE(table.totalRows);
        } else {
            EXPECT_FALSE(table.next);
            EXPECT_EQ(table.totalRows, 4500);
        }
        cursor = table.next;
    }
}

TEST_F(DelimitedLoaderTests, AHeaderAloneIsAnEmptyPageWithATotal)
{
    // Empty lines before the header are skipped and the one after it makes no row. The total is a
    // present 0, unlike the absent total of a page with more to follow.
    const DelimitedTable table = first("printf '\\n\\na,b\\n\\n'");
    EXPECT_TRUE(table.data.rows.empty());
    EXPECT_EQ(table.totalRows, 0);
    EXPECT_EQ(titles(table.data), (QStringList{"a", "b"}));
}

TEST_F(DelimitedLoaderTests, FilesThatAreNotTablesAreRefused)
{
    struct Case {
        const char* command;
        bool empty;  // else unsupported
    };
    // A file of nothing but line breaks counts as empty, just as one of no bytes does. In the last
    // case the zero byte is at offset 8,002, inside the first 8,192 bytes; the file after the loop
    // has it at 9,002.
    const Case cases[] = {
        {"printf ''", true},
        {"printf '\\n\\r\\n\\n'", true},
        {"printf 'a,b\\n1,\"2\\n'", false},
        {"printf 'name,age\\nAda,36\\n' | iconv -f UTF-8 -t UTF-16", false},
        {"{ printf 'a\\n'; head -c 8000 /dev/zero | tr '\\0' x; printf '\\0\\n'; }", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        try {
            first(c.command);
            FAIL() << "read as a table";
        } catch (const PreviewError& error) {
            EXPECT_EQ(error.kind(), c.empty ? PreviewError::Kind::message : PreviewError::Kind::unsupported);
            if (c.empty) {
                EXPECT_EQ(error.text(), PreviewError::empty().text());
            }
        }
    }
    // A zero byte after the first 8 KiB is only text.
    const DelimitedTable table = first("{ printf 'a\\n'; head -c 9000 /dev/zero | tr '\\0' x; printf '\\0\\n'; }");
    EXPECT_EQ(table.data.rows.size(), 1u);
}

TEST_F(DelimitedLoaderTests, TooMuchBeforeAnyRowIsTooLarge)
{
    // The first row is one byte longer than 8 MiB. The second file never holds a long record, so
    // the bound has to count skipped empty lines as well.
    const char* commands[] = {
        "{ printf 'h\\n'; head -c 8388609 /dev/zero | tr '\\0' a; printf '\\n'; }",
        // 8 MiB of empty lines and no header yet.
        "{ head -c 8388608 /dev/zero | tr '\\0' '\\n'; printf 'h\\n1\\n'; }",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        try {
            first(command);
            FAIL() << "read as a page";
        } catch (const ArchiveReadError& error) {
            EXPECT_EQ(error.message(), "This selection is too large to preview or copy here.");
        }
    }
}

TEST_F(DelimitedLoaderTests, APageEndsAfter8MiBOfRows)
{
    // Rows of 5,001 bytes: the 1,678th would pass 8 MiB, so it starts the next page.
    shellIn(tree.root(), "awk 'BEGIN{print \"h\"; for(i=1;i<=2000;i++) printf \"%5000d\\n\", i}' > f.csv");
    // 1,677 rows take 8,386,677 bytes and one more would make 8,391,678, over the 8,388,608
    // allowed. The size ends this page before the limit of 2,000 rows does.
    const DelimitedTable page = DelimitedLoader::load(url(), std::nullopt, std::nullopt);
    EXPECT_EQ(page.data.rows.size(), 1677u);
    ASSERT_TRUE(page.next);
    EXPECT_EQ(page.next->rowOffset, 1677);
    const DelimitedTable last = DelimitedLoader::load(url(), std::nullopt, page.next);
    EXPECT_EQ(last.data.rows.size(), 323u);
    // The awk format pads each number with spaces on the left to 5,000 characters, and the loader
    // keeps them.
    EXPECT_EQ(last.data.rows.at(0).at(0).textValue().trimmed(), "1678");
    EXPECT_EQ(last.totalRows, 2000);
}

TEST_F(DelimitedLoaderTests, APageAfterAChangeIsStale)
{
    const DelimitedTable table = first("awk 'BEGIN{print \"h\"; for(i=1;i<=2500;i++) print i}'");
    ASSERT_TRUE(table.next);
    // The 2,500 rows leave a second page to ask for. The mv puts a different file under the same
    // name, so the old cursor's position would point into text it was not taken from.
    shellIn(tree.root(), "awk 'BEGIN{print \"h\"; for(i=1;i<=2500;i++) print i+1}' > g.csv && mv g.csv f.csv");
    try {
        DelimitedLoader::load(url(), std::nullopt, table.next);
        FAIL() << "a page of another file was read";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ESTALE);
    }
}

} // namespace
} // namespace vf
