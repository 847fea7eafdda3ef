/*
 * Checks how one chapter of an EPUB book is served to a web view: which addresses are answered,
 * what bytes come back and what they cost. A listed book in a temporary folder supplies the
 * members and counts the calls made to its reader, so a test can tell a refusal before reading
 * from one after it. The book can also be shut to hold reads open while requests join or cancel.
 * Requests go through outcomeOf, which turns a result or an exception into a short string, or
 * through runTask where the bytes matter. Byte, pixel and read counters belong to the document.
 */
#include "PreviewWeb/EPUBChapterDocument.h"

#include "Platform/Error.h"
#include "Previews/PreviewError.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "Support/TextFile.h"
#include "TestSupport/ListedBook.h"
#include "TestSupport/PictureBytes.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include "ServedOutcome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vf {
namespace {

using test::runTask;

// The space matters: the address must carry it as %20 while the book is asked for the plain name,
// so mixing up the two forms shows.
const QString chapterPath = QStringLiteral("OEBPS/text/chapter one.xhtml");
// The links climb out of OEBPS/text, so they lead to OEBPS/styles/book.css and
// OEBPS/images/p0.png, which the fixture lists.
const QByteArray chapterText = "<html><head><link rel=\"stylesheet\" href=\"../styles/book.css\"/></head>"
                               "<body><h1>Chapter One</h1><img src=\"../images/p0.png\"/></body></html>";

// What a request gave: the served type, "unsupported", "cancelled" or the POSIX error's name.
std::string outcomeOf(EPUBChapterDocument& document, const QUrl& url, CancelToken token = {})
{
    // The token is moved away when the lambda runs, so the lambda is good for one call.
    return test::outcomeOf([&] { return runTask(document.read(url, std::move(token))); });
}

// The address of a member as the engine asks for it, under the document's origin.
QUrl member(const EPUBChapterDocument& document, const QString& path)
{
    // Copying the document's address keeps its scheme and host; the path alone is replaced.
    QUrl url = document.url();
    QStringList encoded;
    // Each piece is encoded by itself so that the slashes between pieces stay separators:
    // "text/chapter one.xhtml" becomes "text/chapter%20one.xhtml".
    for (const QString& piece : path.split(u'/'))
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(piece)));
    // Tolerant mode takes the percent sequences as already encoded. The default mode would encode
    // the percent sign again and turn %20 into %2520.
    url.setPath(u'/' + encoded.join(u'/'), QUrl::TolerantMode);
    return url;
}

class EPUBChapter : public ::testing::Test {
protected:
    // Lists one chapter, one style sheet and 40 pictures. 40 is more than the 32 reads a document
    // may make, so the read limit can be reached with members that exist. Each picture is 4 by 3,
    // or 12 pixels.
    EPUBChapter()
    {
        book.chapter(chapterPath, chapterText, QStringLiteral("Chapter One"));
        book.asset(QStringLiteral("OEBPS/styles/book.css"), "h1 { color: rgb(1, 2, 3); }");
        for (int i = 0; i < 40; ++i)
            book.asset(QStringLiteral("OEBPS/images/p%1.png").arg(i), test::encodedPicture(4, 3));
    }
    // Gives a new document on chapter 0 at each call, with its own origin and counters, while the
    // calls are counted by the shared book.
    std::shared_ptr<EPUBChapterDocument> make() { return EPUBChapterDocument::make(book.book, 0, book.reader()); }

    // The tree is declared first because the book is built from it, and so it also outlives the
    // book.
    test::TempTree tree;
    test::ListedBook book {tree};
};

TEST_F(EPUBChapter, EachDocumentHasItsOwnOriginUnderWhichTheChapterPathIsItsPath)
{
    const auto first = make();
    const auto second = make();
    EXPECT_EQ(first->url().scheme(), QStringLiteral("vellfiles-html"));
    EXPECT_NE(first->url().host(), second->url().host());
    // Hosts in URLs are compared without case, so the origin has to be in lower case to begin
    // with.
    EXPECT_EQ(first->url().host(), first->url().host().toLower());
    EXPECT_EQ(first->url().path(QUrl::FullyEncoded), QStringLiteral("/OEBPS/text/chapter%20one.xhtml"));
    // The pieces come back decoded: "OEBPS", "text" and "chapter one.xhtml" with a real space.
    EXPECT_EQ(HTMLPreviewDocument::components(first->url(), first->url()), chapterPath.split(u'/'));
    // A member asked for under another document's origin is not this document's.
    EXPECT_EQ(outcomeOf(*first, member(*second, chapterPath)), "unsupported");
    // The book has one chapter, so -1 and 1 are the nearest indexes on either side of the valid 0.
    for (const int index : {-1, 1})
        EXPECT_THROW(EPUBChapterDocument::make(book.book, index, book.reader()), PreviewError) << index;
}

TEST_F(EPUBChapter, TheServedChapterIsTheHeadThePreparedTextAndTheReadingStyle)
{
    const QByteArray& style = EPUBChapterDocument::readingStyle();
    // The exact size and line count pin the style's text; an edit to it has to change these
    // numbers too. Four line breaks with none at the end make five lines.
    EXPECT_EQ(style.size(), 342);
    EXPECT_EQ(style.count('\n'), 4);
    EXPECT_FALSE(style.endsWith('\n'));
    const auto document = make();
    const HTMLPreviewResource page = runTask(document->read(document->url()));
    EXPECT_EQ(page.mime, QStringLiteral("text/html; charset=utf-8"));
    EXPECT_TRUE(page.data.startsWith(HTMLPreviewDocument::head()));
    EXPECT_TRUE(page.data.endsWith(style));
    EXPECT_TRUE(page.data.contains("<h1>Chapter One</h1>"));
    const HTMLPreviewResource sheet = runTask(document->read(member(*document, QStringLiteral("OEBPS/styles/book.css"))));
    EXPECT_EQ(sheet.mime, QStringLiteral("text/css; charset=utf-8"));
    EXPECT_EQ(sheet.data, QByteArray("h1 { color: rgb(1, 2, 3); }"));
    // The chapter grew by the head and the style; what it grew by is charged.
    EXPECT_EQ(document->remaining(), EPUBChapterDocument::byteAllowance - page.data.size() - sheet.data.size());
}

// A chapter that shrinks when served (UTF-16 to UTF-8) is charged what was read, and no more.
TEST(EPUBChapterAllowance, AShrinkingChapterGivesNothingBack)
{
    test::TempTree tree;
    test::ListedBook book(tree);
    // 5,007 characters take 10,014 bytes as UTF-16, 10,016 with the byte order mark. As UTF-8 they
    // take 5,007, so even with the head and the style added the served page stays smaller than
    // what was read.
    const QString text = QStringLiteral("<p>") + QString(5'000, u'x') + QStringLiteral("</p>");
    QByteArray utf16("\xFF\xFE");
    // The size counts 16-bit units, hence the doubling. The units are copied in the machine's own
    // byte order, which agrees with the FF FE mark on a little-endian machine.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    book.chapter(QStringLiteral("wide.xhtml"), utf16);
    const auto document = EPUBChapterDocument::make(book.book, 0, book.reader());
    const HTMLPreviewResource page = runTask(document->read(document->url()));
    // Without this the last check would prove nothing, since a page that grew is charged by its
    // served size instead.
    ASSERT_LT(page.data.size(), utf16.size());
    EXPECT_TRUE(page.data.contains(QString(5'000, u'x').toUtf8()));
    EXPECT_EQ(document->remaining(), EPUBChapterDocument::byteAllowance - utf16.size());
}

TEST_F(EPUBChapter, TwoRequestsForOnePictureWhileItIsReadShareOneRead)
{
    const auto document = make();
    const QUrl picture = member(*document, QStringLiteral("OEBPS/images/p0.png"));
    // Holds the read back, so that the second request arrives while the first is still under way.
    book.shut();
    // A QCoro task starts running when it is created, so both requests are already in progress
    // before runTask waits for either.
    QCoro::Task<HTMLPreviewResource> first = document->read(picture);
    QCoro::Task<HTMLPreviewResource> second = document->read(picture);
    // Opening the book any sooner could let the first read finish, and the second request would
    // then be answered from the cache instead of joining.
    ASSERT_TRUE(test::waitUntil([&] { return document->pendingWaiterCount() == 2 && book.waiting() == 1; }));
    book.open();
    const HTMLPreviewResource a = runTask(std::move(first));
    const HTMLPreviewResource b = runTask(std::move(second));
    EXPECT_EQ(book.calls().total, 1);
    EXPECT_EQ(document->readCount(), 1);
    EXPECT_EQ(a.mime, QStringLiteral("image/png"));
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.mime, b.mime);
    EXPECT_EQ(document->pendingWaiterCount(), 0);
    // The 12 pixels of the 4 by 3 picture are charged once, not once for each waiter.
    EXPECT_EQ(document->pixels(), EPUBChapterDocument::pixelAllowance - 12);
}

TEST_F(EPUBChapter, ACancelledWaiterLeavesTheReadToTheOthersAndTheLastOneStopsIt)
{
    const auto document = make();
    const QUrl picture = member(*document, QStringLiteral("OEBPS/images/p1.png"));
    book.shut();
    // Two sources, so that one waiter can be cancelled while the other stays.
    CancelSource firstCancel, secondCancel;
    QCoro::Task<HTMLPreviewResource> first = document->read(picture, firstCancel.token());
    QCoro::Task<HTMLPreviewResource> second = document->read(picture, secondCancel.token());
    ASSERT_TRUE(test::waitUntil([&] { return document->pendingWaiterCount() == 2 && book.waiting() == 1; }));
    firstCancel.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return document->pendingWaiterCount() == 1; }));
    // Gives queued events a chance to run, so a read wrongly stopped by the first cancel would
    // show in the checks that follow.
    ASSERT_TRUE(test::drainQueued(3));
    // The read runs on for the second waiter, and the first stays until it has ended.
    EXPECT_EQ(book.waiting(), 1);
    EXPECT_FALSE(first.isReady());
    // With no waiter left the read itself is stopped, and both requests end as cancelled although
    // the book is still shut.
    secondCancel.cancel();
    EXPECT_THROW(runTask(std::move(first)), Cancelled);
    EXPECT_THROW(runTask(std::move(second)), Cancelled);
    EXPECT_EQ(book.waiting(), 0);
    EXPECT_EQ(document->pendingWaiterCount(), 0);
    // Must come before the next request, which would otherwise wait at the shut book.
    book.open();
    // A later request starts a new read, which counts again.
    EXPECT_EQ(outcomeOf(*document, picture), "image/png");
    EXPECT_EQ(book.calls().perMember.value(QStringLiteral("OEBPS/images/p1.png")), 2);
    // The stopped read delivered nothing but still counts, so the retry makes it two.
    EXPECT_EQ(document->readCount(), 2);
}

TEST_F(EPUBChapter, After32ReadsANewMemberIsRefusedWhileCachedOnesAreServed)
{
    const auto document = make();
    // The chapter is read number 1 and p0 to p30 are the other 31, which uses up all 32.
    ASSERT_EQ(outcomeOf(*document, document->url()), "text/html; charset=utf-8");
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(outcomeOf(*document, member(*document, QStringLiteral("OEBPS/images/p%1.png").arg(i))), "image/png") << i;
    // The picture p31 is in the book, so the refusal comes from the count and not from a missing
    // member.
    EXPECT_EQ(outcomeOf(*document, member(*document, QStringLiteral("OEBPS/images/p31.png"))), "unsupported");
    EXPECT_EQ(outcomeOf(*document, document->url()), "text/html; charset=utf-8");
    EXPECT_EQ(outcomeOf(*document, member(*document, QStringLiteral("OEBPS/images/p7.png"))), "image/png");
    // Neither the refused request nor the two cached answers moved the count.
    EXPECT_EQ(document->readCount(), 32);
    EXPECT_EQ(book.calls().total, 32);
}

// The limit of each kind of member, listed at exactly the limit and one byte above it.
TEST(EPUBChapterLimits, AMemberAtExactlyItsLimitIsReadOneByteMoreIsRefusedAndStillCounts)
{
    struct Case {
        QString path;
        std::int64_t limit;
        // Tells whether the path is listed as the chapter itself or as an asset beside one.
        bool chapter;
    };
    // The upper-case suffix also shows that a style sheet is recognised whatever the case of its
    // ending.
    const Case cases[] = {
        {QStringLiteral("OEBPS/a.xhtml"), TextFile::limit, true},
        {QStringLiteral("OEBPS/a.CSS"), EPUBChapterDocument::styleSheetLimit, false},
    };
    for (const Case& c : cases) {
        for (const std::int64_t size : {c.limit, c.limit + 1}) {
            // A new tree, book and document for each size, so the counts checked below start at
            // zero.
            test::TempTree tree;
            test::ListedBook book(tree);
            const QByteArray content(qsizetype(size), 'a');
            if (c.chapter) {
                book.chapter(c.path, content);
            } else {
                // The document is made for chapter 0, so a book listing just the style sheet would
                // not do.
                book.chapter(QStringLiteral("OEBPS/c.xhtml"), "<p>c</p>");
                book.asset(c.path, content);
            }
            const auto document = EPUBChapterDocument::make(book.book, 0, book.reader());
            const std::string outcome = outcomeOf(*document, member(*document, c.path));
            if (size == c.limit) {
                EXPECT_NE(outcome, "unsupported") << c.path.toStdString();
                // The limit of the member's kind is also handed to the reader, not just compared
                // with the listed size.
                EXPECT_EQ(book.calls().lastLimit, c.limit) << c.path.toStdString();
            } else {
                EXPECT_EQ(outcome, "unsupported") << c.path.toStdString();
                // One byte over is refused before the reader is called, yet the attempt is counted
                // by the document below.
                EXPECT_EQ(book.calls().total, 0) << c.path.toStdString();
            }
            EXPECT_EQ(document->readCount(), 1) << c.path.toStdString();
        }
    }
    // A picture above its limit is refused from its listed size, without a read.
    test::TempTree tree;
    test::ListedBook book(tree);
    book.chapter(QStringLiteral("c.xhtml"), "<p>c</p>");
    // The content is empty and just the listed size is too large, so nothing but the listed size
    // can cause the refusal.
    book.asset(QStringLiteral("big.png"), "", EPUBChapterDocument::memberLimit + 1);
    const auto document = EPUBChapterDocument::make(book.book, 0, book.reader());
    EXPECT_EQ(outcomeOf(*document, member(*document, QStringLiteral("big.png"))), "unsupported");
    EXPECT_EQ(book.calls().total, 0);
}

TEST_F(EPUBChapter, OnlyTheChapterAndTheListedStyleSheetsAndPicturesAreServed)
{
    // A font and a script the manifest lists are no assets; another chapter is not this page's.
    book.member(QStringLiteral("OEBPS/fonts/serif.ttf"), "font");
    book.member(QStringLiteral("OEBPS/scripts/run.js"), "alert(1)");
    book.chapter(QStringLiteral("OEBPS/text/two.xhtml"), "<p>two</p>");
    // A style sheet by a name that is not one is read as a picture and fails there.
    book.asset(QStringLiteral("OEBPS/styles/sheet.txt"), "p { }");
    // This document shows chapter 0, which makes two.xhtml a chapter of the same book but not a
    // member of this page.
    const auto document = make();
    for (const char* path : {"OEBPS/fonts/serif.ttf", "OEBPS/scripts/run.js", "OEBPS/text/two.xhtml",
                             "OEBPS/styles/sheet.txt", "OEBPS/styles/missing.css"})
        EXPECT_EQ(outcomeOf(*document, member(*document, QString::fromLatin1(path))), "unsupported") << path;
    // The two counts tell the refusals apart: the font is turned away unread, while sheet.txt is
    // read once and then fails as a picture.
    EXPECT_EQ(book.calls().perMember.value(QStringLiteral("OEBPS/fonts/serif.ttf")), 0);
    EXPECT_EQ(book.calls().perMember.value(QStringLiteral("OEBPS/styles/sheet.txt")), 1);
}

TEST_F(EPUBChapter, ABookReplacedWhileShownFailsEveryLaterRequestCachedOnesIncluded)
{
    const auto document = make();
    const QUrl sheet = member(*document, QStringLiteral("OEBPS/styles/book.css"));
    // Both answers are loaded first, so the loop below meets two cached members and a picture not
    // yet asked for.
    ASSERT_EQ(outcomeOf(*document, document->url()), "text/html; charset=utf-8");
    ASSERT_EQ(outcomeOf(*document, sheet), "text/css; charset=utf-8");
    const std::string replacement = tree.file("new.epub", "another book");
    // Renaming over the book leaves its path valid but puts a different file behind it, which a
    // check of the path alone would miss.
    ASSERT_EQ(std::rename(replacement.c_str(), book.path().c_str()), 0);
    for (const QUrl& url : {document->url(), sheet, member(*document, QStringLiteral("OEBPS/images/p2.png"))})
        EXPECT_EQ(outcomeOf(*document, url), "ESTALE") << url.toString().toStdString();
    // The two reads from before the replacement; the stale requests did not reach the reader.
    EXPECT_EQ(book.calls().total, 2);
}

} // namespace
} // namespace vf
