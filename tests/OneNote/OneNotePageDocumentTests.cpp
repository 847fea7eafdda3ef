/*
 * Checks how a page of pictures is served request by request: which URLs are answered, what each
 * answer costs and when a picture is refused. The fixture writes a section file into a temporary
 * tree and opens it, then builds documents from its first page, so open must run before make.
 * Tests send URLs through outcomeOf, which turns a served type or a thrown error into a string to
 * compare. Byte and pixel budgets belong to one document and shrink as it works through pictures.
 * Changing the file after opening shows which answers still need a read.
 */
#include "OneNote/OneNotePageDocument.h"

#include "Files/FileReadSource.h"
#include "OneNote/OneNoteSectionFile.h"
#include "Platform/Error.h"
#include "Previews/PreviewError.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "TestSupport/OneStoreWriter+Page.h"
#include "TestSupport/PictureBytes.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace vf {
namespace {

using namespace vf::test;
using Budget = OneNotePageDocument::Budget;

// What a request gave: the served type, "unsupported", "cancelled" or the POSIX error's name.
std::string outcomeOf(OneNotePageDocument& document, const QUrl& url, CancelToken token = {})
{
    // An exception of another type is not caught here, so it reaches GoogleTest and fails the test
    // instead of passing as an outcome.
    try {
        return runTask(document.read(url, std::move(token))).mime.toStdString();
    } catch (const PreviewError& error) {
        return error.kind() == PreviewError::Kind::unsupported ? "unsupported" : "message";
    } catch (const PosixError& error) {
        return strerrorname_np(error.code);
    } catch (const Cancelled&) {
        return "cancelled";
    }
}

// Takes the path without its leading slash, which is added here because a URL with a host needs
// one. Scheme and host stay those of the origin.
QUrl under(const QUrl& origin, const QString& path)
{
    QUrl url = origin;
    url.setPath(u'/' + path);
    return url;
}

// The index is not checked against the page, so tests can also ask past the last picture.
QUrl picture(const OneNotePageDocument& document, std::size_t index)
{
    return under(document.url(), QStringLiteral("pictures/%1").arg(index));
}

// A section of one page holding these pictures, in order, on disk and opened.
class OneNotePageDocumentOnDisk : public ::testing::Test {
protected:
    // Must run before make, which uses the section. An empty list still gives one page, with a
    // title and an outline without elements.
    void open(const std::vector<QByteArray>& pictures)
    {
        PageOutline outline;
        for (const QByteArray& bytes : pictures)
            outline.elements.push_back(PageElement {{PagePicture {.data = PageData {bytes}}}});
        SectionShape shape;
        addPage(shape, 0, QStringLiteral("Pictures"), PageShape {{PageElement::text(QStringLiteral("Pictures"))}, {outline}});
        const QByteArray bytes = sectionFile(shape);
        path = tree.file("pictures.one", std::string_view(bytes.constData(), std::size_t(bytes.size())));
        section = OneNoteSectionFile::open(std::make_shared<FileReadSource>(URL::fileURL(path)));
    }
    // Documents made from the same open section each have their own host and budgets.
    std::shared_ptr<OneNotePageDocument> make(Budget budget = Budget())
    {
        return runTask(OneNotePageDocument::make(section, section->pages().at(0), budget));
    }
    // Appending changes the file under the open section, after which a picture that needs a read
    // gives ESTALE.
    void saveAgain() { std::ofstream(path, std::ios::app) << "saved again"; }

    // Members are destroyed in reverse order, so the fixture drops its section before the tree
    // that holds the file.
    TempTree tree;
    std::string path;
    std::shared_ptr<OneNoteSectionFile> section;
};

TEST(OneNotePageDocumentNames, OnlyTheCanonicalIndexOfAPictureOfThePageNamesIt)
{
    struct Row {
        QStringList parts;
        std::size_t count;
        std::optional<std::size_t> index;
    };
    // The index must be below the count, so 12 of 13 passes and 13 of 13 does not. A sign, a
    // space, a leading zero or a digit outside ASCII is refused, which leaves each picture one
    // name. 18446744073709551617 is 2^64 + 1: a 64-bit parse that wrapped would give 1, and the
    // huge count would let that through, so the overflow itself has to be noticed.
    const Row rows[] = {
        {{"pictures", "0"}, 1, 0},
        {{"pictures", "12"}, 13, 12},
        {{"pictures", "0"}, 0, std::nullopt},
        {{"pictures", "13"}, 13, std::nullopt},
        {{"pictures", "01"}, 13, std::nullopt},
        {{"pictures", "+1"}, 13, std::nullopt},
        {{"pictures", "-0"}, 13, std::nullopt},
        {{"pictures", "-1"}, 13, std::nullopt},
        {{"pictures", " 1"}, 13, std::nullopt},
        {{"pictures", "1 "}, 13, std::nullopt},
        {{"pictures", "1e0"}, 13, std::nullopt},
        {{"pictures", "0x1"}, 13, std::nullopt},
        {{"pictures", "\u0661"}, 13, std::nullopt},
        {{"pictures", "18446744073709551617"}, std::size_t(-1), std::nullopt},
        {{"pictures", ""}, 13, std::nullopt},
        {{"pictures"}, 13, std::nullopt},
        {{"pictures", "1", "x"}, 13, std::nullopt},
        {{"Pictures", "1"}, 13, std::nullopt},
        {{"picture", "1"}, 13, std::nullopt},
        {{"page.html"}, 13, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OneNotePageDocument::pictureIndex(row.parts, row.count), row.index)
            << row.parts.join(u'/').toStdString() << " of " << row.count;
}

TEST_F(OneNotePageDocumentOnDisk, APageWithoutPicturesServesItsPageAloneUnderAnOriginOfItsOwn)
{
    open({});
    const auto document = make();
    const auto other = make();
    ASSERT_TRUE(document->pictures().empty());
    const std::int64_t pageBytes = document->page().data.size();
    // The head and style block alone take 1,370 bytes; the title makes the page longer.
    EXPECT_GT(pageBytes, 1'370);
    // Requests are 2 × (pictures + 1), here 2 × (0 + 1). Bytes cover the page and the whole
    // picture budget, twice.
    EXPECT_EQ(document->limits(), (OneNotePageDocument::Limits {2, 2 * (pageBytes + 25'165'824)}));
    EXPECT_EQ(document->url().scheme(), QStringLiteral("vellfiles-html"));
    EXPECT_EQ(document->url().host().size(), 36);
    EXPECT_EQ(document->url().host(), document->url().host().toLower());
    // Both documents come from the same page, so the host cannot follow from its content.
    EXPECT_NE(document->url().host(), other->url().host());
    EXPECT_EQ(document->url().path(), QStringLiteral("/page.html"));

    const HTMLPreviewResource page = runTask(document->read(document->url()));
    EXPECT_EQ(page.mime, QStringLiteral("text/html; charset=utf-8"));
    EXPECT_EQ(page.data, document->page().data);
    EXPECT_TRUE(page.data.startsWith(HTMLPreviewDocument::head()));
    for (const char* path : {"pictures/0", "pictures/01", "pictures/+1", "page.html/", "Page.html", "x/page.html"})
        EXPECT_EQ(outcomeOf(*document, under(document->url(), QString::fromLatin1(path))), "unsupported") << path;
    // Another document's page, asked under that document's origin, is not this one's.
    EXPECT_EQ(outcomeOf(*document, other->url()), "unsupported");
    // The token is cancelled before the request starts, so even the page, which needs no read of
    // the file, reports the cancellation.
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(outcomeOf(*document, document->url(), cancelled.token()), "cancelled");
}

TEST_F(OneNotePageDocumentOnDisk, APictureIsReadOnceAndServedFromTheCacheAfterThat)
{
    // The sizes cost 12, 15 and 18 pixels, so the remaining count tells which pictures were
    // decoded. Picture 1 is not asked for until the file has changed.
    open({encodedPicture(4, 3), encodedPicture(5, 3), encodedPicture(6, 3, "JPEG")});
    const auto document = make();
    ASSERT_EQ(document->pictures().size(), 3U);
    EXPECT_EQ(document->limits().requests, 8);
    EXPECT_EQ(outcomeOf(*document, picture(*document, 0)), "image/png");
    EXPECT_EQ(outcomeOf(*document, picture(*document, 2)), "image/jpeg");
    EXPECT_EQ(document->remainingPixels(), 160'000'000 - 12 - 18);
    const std::int64_t bytes = document->remainingBytes();
    EXPECT_LT(bytes, 25'165'824);
    // With the file changed, only what needs no read is still served.
    saveAgain();
    EXPECT_EQ(outcomeOf(*document, picture(*document, 0)), "image/png");
    EXPECT_EQ(outcomeOf(*document, document->url()), "text/html; charset=utf-8");
    EXPECT_EQ(outcomeOf(*document, picture(*document, 1)), "ESTALE");
    // Index 3 is past the three pictures and is refused by its name; an attempted read would have
    // given ESTALE.
    EXPECT_EQ(outcomeOf(*document, picture(*document, 3)), "unsupported");
    EXPECT_EQ(document->remainingBytes(), bytes);
    // A failed read is not remembered: the next request reads again.
    EXPECT_EQ(outcomeOf(*document, picture(*document, 1)), "ESTALE");
}

TEST_F(OneNotePageDocumentOnDisk, TwoRequestsForOneNewPictureReEncodeItOnceAndShareTheResult)
{
    open({encodedPicture(40, 30)});
    const auto document = make();
    // QCoro tasks start when called, so the second request is made before the first result has
    // been awaited.
    QCoro::Task<HTMLPreviewResource> first = document->read(picture(*document, 0));
    QCoro::Task<HTMLPreviewResource> second = document->read(picture(*document, 0));
    const HTMLPreviewResource a = runTask(std::move(first));
    const HTMLPreviewResource b = runTask(std::move(second));
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.mime, QStringLiteral("image/png"));
    // 40 × 30 = 1,200 pixels are charged once; decoding for each request would take 2,400.
    EXPECT_EQ(document->remainingPixels(), 160'000'000 - 1'200);
    EXPECT_EQ(document->remainingBytes(), 25'165'824 - a.data.size());
}

TEST_F(OneNotePageDocumentOnDisk, PicturesAreServedOnlyWhileTheirReEncodedBytesFitTheBudget)
{
    open({encodedPicture(4, 3), encodedPicture(5, 3), encodedPicture(6, 3)});
    // The re-encoded size is not known beforehand, so a separate document measures it without
    // spending the budget of the one under test.
    const auto probe = make();
    const std::int64_t first = runTask(probe->read(picture(*probe, 0))).data.size();
    Budget budget;
    // Room for exactly the first picture: a size equal to what remains still fits and leaves 0.
    budget.bytes = first;
    const auto document = make(budget);
    EXPECT_EQ(document->limits(), (OneNotePageDocument::Limits {8, 2 * (document->page().data.size() + first)}));
    EXPECT_EQ(outcomeOf(*document, picture(*document, 0)), "image/png");
    EXPECT_EQ(document->remainingBytes(), 0);
    EXPECT_EQ(outcomeOf(*document, picture(*document, 1)), "unsupported");
    // Served ones stay served.
    EXPECT_EQ(outcomeOf(*document, picture(*document, 0)), "image/png");
    EXPECT_EQ(outcomeOf(*document, picture(*document, 2)), "unsupported");
}

TEST_F(OneNotePageDocumentOnDisk, After160MillionDecodedPixelsNewPicturesAreRefused)
{
    // Four headers of 40,000,000 pixels each, without the data to decode them: each spends its
    // pixels and fails, and is refused from then on.
    const QByteArray claimed = claimedPng(5'000, 8'000);
    open({claimed, claimed, claimed, claimed, encodedPicture(4, 3)});
    const auto document = make();
    ASSERT_EQ(document->pictures().size(), 5U);
    for (std::size_t index = 0; index < 4; ++index)
        EXPECT_EQ(outcomeOf(*document, picture(*document, index)), "unsupported") << index;
    EXPECT_EQ(document->remainingPixels(), 0);
    // This picture could be decoded, but its 12 pixels no longer fit.
    EXPECT_EQ(outcomeOf(*document, picture(*document, 4)), "unsupported");
    // Refused pictures are refused without a read, even of a changed file.
    saveAgain();
    // Reading the changed file would give ESTALE, so this answer shows that the refusal comes
    // first.
    EXPECT_EQ(outcomeOf(*document, picture(*document, 0)), "unsupported");
    EXPECT_EQ(outcomeOf(*document, picture(*document, 4)), "unsupported");
}

} // namespace
} // namespace vf
