/*
 * Checks a section opened from disk: how its failures are worded, which pictures count as raster,
 * and how picture bytes and page markup are served within a length limit. The fixture writes a
 * section into a temporary folder and keeps the place of its file data entries, so a test can ask
 * for exact ranges. Outcomes are compared as short strings made by outcomeOf. The raster tests
 * also read counters that run on for the life of one opened file, so the order of their calls is
 * part of what they check.
 */
#include "OneNote/OneNoteSectionFile.h"

#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "Previews/PreviewError.h"
#include "TestSupport/OneStoreWriter+Page.h"
#include "TestSupport/PictureBytes.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace vf {
namespace {

using namespace vf::test;
using Case = OneStoreError::Case;

// What a step gave: "done", "unsupported", the shown sentence with its symbol, the POSIX error's
// name or the store error's case.
template<class Step>
std::string outcomeOf(Step&& step)
{
    // An exception of another type leaves this function uncaught, and the calling test fails.
    try {
        step();
        return "done";
    } catch (const PreviewError& error) {
        // The kind is asked first, so an unsupported error is compared without its sentence or
        // symbol.
        if (error.kind() == PreviewError::Kind::unsupported)
            return "unsupported";
        return (error.text() + QStringLiteral(" [") + error.symbol() + u']').toStdString();
    } catch (const PosixError& error) {
        // A glibc extension that gives the constant's name, such as ESTALE, so the result does not
        // depend on the language of the system's messages.
        return strerrorname_np(error.code);
    } catch (const OneStoreError& error) {
        // The case's number is the index here, so the names must stand in the order of
        // OneStoreError::Case; a case put in the middle would shift the names after it.
        constexpr const char* names[] {"notOneNote", "unsupportedVersion", "encrypted", "malformed", "tooLarge"};
        return names[int(error.value)];
    }
}

std::string written(TempTree& tree, const std::string& name, const QByteArray& bytes)
{
    // The length is passed on because section bytes hold zeros, where a plain C string would end.
    return tree.file(name, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

std::shared_ptr<OneNoteSectionFile> opened(const std::string& path,
                                           const OneNoteSectionFile::Limits& limits = OneNoteSectionFile::Limits())
{
    return OneNoteSectionFile::open(std::make_shared<FileReadSource>(URL::fileURL(path)), {}, limits);
}

OneNoteData dataOf(const WrittenFile& file)
{
    // Turns the writer's record of where an entry landed into the range the reader is asked for,
    // counted in bytes from the start of the file.
    return {file.data.offset, file.data.count};
}

TEST(OneNoteSectionFileShown, EachStoreErrorHasItsSentenceAndSymbol)
{
    const std::pair<Case, std::string> rows[] = {
        {Case::notOneNote, "unsupported"},
        {Case::unsupportedVersion,
         "This section was saved by a version of OneNote this preview can’t read. [exclamationmark.triangle]"},
        {Case::encrypted, "This section is protected with a password. [lock]"},
        {Case::malformed, "This file couldn’t be read. [exclamationmark.triangle]"},
        {Case::tooLarge, "This section is too large to preview. [exclamationmark.triangle]"},
    };
    // The function shown returns the error instead of throwing it; thrown here, it passes through
    // the same catch clauses as a failed opening.
    for (const auto& [value, shown] : rows)
        EXPECT_EQ(outcomeOf([&] { throw OneNoteSectionFile::shown(OneStoreError(value)); }), shown) << int(value);
}

TEST(OneNoteSectionFileRaster, AtMostFortyMillionPixelsCountAsRaster)
{
    // The product of the sides decides, not either side: 5'000 by 8'000 is exactly 40'000'000 and
    // passes both ways round, while 6'000 by 6'667 is 40'002'000 and fails.
    const std::pair<QByteArray, bool> rows[] = {
        {claimedPng(5'000, 8'000), true},
        {claimedPng(8'000, 5'000), true},
        {claimedPng(6'000, 6'667), false},
        {claimedPng(1, 40'000'000), true},
        // A side the decoder will not take is reported as 0, which passes; serving refuses it.
        {claimedPng(40'000'001, 1), true},
        {encodedPicture(4, 3), true},
        {encodedPicture(4, 3, "JPEG"), true},
        // Only the head is read: a picture cut short still has its size.
        {encodedPicture(300, 200).left(64), true},
        {QByteArray("%PDF-1.7\n"), false},
        {QByteArray(), false},
    };
    // A PNG's first 24 bytes end with its width and height, so the hex in a failure message tells
    // these rows apart.
    for (const auto& [head, raster] : rows)
        EXPECT_EQ(OneNoteSectionFile::readsAsRaster(head), raster) << head.left(24).toHex().toStdString();
}

// Writer-made sections on disk, with file data entries whose ranges the tests read.
class OneNoteSectionFileOnDisk : public ::testing::Test {
protected:
    // The list of entries describes the section written last. A test that writes a second section
    // must copy the ranges it still needs first.
    std::string section(const std::string& name, SectionShape shape)
    {
        files.clear();
        return written(tree, name, sectionFile(shape, files));
    }
    // Entry i is found again as files[i]. The single page gives tests that ask for markup
    // something to read.
    std::string pictures(const std::vector<QByteArray>& entries)
    {
        SectionShape shape;
        shape.pages = {SectionPage::titled(0, QStringLiteral("P"))};
        for (std::size_t i = 0; i < entries.size(); ++i)
            shape.files.push_back({StoredGUID {0x5100 + i, 0x77}, entries[i]});
        return section("pictures.one", std::move(shape));
    }

    // gtest builds a new fixture object for each test, so files written by one test are not seen
    // by the next.
    TempTree tree;
    std::vector<WrittenFile> files;
};

TEST_F(OneNoteSectionFileOnDisk, OpeningWordsTheStoreErrorsAndKeepsTheListing)
{
    SectionShape two;
    // The last argument is the stored level, which starts at 1, while the listing counts from 0:
    // the stored 2 is expected as 1 below.
    two.pages = {SectionPage::titled(0, QStringLiteral("One")), SectionPage::titled(1, QStringLiteral("Two"), 2)};
    const std::string path = section("two.one", two);
    const auto file = opened(path);
    ASSERT_EQ(file->pages().size(), 2U);
    EXPECT_EQ(file->pages()[1].title, QStringLiteral("Two"));
    EXPECT_EQ(file->pages()[1].level, 1);
    EXPECT_EQ(file->damaged(), 0);

    // The same file that just opened now holds one page too many. The opening fails as a whole and
    // does not give a shortened list.
    OneNoteSectionFile::Limits onePage;
    onePage.pages = 1;
    EXPECT_EQ(outcomeOf([&] { opened(path, onePage); }),
              "This section is too large to preview. [exclamationmark.triangle]");
    // Bytes that are no section at all count as unsupported, not as a damaged file.
    EXPECT_EQ(outcomeOf([&] { opened(written(tree, "text.one", QByteArray(4'096, 'x'))); }), "unsupported");
    // Both variants are copies of the readable shape with one field changed, so that field alone
    // accounts for the refusal.
    SectionShape newer = two;
    newer.oldestReader = 0x2B;
    EXPECT_EQ(outcomeOf([&] { opened(section("newer.one", newer)); }),
              "This section was saved by a version of OneNote this preview can’t read. [exclamationmark.triangle]");
    SectionShape locked = two;
    locked.encrypted = true;
    EXPECT_EQ(outcomeOf([&] { opened(section("locked.one", locked)); }),
              "This section is protected with a password. [lock]");
}

TEST_F(OneNoteSectionFileOnDisk, APictureLongerThanTheLimitIsRefusedBeforeAnythingIsRead)
{
    const std::string path = pictures({encodedPicture(4, 3)});
    const auto file = opened(path);
    const OneNoteData picture = dataOf(files[0]);
    // A limit equal to the length still passes. The expected bytes are encoded a second time, so
    // the check relies on the encoder giving the same output for the same size.
    EXPECT_EQ(runTask(file->bytes(picture, std::int64_t(picture.count))), encodedPicture(4, 3));
    struct Row {
        OneNoteData data;
        std::int64_t limit;
        std::string outcome;
    };
    // Length is compared with the limit first and the range with the file second. An empty range
    // shows the edge: 0 is more than -1 and is refused, but not more than 0, so it is served.
    const Row rows[] = {
        {picture, std::int64_t(picture.count) - 1, "unsupported"},
        // Past the file's end, yet refused for its length before the store could call it malformed.
        {{1U << 30, 8'388'609}, 8'388'608, "unsupported"},
        {{1U << 30, 1}, 8'388'608, "malformed"},
        {{0, 0}, -1, "unsupported"},
        {{0, 0}, 0, "done"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcomeOf([&] { runTask(file->bytes(row.data, row.limit)); }), row.outcome)
            << row.data.offset << " " << row.data.count << " " << row.limit;
}

TEST_F(OneNoteSectionFileOnDisk, TheRasterTestReadsOnlyTheHeadOnceForEachRange)
{
    QByteArray large = encodedPicture(3'000, 2'000);
    // Noise after the end keeps the file data long whatever the encoder made of one colour.
    large.append(QByteArray(200'000, '\x5A'));
    // One entry for each way the test can go: a picture longer than the head, 100 bytes that are
    // no picture, and a PNG that claims 40'002'000 pixels.
    const std::string path = pictures({large, QByteArray(100, 'x'), claimedPng(6'000, 6'667)});
    const auto file = opened(path);
    // Were the entry no longer than the head, the count of 65'536 below could not show that
    // reading stops early.
    ASSERT_GT(files[0].data.count, 65'536U);
    EXPECT_TRUE(runTask(file->isRaster(dataOf(files[0]))));
    EXPECT_EQ(file->lastRasterBytes(), 65'536);
    EXPECT_FALSE(runTask(file->isRaster(dataOf(files[1]))));
    // An entry shorter than the head is read to its end and no further.
    EXPECT_EQ(file->lastRasterBytes(), 100);
    EXPECT_FALSE(runTask(file->isRaster(dataOf(files[2]))));
    // A range past the store's data is no picture.
    EXPECT_FALSE(runTask(file->isRaster({1U << 30, 10})));
    // Four ranges were asked about, and the one outside the file counts as a read too.
    EXPECT_EQ(file->rasterReads(), 4);
    // Answers, "no" included, come from the cache from then on.
    for (const WrittenFile& entry : files)
        runTask(file->isRaster(dataOf(entry)));
    EXPECT_FALSE(runTask(file->isRaster({1U << 30, 10})));
    EXPECT_EQ(file->rasterReads(), 4);
    // The same offset with another length is another range.
    EXPECT_TRUE(runTask(file->isRaster({files[0].data.offset, files[0].data.count - 1})));
    EXPECT_EQ(file->rasterReads(), 5);
}

TEST_F(OneNoteSectionFileOnDisk, TheMarkupShowsPicturesThatAreShortEnoughAndPassTheCachedTest)
{
    const QByteArray small = encodedPicture(4, 3);
    // The others are longer than the first, whatever the encoder makes of them.
    const QByteArray padding(1'000, '\0');
    const std::vector<QByteArray> pictures {small, claimedPng(5'000, 8'000) + padding,
                                            claimedPng(6'000, 6'667) + padding, encodedPicture(40, 30) + padding};
    PageOutline outline;
    // The pictures go into one outline in order, so files[i] belongs to pictures[i]; the index 3
    // used below depends on that.
    for (const QByteArray& bytes : pictures)
        outline.elements.push_back(PageElement {{PagePicture {.data = PageData {bytes}}}});
    SectionShape shape;
    addPage(shape, 0, QStringLiteral("P"), PageShape {{}, {outline}});
    const auto file = opened(section("page.one", shape));
    ASSERT_EQ(files.size(), 4U);
    // Gives the ranges of the pictures left in the first page's markup under a given length limit.
    const auto shownOf = [&](std::int64_t pictureBytes) {
        return runTask(file->markup(file->pages()[0], 63, pictureBytes)).pictures();
    };
    // Too long for the limit: never read. A negative limit lets nothing through.
    EXPECT_TRUE(shownOf(small.size() - 1).empty());
    EXPECT_TRUE(shownOf(-1).empty());
    EXPECT_EQ(file->rasterReads(), 0);
    // The limit is inclusive. The three longer pictures drop out by length before their heads are
    // looked at, which leaves one read.
    EXPECT_EQ(shownOf(small.size()), std::vector {dataOf(files[0])});
    EXPECT_EQ(file->rasterReads(), 1);
    // The third picture is short enough but has too many pixels, so files[2] is absent.
    const std::vector<OneNoteData> all {dataOf(files[0]), dataOf(files[1]), dataOf(files[3])};
    EXPECT_EQ(shownOf(8'388'608), all);
    // One read from before and three new ones: the small picture is answered from the cache, and
    // the refused one still costs a read.
    EXPECT_EQ(file->rasterReads(), 4);
    // The next page read asks the cache only.
    EXPECT_EQ(shownOf(8'388'608), all);
    EXPECT_EQ(file->rasterReads(), 4);
}

TEST_F(OneNoteSectionFileOnDisk, ASectionSavedBehindThePreviewFailsItsNextReadWithESTALE)
{
    const std::string path = pictures({encodedPicture(4, 3)});
    const auto file = opened(path);
    const OneNoteData picture = dataOf(files[0]);
    // This read must succeed first, or the failure below could have a cause other than the change
    // to the file.
    ASSERT_EQ(outcomeOf([&] { runTask(file->bytes(picture, 1'000'000)); }), "done");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next read. Appending leaves the picture's own bytes as they were, and the read must fail
    // all the same.
    std::ofstream(path, std::ios::app) << "saved again";
    EXPECT_EQ(outcomeOf([&] { runTask(file->bytes(picture, 1'000'000)); }), "ESTALE");
    EXPECT_EQ(outcomeOf([&] { runTask(file->markup(file->pages()[0], 63, 8'388'608)); }), "ESTALE");
}

} // namespace
} // namespace vf
