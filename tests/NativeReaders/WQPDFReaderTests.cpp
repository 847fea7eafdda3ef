/*
 * These tests run the PDF reader on small documents built in memory, from opening the bytes to
 * reading text or rendering a page. Opening yields either a reader or an error, and a read reports
 * its text together with page offsets, a truncation flag and the pages found blank. Limits cut the
 * text short without an error. Cancellation or a bad page index, by contrast, ends the reader's
 * use: the error is kept, and later calls on the same reader give it back.
 */
#include "NativeReaders/WQPDFReader.h"
#include "Samples.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::pdfWithPages;

// Passed as the cancellation check where a read should run to its end, since a callback that
// returns true stops it.
const auto never = [] { return false; };

// Uses EXPECT rather than ASSERT because ASSERT macros need a function returning void. On failure
// it hands back a null pointer, so callers must check the reader before using it.
std::unique_ptr<WQPDFReader> open(const QByteArray& pdf)
{
    auto reader = WQPDFReader::openData(pdf);
    EXPECT_TRUE(reader.has_value());
    return reader ? std::move(*reader) : nullptr;
}

TEST(WQPDFReader, ThreePagesThatFitGiveEachPageFollowedByTwoLineFeeds)
{
    auto reader = open(pdfWithPages({"First page", "Second page", "Third page"}, "A title"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->pageCount(), 3);
    const auto doc = reader->readWithMaxCharacters(10000, 100, never);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->text, QStringLiteral("First page\n\nSecond page\n\nThird page\n\n"));
    // Offsets count the separators too: "First page" is 10 units plus 2 line feeds, so page two
    // starts at 12. "Second page" is 11 plus 2, which puts page three at 25.
    EXPECT_EQ(doc->pageStarts, (std::vector<std::uint64_t> {0, 12, 25}));
    EXPECT_FALSE(doc->truncated);
    EXPECT_EQ(doc->pageCount, 3);
    EXPECT_EQ(doc->title, QStringLiteral("A title"));
    EXPECT_TRUE(doc->scannedPageIndexes.empty());
}

TEST(WQPDFReader, LimitsOnCharactersAndPages)
{
    // The budget covers text and separators together: Alpha (5) + 2 + Beta (4) + 2 = 13, so 13 is
    // the smallest limit that loses nothing. A page's start is recorded before its text is cut,
    // which is why zero characters still give one start at 0, while zero pages give no start.
    struct Case {
        const char* name;
        quint64 maxCharacters;
        quint64 maxPages;
        QString text;
        std::vector<std::uint64_t> starts;
        bool truncated;
    };
    // "Alpha" is 5 units, so 6 leave exactly one unit for the separator of page 1.
    const std::vector<Case> cases = {
        {"no characters", 0, 10, QString(), {0}, true},
        {"no pages", 100, 0, QString(), {}, true},
        {"one page of two", 100, 1, QStringLiteral("Alpha\n\n"), {0}, true},
        {"separator cut to one line feed", 6, 10, QStringLiteral("Alpha\n"), {0}, true},
        {"page cut", 3, 10, QStringLiteral("Alp"), {0}, true},
        {"exactly all", 13, 10, QStringLiteral("Alpha\n\nBeta\n\n"), {0, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = open(pdfWithPages({"Alpha", "Beta"}));
        ASSERT_TRUE(reader);
        const auto doc = reader->readWithMaxCharacters(c.maxCharacters, c.maxPages, never);
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->text, c.text);
        EXPECT_EQ(doc->pageStarts, c.starts);
        EXPECT_EQ(doc->truncated, c.truncated);
    }
}

TEST(WQPDFReader, CutWithRoomForOneSeparatorUnitOnTheLastPageIsNotTruncated)
{
    auto reader = open(pdfWithPages({"Alpha"}));
    ASSERT_TRUE(reader);
    // The same limit of 6 counts as truncated in the two-page case above, because Beta is lost
    // there. Here just one line feed of the closing separator is missing and no page text is, so
    // the flag stays false.
    const auto doc = reader->readWithMaxCharacters(6, 10, never);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->text, QStringLiteral("Alpha\n"));
    EXPECT_FALSE(doc->truncated);
}

TEST(WQPDFReader, BlankPagesAreListedAsScannedAndKeepTheirSeparator)
{
    auto reader = open(pdfWithPages({"Words", "", "  "}));
    ASSERT_TRUE(reader);
    const auto doc = reader->readWithMaxCharacters(1000, 10, never);
    ASSERT_TRUE(doc.has_value());
    // Indexes count from zero. The page holding just two spaces is listed along with the empty
    // one, so whitespace does not count as text.
    EXPECT_EQ(doc->scannedPageIndexes, (std::vector<std::uint64_t> {1, 2}));
    ASSERT_EQ(doc->pageStarts.size(), 3u);
    // Only the beginning and end are compared, so the test does not fix what the page of two
    // spaces contributes between them.
    EXPECT_TRUE(doc->text.startsWith(QStringLiteral("Words\n\n")));
    EXPECT_TRUE(doc->text.endsWith(QStringLiteral("\n\n")));
}

TEST(WQPDFReader, CancellationStopsTheReaderForGood)
{
    // The value is the number of the callback call that asks to stop. A read of two pages must
    // therefore ask at least four times, or the last round would succeed and fail the test.
    for (const int cancelAt : {1, 2, 4}) {
        SCOPED_TRACE(cancelAt);
        auto reader = open(pdfWithPages({"One", "Two"}));
        ASSERT_TRUE(reader);
        int asked = 0;
        // True is returned on that one call and false afterwards, so an error seen later comes
        // from the reader's own stored state, not from the callback asking again.
        const auto doc = reader->readWithMaxCharacters(1000, 10, [&] { return ++asked == cancelAt; });
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error(), NativeReadError::file(NativeReadError::userCancelled));
        const auto image = reader->imageForPage(0);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error(), NativeReadError::file(NativeReadError::userCancelled));
        EXPECT_EQ(reader->failure(), NativeReadError::file(NativeReadError::userCancelled));
    }
}

TEST(WQPDFReader, PageImageIsBoundedRGBA)
{
    auto reader = open(pdfWithPages({"Picture"}));
    ASSERT_TRUE(reader);
    const auto image = reader->imageForPage(0);
    ASSERT_TRUE(image.has_value());
    // Two layers are checked: the outer result says that no error occurred, the inner one that
    // there is an image to use.
    ASSERT_TRUE(image->has_value());
    // 612 × 792 points at twice their size.
    EXPECT_EQ((*image)->image().size(), QSize(1224, 1584));
    EXPECT_EQ((*image)->image().format(), QImage::Format_RGBA8888_Premultiplied);
}

TEST(WQPDFReader, PageOutOfRangeStopsTheReader)
{
    auto reader = open(pdfWithPages({"One", "Two"}));
    ASSERT_TRUE(reader);
    // With two pages the valid indexes are 0 and 1, so 2 is the first one past the end.
    const auto image = reader->imageForPage(2);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), NativeReadError::file(NativeReadError::fileCorrupt));
    // Page 0 exists and would render on a fresh reader. It fails here because the earlier error
    // sticks, and the text read below fails for the same reason.
    const auto again = reader->imageForPage(0);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), NativeReadError::file(NativeReadError::fileCorrupt));
    const auto text = reader->readWithMaxCharacters(100, 10, never);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), NativeReadError::file(NativeReadError::fileCorrupt));
}

TEST(WQPDFReader, NoPDFAndEncryptedPDFAreRefused)
{
    // A valid header alone is not enough: opening fails when no document structure follows it.
    const auto garbage = WQPDFReader::openData(QByteArray("%PDF-1.4 but nothing else"));
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error(), NativeReadError::file(NativeReadError::fileCorrupt));

    // GTEST_SKIP leaves the test at this point, so the garbage check stands above it and still
    // runs on machines without the tool.
    if (!test::haveTool(QStringLiteral("qpdf")))
        GTEST_SKIP() << "qpdf is not installed (scripts/setup installs it)";
    test::TempTree tree;
    test::writeFile(tree.path("plain.pdf"), pdfWithPages({"Secret"}));
    ASSERT_TRUE(test::runTool(QStringLiteral("qpdf"),
                              {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                               QStringLiteral("256"), QStringLiteral("--"), QString::fromStdString(tree.path("plain.pdf")),
                               QString::fromStdString(tree.path("locked.pdf"))}));
    // This file needs the user password, and openData is given none. The refusal carries the same
    // error as damaged data, so callers cannot tell the two apart by the code.
    const auto locked = WQPDFReader::openData(test::readFile(tree.path("locked.pdf")));
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error(), NativeReadError::file(NativeReadError::fileCorrupt));

    // Encrypted with an empty user password: it opens without one, as in other readers.
    ASSERT_TRUE(test::runTool(QStringLiteral("qpdf"),
                              {QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"), QStringLiteral("256"),
                               QStringLiteral("--"), QString::fromStdString(tree.path("plain.pdf")),
                               QString::fromStdString(tree.path("owner.pdf"))}));
    auto owner = WQPDFReader::openData(test::readFile(tree.path("owner.pdf")));
    ASSERT_TRUE(owner.has_value());
    const auto text = (*owner)->readWithMaxCharacters(100, 10, never);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text, QStringLiteral("Secret\n\n"));
}

} // namespace
} // namespace vf
