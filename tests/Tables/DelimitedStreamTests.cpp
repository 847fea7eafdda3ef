/*
 * Checks how DelimitedStream cuts a file into raw records: which line breaks end one, how quotes
 * hold one together and how long one may be. It also checks what the stream refuses to open and
 * how it notices a changed file. Each call of record() returns the next record or an empty
 * optional at the end. The stamp of a stream, kept in a cursor, ties later reads to the same state
 * of the file.
 */
#include "Tables/DelimitedStream.h"

#include "Archives/ArchiveReadError.h"
#include "Previews/PreviewError.h"
#include "Support/TextFile.h"
#include "TestSupport/ShellMade.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vf {
namespace {

using test::shellIn;
using test::TempTree;

// The loop ends at the absent record that marks the end of the file. An empty line is a present
// record of no bytes, so it does not stop the loop.
std::vector<QByteArray> records(const std::string& path, char separator = ',')
{
    DelimitedStream stream(URL::fileURL(path), std::nullopt);
    std::vector<QByteArray> out;
    while (auto record = stream.record(separator))
        out.push_back(*record);
    return out;
}

TEST(DelimitedStreamTests, LineEndsOfEveryKindGiveTheSameRecords)
{
    TempTree tree;
    shellIn(tree.root(), "printf 'a,b\\nc,d\\n\\ne,f' > lf.csv");
    shellIn(tree.root(), "printf 'a,b\\r\\nc,d\\r\\re,f\\n' > mixed.csv");
    shellIn(tree.root(), "printf 'a,b\\rc,d\\r\\n\\ne,f\\r' > cr.csv");
    // The empty line is written as LF LF, CR CR and CR LF LF; a CR LF pair is one break. A break
    // at the very end adds no further record, so files with and without one agree.
    const std::vector<QByteArray> expected{"a,b", "c,d", "", "e,f"};
    for (const char* name : {"lf.csv", "mixed.csv", "cr.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(records(tree.path(name)), expected);
    }
}

TEST(DelimitedStreamTests, QuotedBreaksSeparatorsAndQuotesStayInOneRecord)
{
    TempTree tree;
    // A quote opens only at a field's start: ab"c,d is one plain record.
    shellIn(tree.root(), "printf '\"a,\"\"b\"\"\\r\\nc\",x\\nab\"c,d\\n' > q.csv");
    // Records keep their quotes, doubled ones included: taking them apart into fields is not the
    // stream's work.
    const std::vector<QByteArray> expected{"\"a,\"\"b\"\"\r\nc\",x", "ab\"c,d"};
    EXPECT_EQ(records(tree.path("q.csv")), expected);
}

TEST(DelimitedStreamTests, AQuoteStillOpenAtTheEndIsUnsupported)
{
    TempTree tree;
    shellIn(tree.root(), "printf 'a,b\\nc,\"d\\ne\\n' > open.csv");
    // The record before the open quote is still returned. The exception comes from the call that
    // meets the end of the file inside the quotes.
    DelimitedStream stream(URL::fileURL(tree.path("open.csv")), std::nullopt);
    EXPECT_EQ(stream.record(','), QByteArray("a,b"));
    EXPECT_THROW(stream.record(','), PreviewError);
}

TEST(DelimitedStreamTests, ARecordAtTheLimitIsReadAndOneByteMoreIsRefusedEarly)
{
    TempTree tree;
    shellIn(tree.root(), "head -c 8388608 /dev/zero | tr '\\0' a > exact.csv && printf '\\nb\\n' >> exact.csv");
    shellIn(tree.root(), "head -c 67108864 /dev/zero | tr '\\0' a > long.csv");
    {
        DelimitedStream stream(URL::fileURL(tree.path("exact.csv")), std::nullopt);
        // The line break is not part of the record, so a line of exactly 8 MiB fits.
        EXPECT_EQ(stream.record(',')->size(), DelimitedStream::recordLimit);
        EXPECT_EQ(stream.record(','), QByteArray("b"));
    }
    DelimitedStream stream(URL::fileURL(tree.path("long.csv")), std::nullopt);
    try {
        stream.record(',');
        FAIL() << "a 64 MiB record was returned";
    } catch (const ArchiveReadError& error) {
        EXPECT_EQ(error.code, ArchiveReadError::Code::limit);
    }
    // It stopped at the limit instead of reading the whole line first.
    EXPECT_LE(stream.position(), std::uint64_t(DelimitedStream::recordLimit + DelimitedStream::chunkSize));
}

TEST(DelimitedStreamTests, ACursorOfAnotherStateOfTheFileIsStale)
{
    TempTree tree;
    const std::string path = tree.file("t.csv", "a,b\n1,2\n");
    DelimitedCursor cursor;
    {
        DelimitedStream stream(URL::fileURL(path), std::nullopt);
        // Only the stamp is filled in, since the check is about the state of the file and not
        // about a position in it.
        cursor.stamp = stream.stamp();
        stream.verify();
    }
    EXPECT_NO_THROW(DelimitedStream(URL::fileURL(path), cursor));
    // This stream is opened before the append, so its constructor finds nothing changed and it is
    // left to verify() to notice.
    DelimitedStream reading(URL::fileURL(path), cursor);
    shellIn(tree.root(), "printf '3,4\\n' >> t.csv");
    try {
        reading.verify();
        FAIL() << "a change while reading went unnoticed";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ESTALE);
    }
    // A new stream compares the stamp while it opens, so here the constructor itself throws.
    try {
        DelimitedStream again(URL::fileURL(path), cursor);
        FAIL() << "a rewritten file was read on from an old cursor";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ESTALE);
    }
}

TEST(DelimitedStreamTests, OnlyRegularFilesAreOpenedAndLinksAreNotFollowed)
{
    TempTree tree;
    tree.file("t.csv", "a\n");
    const std::string link = tree.symlink("link.csv", "t.csv");
    // Opening a fifo that has no writer normally makes a reader wait, so a stream that opened it
    // that way would hang this test.
    EXPECT_THROW(DelimitedStream(URL::fileURL(tree.fifo("pipe.csv")), std::nullopt), TextFile::NotText);
    try {
        DelimitedStream stream(URL::fileURL(link), std::nullopt);
        FAIL() << "a final link was followed";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ELOOP);
    }
    DelimitedStream stream(URL::fileURL(tree.path("t.csv")), std::nullopt);
    // The file has two bytes. Offset 3 is past its end and refused, while offset 2 is the end
    // itself: a valid place with no record left.
    EXPECT_THROW(stream.seek(3), PosixError);
    stream.seek(2);
    EXPECT_EQ(stream.record(','), std::nullopt);
}

} // namespace
} // namespace vf
