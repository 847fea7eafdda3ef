#include "PreviewWebView/EPUBPreviewView.h"

#include "PreviewsView/PreviewFooter.h"
#include "Support/TextFile.h"
#include "TestSupport/ListedBook.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WebHostFixture.h"
#include "WindowSheets/ElidedLabel.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace vf {
namespace {

// A view over a hand-made book, read by the counting reader instead of the archive worker.
std::unique_ptr<EPUBPreviewView> viewOf(const test::ListedBook& book)
{
    auto loader = [book = book.book](std::shared_ptr<const FileReadSource> source, const CancelToken&) {
        EPUBBook opened = book;
        opened.source = std::move(source);
        return opened;
    };
    auto view = std::make_unique<EPUBPreviewView>(URL::fileURL(book.path()), std::move(loader), test::endlessLimit(),
                                                  book.reader());
    view->resize(480, 360);
    return view;
}

QByteArray chapterText(int number)
{
    return QStringLiteral("<html><body><h1>Part %1</h1></body></html>").arg(number).toUtf8();
}

TEST(EPUBPreviewViewHeader, ShowsTitleAuthorsTheFilledLinesAsDetailsAndOneLineEntries)
{
    struct Case {
        QString title, authors, publisher, language;
        QString details;
    };
    const Case cases[] = {
        {"Probe Book", "A. Author", "", "", "Probe Book\nA. Author"},
        {"", "", "", "", ""},
        {"T", "", "P", "en", "T\nP\nen"},
    };
    for (const Case& c : cases) {
        EPUBBook book;
        book.title = c.title;
        book.authors = c.authors;
        book.publisher = c.publisher;
        book.language = c.language;
        PreviewContentsHeader header(QStringLiteral("file"));
        EPUBPreviewView::show(header, book);
        EXPECT_EQ(header.toolTip(), c.details) << c.details.toStdString();
        EXPECT_EQ(header.subtitle()->isHidden(), c.authors.isEmpty());
    }

    EPUBBook book;
    const QString longTitle = QStringLiteral("line\nbreak ") + QString(1'300, QChar(0xE9));
    book.chapters = {{{QStringLiteral("a.xhtml")}, longTitle}, {{QStringLiteral("b.xhtml")}, QStringLiteral("Two")}};
    PreviewContentsHeader header(QStringLiteral("file"));
    EPUBPreviewView::show(header, book);
    ASSERT_EQ(header.contents()->count(), 2);
    const QString shown = header.contents()->itemText(0);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("line break ") + QChar(0xE9)));
    EXPECT_LE(shown.toUtf8().size(), 1'200);
    EXPECT_GT(shown.toUtf8().size(), 1'190);
    EXPECT_EQ(header.indentation(0), 0);
    EXPECT_EQ(header.indentation(1), 0);
    // The menu is wide enough to show a usual chapter title, not just its arrow.
    const QFontMetrics metrics(header.contents()->font());
    EXPECT_GT(header.contents()->sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("Chapter Twenty-One")));
}

TEST(EPUBPreviewView, ShowsTheFirstChapterUnderTheBooksHeaderAndTheBlockedNote)
{
    test::TempTree tree;
    test::ListedBook book(tree, "Probe Book.epub");
    book.book.authors = QStringLiteral("A. Author");
    book.chapter(QStringLiteral("EPUB/text/ch001.xhtml"), chapterText(1), QStringLiteral("Chapter One"));
    const auto view = viewOf(book);
    ASSERT_TRUE(test::waitUntil([&] { return view->page()->isShowing(); }));
    EXPECT_TRUE(view->isOpen());
    EXPECT_EQ(view->header()->title()->text(), QStringLiteral("Probe Book"));
    EXPECT_EQ(view->header()->subtitle()->text(), QStringLiteral("A. Author"));
    EXPECT_EQ(view->header()->contents()->itemText(0), QStringLiteral("Chapter One"));
    EXPECT_EQ(view->footer()->trailing()->text(), QStringLiteral("Scripts and online content are blocked."));
    EXPECT_EQ(view->web()->url().path(), QStringLiteral("/EPUB/text/ch001.xhtml"));
    // The check before the page was made read the chapter; the page's request came from the cache.
    EXPECT_EQ(book.calls().total, 1);
}

TEST(EPUBPreviewView, AnOversizedChapterShowsNoPreviewAvailableBeforeAnyWebViewIsMade)
{
    test::TempTree tree;
    test::ListedBook book(tree);
    book.chapter(QStringLiteral("big.xhtml"), "<p>big</p>", {}, TextFile::limit + 1);
    const auto view = viewOf(book);
    ASSERT_TRUE(test::waitUntil([&] { return !view->page()->problem()->isHidden(); }));
    EXPECT_EQ(view->page()->problem()->text(), QStringLiteral("No Preview Available"));
    EXPECT_EQ(view->page()->webView(), nullptr);
    EXPECT_EQ(book.calls().total, 0);
    // The header stays usable.
    EXPECT_EQ(view->header()->contents()->count(), 1);
}

TEST(EPUBPreviewView, ABookWithoutChaptersShowsAnEmptyMenuAndTheFailure)
{
    test::TempTree tree;
    test::ListedBook book(tree);
    const auto view = viewOf(book);
    ASSERT_TRUE(test::waitUntil([&] { return !view->page()->problem()->isHidden(); }));
    EXPECT_TRUE(view->isOpen());
    EXPECT_EQ(view->header()->contents()->count(), 0);
    EXPECT_EQ(view->page()->problem()->text(), QStringLiteral("No Preview Available"));
}

TEST(EPUBPreviewView, ShowingChaptersThreeFourThreeMakesThreeChapterDocuments)
{
    test::TempTree tree;
    test::ListedBook book(tree);
    for (int i = 1; i <= 5; ++i)
        book.chapter(QStringLiteral("EPUB/ch%1.xhtml").arg(i), chapterText(i));
    const auto view = viewOf(book);
    ASSERT_TRUE(test::waitUntil([&] { return view->page()->isShowing(); }));
    QString origin;
    for (const int index : {2, 3, 2}) {
        view->header()->chose(index);
        const QString path = QStringLiteral("/EPUB/ch%1.xhtml").arg(index + 1);
        ASSERT_TRUE(test::waitUntil([&] {
            return view->page()->isShowing() && view->web() && view->web()->url().path() == path;
        })) << index;
        // Every showing is an origin of its own.
        EXPECT_NE(view->web()->url().host(), origin);
        origin = view->web()->url().host();
    }
    const test::ListedBook::Calls calls = book.calls();
    EXPECT_EQ(calls.perMember.value(QStringLiteral("EPUB/ch3.xhtml")), 2);
    EXPECT_EQ(calls.perMember.value(QStringLiteral("EPUB/ch4.xhtml")), 1);
    EXPECT_EQ(calls.total, 4);
}

// A view moved to another window while its book loads loads it again there; one that holds its
// book only shows its page again.
TEST(EPUBPreviewView, AMoveWhileLoadingLoadsTheBookAgainAMoveAfterwardsOnlyShowsThePage)
{
    test::TempTree tree;
    test::ListedBook book(tree);
    book.chapter(QStringLiteral("one.xhtml"), chapterText(1));
    struct Gate {
        std::promise<void> opened;
        std::shared_future<void> open = opened.get_future().share();
        std::atomic<int> loads = 0;
    };
    auto gate = std::make_shared<Gate>();
    auto loader = [gate, book = book.book](std::shared_ptr<const FileReadSource> source, const CancelToken&) {
        ++gate->loads;
        gate->open.wait();
        EPUBBook opened = book;
        opened.source = std::move(source);
        return opened;
    };
    QWidget first, second, third;
    auto view = std::make_unique<EPUBPreviewView>(URL::fileURL(book.path()), loader, test::endlessLimit(),
                                                  book.reader());
    view->setParent(&first);
    ASSERT_TRUE(test::waitUntil([&] { return gate->loads == 1; }));
    view->setParent(&second);
    ASSERT_TRUE(test::waitUntil([&] { return gate->loads == 2; }));
    gate->opened.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return view->isOpen() && view->page()->isShowing(); }));

    view->setParent(&third);
    EXPECT_TRUE(test::waitUntil([&] { return view->page()->isShowing(); }));
    EXPECT_EQ(gate->loads, 2);
    view->setParent(nullptr);
}

} // namespace
} // namespace vf
