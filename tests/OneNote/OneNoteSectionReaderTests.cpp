#include "OneNote/OneNoteSectionReader.h"
#include "OneStoreChecks.h"
#include "TestSupport/OneStoreWriter+Contents.h"
#include "TestSupport/OneStoreWriter+Page.h"
#include "TestSupport/OneStoreWriter+Section.h"
#include "TestSupport/Corpus.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include <fcntl.h>

namespace vf {
namespace {

using test::SectionPage;
using test::SectionSeries;
using test::SectionShape;
using test::failureOf;
using test::pageSpace;
using Case = OneStoreError::Case;

} // namespace

void PrintTo(const OneNotePage& page, std::ostream* out)
{
    *out << "{\"" << page.title.toStdString() << "\", level " << page.level << ", space n " << page.space.n << "}";
}

namespace {

class OneNoteSectionReaderTests : public ::testing::Test {
protected:
    FileDescriptor written(const QByteArray& bytes)
    {
        const std::string path =
            tree.file("Section " + std::to_string(++m_files) + ".one", std::string_view(bytes.constData(), std::size_t(bytes.size())));
        return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    OneNoteSectionReader reader(const SectionShape& shape, OneNoteSectionReader::Limits limits = {})
    {
        return OneNoteSectionReader(written(test::sectionFile(shape)), limits);
    }
    std::optional<Case> opening(const QByteArray& bytes)
    {
        return failureOf([&] { (void)OneNoteSectionReader(written(bytes)); });
    }

    test::TempTree tree;

private:
    int m_files = 0;
};

std::vector<int> levelsOf(const std::vector<OneNotePage>& pages)
{
    std::vector<int> levels;
    for (const OneNotePage& page : pages)
        levels.push_back(page.level);
    return levels;
}

// As UTF-8, so that a failure shows them as text.
std::vector<std::string> titlesOf(const std::vector<OneNotePage>& pages)
{
    std::vector<std::string> titles;
    for (const OneNotePage& page : pages)
        titles.push_back(page.title.toStdString());
    return titles;
}

TEST_F(OneNoteSectionReaderTests, pagesAreListedWithTitleLevelAndSpaceInOrder)
{
    SectionShape shape;
    shape.pages = {SectionPage::titled(1, QStringLiteral("First ¥")), SectionPage::titled(2, QStringLiteral("Second"), 2)};
    const OneNoteSectionReader read = reader(shape);
    const std::vector<OneNotePage> expected{{QStringLiteral("First ¥"), 0, pageSpace(1)},
                                            {QStringLiteral("Second"), 1, pageSpace(2)}};
    EXPECT_EQ(read.pages(), expected);
    EXPECT_EQ(read.damaged(), 0);
    EXPECT_TRUE(read.file().isOpen());
}

// The reader holds the section's descriptor for as long as it lives, moved or not.
TEST_F(OneNoteSectionReaderTests, theReaderOwnsTheDescriptor)
{
    SectionShape shape;
    shape.pages = {SectionPage::titled(1, QStringLiteral("a"))};
    int descriptor = -1;
    {
        OneNoteSectionReader first = reader(shape);
        descriptor = first.file().get();
        const OneNoteSectionReader moved = std::move(first);
        EXPECT_EQ(moved.file().get(), descriptor);
        EXPECT_GE(::fcntl(descriptor, F_GETFD), 0);
    }
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

// The stored level is clamped to 1-3 and counted from 0; without one a page is at the top.
TEST_F(OneNoteSectionReaderTests, storedLevelsAreClampedToThreeDepths)
{
    const std::vector<std::optional<std::int32_t>> stored{1, 2, 3, 7, -5, 0, std::nullopt, INT32_MIN, INT32_MAX};
    SectionShape shape;
    for (std::size_t i = 0; i < stored.size(); ++i)
        shape.pages.push_back(SectionPage::titled(i, QStringLiteral("p"), stored[i]));
    EXPECT_EQ(levelsOf(reader(shape).pages()), (std::vector<int>{0, 1, 2, 2, 0, 0, 0, 0, 2}));
}

// Field codes leave their shown text; line breaks and controls become spaces; none is empty.
TEST_F(OneNoteSectionReaderTests, titlesAreTheShownTextOnOneLine)
{
    SectionShape shape;
    shape.pages = {SectionPage::titled(1, QString::fromUtf16(u"\uFDDFHYPERLINK \"https://a.example/x\" a\nb")),
                   SectionPage::titled(2, QString::fromUtf16(u"tab\there\u2028end\0\0", 14)),
                   SectionPage{pageSpace(3)}};
    EXPECT_EQ(titlesOf(reader(shape).pages()), (std::vector<std::string>{"a b", "tab here end", ""}));
}

// A space listed again, in its own series or another, counts at its first place only.
TEST_F(OneNoteSectionReaderTests, aSpaceListedTwiceIsOnePage)
{
    SectionShape shape;
    shape.pages = {SectionPage::titled(1, QStringLiteral("one")), SectionPage::titled(2, QStringLiteral("two")),
                   SectionPage::titled(3, QStringLiteral("three"))};
    shape.series = {SectionSeries{{pageSpace(2), pageSpace(1), pageSpace(2)}},
                    SectionSeries{{pageSpace(1), pageSpace(3)}}};
    const OneNoteSectionReader read = reader(shape);
    EXPECT_EQ(titlesOf(read.pages()), (std::vector<std::string>{"two", "one", "three"}));
    EXPECT_EQ(read.damaged(), 0);
}

// Damaged series and pages are counted and passed over; missing pieces are passed over silently.
TEST_F(OneNoteSectionReaderTests, damagedSeriesAndPagesCountMissingOnesDoNot)
{
    struct Row {
        const char* name;
        std::function<void(SectionShape&)> change;
        std::vector<std::string> titles;
        std::int64_t damaged;
    };
    const std::string a = "a", b = "b", c = "c";
    const std::vector<Row> rows{
        {"truncated series", [](SectionShape& s) { (*s.series)[0].truncated = true; }, {c}, 1},
        {"series of another type", [](SectionShape& s) { (*s.series)[0].jcid = 0x60009; }, {c}, 0},
        {"truncated metadata", [](SectionShape& s) { s.pages[1].truncatedMetadata = true; }, {a, c}, 1},
        {"space not in the file", [](SectionShape& s) { s.pages[0].missingSpace = true; }, {b, c}, 0},
        {"space without a revision", [](SectionShape& s) { s.pages[2].noRevision = true; }, {a, b}, 0},
        {"no metadata root", [](SectionShape& s) { s.pages[0].content.root(2, test::madeID(0x123)); }, {b, c}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SectionShape shape;
        shape.pages = {SectionPage::titled(1, QStringLiteral("a")), SectionPage::titled(2, QStringLiteral("b")),
                       SectionPage::titled(3, QStringLiteral("c"))};
        shape.series = {SectionSeries{{pageSpace(1), pageSpace(2)}}, SectionSeries{{pageSpace(3)}}};
        row.change(shape);
        const OneNoteSectionReader read = reader(shape);
        EXPECT_EQ(titlesOf(read.pages()), row.titles);
        EXPECT_EQ(read.damaged(), row.damaged);
    }
}

TEST_F(OneNoteSectionReaderTests, aSectionNodeWithoutSeriesHasNoPages)
{
    SectionShape shape;
    shape.series = std::vector<SectionSeries>{};
    const OneNoteSectionReader read = reader(shape);
    EXPECT_TRUE(read.pages().empty());
    EXPECT_EQ(read.damaged(), 0);
}

// What cannot be listed fails the whole section: the store's own refusals, a root that is no
// section node, and any error of a series or page other than damage.
TEST_F(OneNoteSectionReaderTests, aSectionThatCannotBeListedFailsWhole)
{
    struct Row {
        const char* name;
        std::function<void(SectionShape&)> change;
        Case failure;
    };
    const std::vector<Row> rows{
        {"root of another type", [](SectionShape& s) { s.sectionJCID = 0x60008; }, Case::malformed},
        {"no root under role 1", [](SectionShape& s) { s.sectionRoot = false; }, Case::malformed},
        {"encrypted root space", [](SectionShape& s) { s.encrypted = true; }, Case::encrypted},
        {"encrypted page", [](SectionShape& s) { s.pages[1].encrypted = true; }, Case::encrypted},
        {"newer reader version", [](SectionShape& s) { s.oldestReader = 0x2B; }, Case::unsupportedVersion},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SectionShape shape;
        shape.pages = {SectionPage::titled(1, QStringLiteral("a")), SectionPage::titled(2, QStringLiteral("b"))};
        row.change(shape);
        EXPECT_EQ(opening(test::sectionFile(shape)), row.failure);
    }
    EXPECT_EQ(opening(test::contentsFile({test::ContentsChild::named(QStringLiteral("A.one"))})), Case::notOneNote);
}

// Exactly the limit is listed; one more fails the whole section, damaged pages not counted.
TEST_F(OneNoteSectionReaderTests, pagesPastTheLimitFailTheSection)
{
    SectionShape shape;
    for (std::uint64_t i = 0; i < 10'000; ++i)
        shape.pages.push_back(SectionPage::titled(i, QStringLiteral("Page")));
    EXPECT_EQ(reader(shape).pages().size(), 10'000u);
    shape.pages.push_back(SectionPage::titled(10'000, QStringLiteral("Page")));
    EXPECT_EQ(opening(test::sectionFile(shape)), Case::tooLarge);

    SectionShape small;
    small.pages = {SectionPage::titled(1, QStringLiteral("a")), SectionPage::titled(2, QStringLiteral("b")),
                   SectionPage::titled(3, QStringLiteral("c"))};
    small.pages[1].truncatedMetadata = true;
    OneNoteSectionReader::Limits two;
    two.pages = 2;
    EXPECT_EQ(reader(small, two).pages().size(), 2u);
}

// Each page's content comes from its own space, the picture's bytes from where the walk located
// them; a failed request leaves the reader usable.
TEST_F(OneNoteSectionReaderTests, contentIsReadPerPageAndLocatesItsBytes)
{
    const QByteArray picture(3000, 'j');
    SectionShape shape;
    test::addPage(shape, 1, QStringLiteral("one"), {.blocks = {test::PageOutline{{test::PageElement::text(QStringLiteral("first"))}}}});
    test::addPage(shape, 2, QStringLiteral("two"), {.blocks = {test::PagePicture{.data = test::PageData{picture}}}});
    shape.pages.push_back(SectionPage::titled(3, QStringLiteral("no content")));
    OneNoteSectionReader read = reader(shape);
    ASSERT_EQ(read.pages().size(), 3u);

    const OneNotePageContent first = read.content(read.pages()[0]);
    ASSERT_EQ(first.outlines.size(), 1u);
    ASSERT_EQ(first.outlines[0].size(), 1u);
    EXPECT_EQ(first.outlines[0][0].content, (std::vector<OneNoteContent>{OneNoteText{{OneNoteRun{.text = QStringLiteral("first"), .link = std::nullopt}}}}));

    EXPECT_EQ(failureOf([&] { read.content(read.pages()[2]); }), Case::malformed);
    EXPECT_EQ(failureOf([&] { read.content(OneNotePage{QStringLiteral("gone"), 0, pageSpace(9)}); }), Case::malformed);

    const OneNotePageContent second = read.content(read.pages()[1]);
    ASSERT_EQ(second.outlines.size(), 1u);
    ASSERT_EQ(second.outlines[0].size(), 1u);
    ASSERT_EQ(second.outlines[0][0].content.size(), 1u);
    const auto* image = std::get_if<OneNoteImage>(&second.outlines[0][0].content[0]);
    ASSERT_TRUE(image && image->data);
    EXPECT_EQ(read.bytes(*image->data), picture);
}

// A cancelled opening ends at the next object it reads: before what reading the whole file would
// find at its end, in either container. The token is the opening's: pages read after it is
// cancelled read as before.
TEST_F(OneNoteSectionReaderTests, aCancelledOpeningEndsEarlyAndLaterRequestsDoNotSeeIt)
{
    std::ifstream in(test::corpusFile("onenote/New Section 1.one"), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QByteArray packaged(all.data(), qsizetype(all.size()));
    // The package ends before the zeros that pad the file; without its last byte, its last end is cut.
    const qsizetype packageEnd = packaged.size() - 45085;
    ASSERT_EQ(packaged.mid(packageEnd).count('\0'), 45085);
    SectionShape shape;
    test::addPage(shape, 1, QStringLiteral("one"), {.blocks = {test::PageOutline{{test::PageElement::text(QStringLiteral("text"))}}}});
    test::addPage(shape, 2, QStringLiteral("two"), {.blocks = {test::PageOutline{{test::PageElement::text(QStringLiteral("more"))}}}});
    const QByteArray store = test::sectionFile(shape);
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<Case> whole;
        OneNoteSectionReader::Limits limits = {};
    };
    const Row rows[] = {
        {"a packaged section", packaged, std::nullopt},
        {"a packaged section cut at its last byte", packaged.left(packageEnd - 1), Case::malformed},
        {"a revision-store section", store, std::nullopt},
        {"a revision-store section with a page past the limit", store, Case::tooLarge, {.store = {}, .pages = 1}},
    };
    CancelSource cancelled;
    cancelled.cancel();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf([&] { (void)OneNoteSectionReader(written(row.bytes), row.limits); }), row.whole);
        EXPECT_THROW((void)OneNoteSectionReader(written(row.bytes), row.limits, cancelled.token()), Cancelled);
        if (row.whole)
            continue;
        CancelSource later;
        OneNoteSectionReader read(written(row.bytes), row.limits, later.token());
        later.cancel();
        ASSERT_FALSE(read.pages().empty());
        for (const OneNotePage& page : read.pages())
            EXPECT_EQ(failureOf([&] { (void)read.content(page); }), std::nullopt);
    }
}

// Every request starts with the store's full budget: with room for two walks, five pass.
TEST_F(OneNoteSectionReaderTests, eachContentRequestHasTheWholeBudget)
{
    SectionShape shape;
    test::addPage(shape, 1, QStringLiteral("one"), {.blocks = {test::PageOutline{{test::PageElement::text(QStringLiteral("text"))}}}});
    OneNoteSectionReader measured = reader(shape);
    const std::uint64_t listing = measured.store().spent.bytes;
    (void)measured.content(measured.pages()[0]);
    const std::uint64_t walk = measured.store().spent.bytes;
    ASSERT_GT(walk, 0u);
    OneNoteSectionReader::Limits limits;
    limits.store.bytes = 2 * std::max(listing, walk);
    OneNoteSectionReader read = reader(shape, limits);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(read.content(read.pages()[0]), read.content(read.pages()[0]));
}

// The bytes of a located range, each request within the full budget; a range out of the file
// is malformed, one past the chunk limit is too large wherever it lies.
TEST_F(OneNoteSectionReaderTests, bytesOfARangeAreReadWithinTheChunkLimit)
{
    SectionShape shape;
    const QByteArray picture(1024 * 1024, 'p');
    shape.files = {{test::madeGUID(77), picture}};
    std::vector<test::WrittenFile> files;
    const QByteArray bytes = test::sectionFile(shape, files);
    // Three requests' worth of budget: eight requests pass only when each starts afresh.
    OneNoteSectionReader::Limits limits;
    limits.store.bytes = 3 * 1024 * 1024;
    OneNoteSectionReader read(written(bytes), limits);
    const OneNoteData located{files[0].data.offset, files[0].data.count};
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(read.bytes(located), picture);
    const auto size = std::uint64_t(bytes.size());
    EXPECT_EQ(read.bytes(OneNoteData{size, 0}), QByteArray());
    EXPECT_EQ(failureOf([&] { read.bytes(OneNoteData{size - 4, 5}); }), Case::malformed);
    EXPECT_EQ(failureOf([&] { read.bytes(OneNoteData{size + 1, 0}); }), Case::malformed);
    EXPECT_EQ(failureOf([&] { read.bytes(OneNoteData{0, 20 * 1024 * 1024}); }), Case::tooLarge);
    EXPECT_EQ(read.bytes(located), picture);
}

// What the page walk relies on: a file data object's reference names the store's entry, which
// holds the data after its 36-byte head.
TEST(OneStoreWriterSectionTests, fileDataReferencesNameTheWrittenEntries)
{
    const StoredGUID guid = test::madeGUID(0xABCDEF);
    const QString reference = QString::fromStdU16String(test::fileDataReference(guid));
    ASSERT_TRUE(reference.startsWith(u"<ifndf>"));
    EXPECT_EQ(StoredGUID::braced(QStringView(reference).mid(7)), guid);
    SectionShape shape;
    shape.files = {{guid, QByteArray("twelve bytes")}};
    std::vector<test::WrittenFile> files;
    OneStore store(test::sectionFile(shape, files), StoredGUID::section);
    const FileChunk entry = store.layout().fileData.at(guid);
    EXPECT_EQ(entry.offset + 36, files[0].data.offset);
    const QByteArray bytes = store.read(entry);
    EXPECT_EQ(bytes.left(16), StoredGUID::fileDataHeader.stored());
    EXPECT_EQ(bytes.mid(36, 12), QByteArray("twelve bytes"));
}

} // namespace
} // namespace vf
