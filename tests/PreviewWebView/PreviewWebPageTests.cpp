#include "PreviewWebView/PreviewWebPage.h"
#include "WebHostFixture.h"
#include "TestSupport/RunTask.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::ServedPage;

struct Failures {
    int count = 0;
    std::exception_ptr last;
    PreviewWebPage::Failed callback()
    {
        return [this](std::exception_ptr error) {
            ++count;
            last = error;
        };
    }
};

bool isEmpty(const PreviewWebPage& page)
{
    return !page.webView() && !page.task() && !page.isShowing() && !page.isSpinning();
}

QCoro::Task<PreviewWebPage::Document> afterGate(std::shared_ptr<OneShot<bool>> gate, QUrl url, QByteArray html,
                                                std::shared_ptr<std::vector<QUrl>> asked)
{
    auto opened = OneShot<bool>::wait(gate);
    co_await opened;
    QCoro::Task<PreviewWebPage::Document> making = ServedPage::document(url, html, asked);
    co_return co_await making;
}

// The first document arrives late, after a second show: it is dropped, though its function ignored
// the cancelled token and answered anyway.
TEST(PreviewWebPage, OnlyTheLatestOfTwoShowingsLoads)
{
    PreviewWebPage page(test::endlessLimit());
    page.resize(300, 200);
    ServedPage first{"<p>first</p>"}, second{"<p>second</p>"};
    const QUrl firstURL = test::documentURL(), secondURL = test::documentURL();
    auto gate = std::make_shared<OneShot<bool>>();
    Failures firstFailures, secondFailures;
    page.show([=](CancelToken) { return afterGate(gate, firstURL, first.html, first.asked); },
              firstFailures.callback());
    page.show(second.at(secondURL), secondFailures.callback());
    gate->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return page.isShowing(); }));
    EXPECT_EQ(page.webView()->url(), secondURL);
    EXPECT_EQ(*second.asked, std::vector<QUrl>{secondURL});
    EXPECT_TRUE(first.asked->empty());
    EXPECT_FALSE(page.isSpinning());
    EXPECT_EQ(firstFailures.count + secondFailures.count, 0);
}

QCoro::Task<void> neverSends(WebPreviewStream::Send, CancelToken token)
{
    QCoro::Task<void> waiting = test::untilCancelled(token);
    co_await waiting;
}

QCoro::Task<void> sendsTen(WebPreviewStream::Send send, CancelToken)
{
    QCoro::Task<bool> sending = send(QByteArray("<p>hi</p>!"));
    co_await sending;
}

QCoro::Task<void> sendsEight(WebPreviewStream::Send send, CancelToken)
{
    QCoro::Task<bool> sending = send(QByteArray("<p>hi</p"));
    co_await sending;
}

enum class Body { never, whole, short_ };

QCoro::Task<WebPreviewStream> tenBytes(Body body)
{
    co_return WebPreviewStream{QStringLiteral("text/html"), 10,
                               body == Body::whole ? &sendsTen : body == Body::short_ ? &sendsEight : &neverSends};
}

QCoro::Task<PreviewWebPage::Document> streamedDocument(QUrl url, Body body)
{
    co_return PreviewWebPage::Document(
        url, WebPreviewContent::StreamRead([body](QUrl, CancelToken) { return tenBytes(body); }));
}

// The engine commits a streamed document before any byte arrives: one whose bytes never come
// still fails at the time limit, once, and leaves no web view; one that ends short fails the
// same way, as a failed navigation; one that sends them all shows.
TEST(PreviewWebPage, AStreamedDocumentShowsOnlyWhenItsBytesCome)
{
    for (const Body body : {Body::never, Body::short_, Body::whole}) {
        SCOPED_TRACE(body == Body::whole ? "sends its body" : body == Body::short_ ? "ends short" : "never sends");
        const bool sends = body == Body::whole;
        // The short body must fail by itself, well before the time limit; the whole one ends its
        // limit only once it shows, however long the engine took.
        const test::ManualLimit afterShowing;
        PreviewWebPage page(body == Body::short_ ? test::endlessLimit()
                            : sends             ? afterShowing.limit()
                                                : test::limitOf(200ms));
        page.resize(300, 200);
        Failures failures;
        const QUrl url = test::documentURL();
        page.show([url, body](CancelToken) { return streamedDocument(url, body); }, failures.callback());
        EXPECT_TRUE(page.isSpinning());
        if (sends) {
            ASSERT_TRUE(test::waitUntil([&] { return page.isShowing(); }));
            EXPECT_FALSE(page.isSpinning());
            afterShowing.end();
            ASSERT_TRUE(test::waitPastTimers(400ms)) << "the time limit no longer applies";
            EXPECT_EQ(failures.count, 0);
            EXPECT_TRUE(page.isShowing());
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return failures.count > 0; }));
        EXPECT_EQ(failures.last, nullptr);
        EXPECT_TRUE(isEmpty(page));
        EXPECT_TRUE(test::waitUntil([&] { return page.findChildren<QWebEngineView*>().isEmpty(); }))
            << "no web view left behind";
        ASSERT_TRUE(test::waitPastTimers(400ms));
        EXPECT_EQ(failures.count, 1);
    }
}

// What reaches the callback when the document function throws, and that clearing a load in
// flight silences it for good; the problem label then shows centred in the page.
TEST(PreviewWebPage, AThrowingDocumentReachesTheCallerAClearedLoadNothing)
{
    PreviewWebPage page(test::limitOf(300ms));
    page.resize(400, 300);
    page.show();
    Failures cleared;
    page.show(ServedPage{"<p>x</p>"}.at(test::documentURL()), cleared.callback());
    ASSERT_TRUE(test::waitUntil([&] { return page.webView() != nullptr; }));
    page.clear();
    EXPECT_TRUE(isEmpty(page));

    Failures thrown;
    page.show([](CancelToken) -> QCoro::Task<PreviewWebPage::Document> { throw std::runtime_error("unreadable"); },
              thrown.callback());
    ASSERT_TRUE(test::waitUntil([&] { return thrown.count > 0; }));
    ASSERT_TRUE(test::waitPastTimers(600ms)) << "the cleared load's time limit would have ended by now";
    EXPECT_EQ(cleared.count, 0);
    EXPECT_EQ(thrown.count, 1);
    ASSERT_NE(thrown.last, nullptr);
    EXPECT_THROW(std::rethrow_exception(thrown.last), std::runtime_error);
    EXPECT_TRUE(isEmpty(page));

    page.showProblem(QStringLiteral("No Preview Available"));
    const QLabel* label = page.problem();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("No Preview Available"));
    EXPECT_LE(label->width(), page.width() - 48);
    EXPECT_LE(std::abs(label->geometry().center().x() - page.rect().center().x()), 1);
    EXPECT_LE(std::abs(label->geometry().center().y() - page.rect().center().y()), 1);
}


// A shown page is drawn, stops the spinner, and its context menu offers copying and nothing that
// would download, save, reload or open a window; a click on a web link hands it over once and
// the page stays.
TEST(PreviewWebPage, AShownPageIsDrawnAndItsMenuOnlyCopies)
{
    std::vector<QUrl> opened;
    PreviewWebPage page(test::endlessLimit(), [&](const QUrl& url) { opened.push_back(url); });
    page.resize(300, 200);
    page.show();
    Failures failures;
    const ServedPage served{"<style>html,body{margin:0;height:100%;background:#ff0000}"
                            "a{display:block;height:100%}</style><a href=\"https://example.org/\">link</a>"};
    page.show(served.at(test::documentURL()), failures.callback());
    EXPECT_TRUE(page.isSpinning());
    ASSERT_TRUE(test::waitUntil([&] { return page.isShowing(); }));
    EXPECT_FALSE(page.isSpinning());
    QWebEngineView* web = page.webView();
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(test::waitUntil([&] {
        const QImage shot = page.grab().toImage();
        return shot.pixelColor(shot.rect().center()) == QColor(Qt::red);
    })) << "the page is drawn in the host";

    ASSERT_TRUE(test::waitUntil([&] { return web->focusProxy() != nullptr; }));
    QTest::mouseClick(web->focusProxy(), Qt::RightButton, {}, web->rect().center());
    QMenu* menu = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (menu = web->findChild<QMenu*>()) != nullptr; }));
    QStringList offered;
    for (const QAction* action : menu->actions())
        offered << action->text();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Copy"), QStringLiteral("Copy Link")}));
    EXPECT_FALSE(menu->actions().front()->isEnabled()) << "nothing is selected";
    menu->close();

    QTest::mouseClick(web->focusProxy(), Qt::LeftButton, {}, web->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
    EXPECT_TRUE(page.isShowing());
    EXPECT_EQ(page.webView(), web);
    EXPECT_EQ(failures.count, 0);
}

} // namespace
} // namespace vf
