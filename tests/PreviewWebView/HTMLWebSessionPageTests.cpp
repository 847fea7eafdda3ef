/*
 * Loads small HTML documents into a real web engine view and checks what a page can reach, follow,
 * run and report. Each test puts bytes under paths in a shared map, starts a session whose reader
 * serves from that map or from a stream, and then compares what was recorded: paths asked for,
 * links handed over, failures and commits. The fixture keeps the first load result, and tests that
 * click or run scripts wait for it first. Results arrive through the event loop, so a check that
 * nothing more happened follows a timed wait or a few drained rounds of the queue.
 */
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewWebView/HTMLWebSession.h"
#include "TestSupport/RunTask.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <QUuid>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <signal.h>

namespace vf {
namespace {

// The random host gives each call an origin of its own, so two documents with the same file name
// are still strangers to each other.
QUrl newDocument(const QString& name = QStringLiteral("page.html"))
{
    return QUrl(QStringLiteral("%1://%2/%3")
                    .arg(QLatin1String(HTMLPreviewDocument::scheme), QUuid::createUuid().toString(QUuid::WithoutBraces),
                         name));
}

// The 40 by 30 size is what the image test reads back: a natural width of 40 can only come from a
// picture that was delivered and decoded.
QByteArray picture()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What the session's reader served, by path.
struct Files {
    QMap<QString, HTMLPreviewResource> byPath;
    // Holds the paths in the order of the requests, repeats and misses included, so comparing the
    // whole list also shows that nothing else was asked for.
    QStringList asked;
};

// Both parameters are taken by value, so the coroutine frame holds its own share of the map and
// its own URL. The path is noted before the lookup, which makes a refused request visible in the
// list too.
QCoro::Task<HTMLPreviewResource> serve(std::shared_ptr<Files> files, QUrl url)
{
    files->asked.append(url.path());
    const auto found = files->byPath.constFind(url.path());
    if (found == files->byPath.constEnd())
        throw WebRequestError(WebRequestError::Code::noPermissionsToReadFile);
    co_return *found;
}

// A session's page in a bare view, as the page host would make it; the view goes first.
struct Shown {
    QUrl url = newDocument();
    std::shared_ptr<Files> files = std::make_shared<Files>();
    QList<QUrl> opened;
    int failures = 0;
    int commits = 0;
    std::unique_ptr<HTMLWebSession> session;
    std::unique_ptr<QWebEngineView> view;
    // Empty until the first load ends. Tests wait on has_value() and read the result only after
    // that.
    std::optional<bool> finished;

    void page(const QByteArray& html)
    {
        files->byPath.insert(url.path(), {html, QStringLiteral("text/html; charset=utf-8")});
    }
    void start(WebPreviewContent content, const QString& trustedScript = {})
    {
        // The callbacks capture this, so the fixture must stay at one address once started. They
        // are all set before load(), so an early commit or failure is counted as well.
        auto openLink = [this](const QUrl& link) { opened.append(link); };
        session = std::make_unique<HTMLWebSession>(url, std::move(content), openLink);
        session->onFailure = [this] { ++failures; };
        session->onCommit = [this] { ++commits; };
        view = std::make_unique<QWebEngineView>();
        view->setPage(session->makePage(view.get(), trustedScript));
        // The view is the context object, which ends the connection with the view. Only the first
        // result is kept, so a later load in the same page cannot overwrite the one a test waited
        // for.
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, view.get(), [this](bool ok) {
            if (!finished)
                finished = ok;
        });
        // Clicks are aimed at widget coordinates, so the page needs a real size and a shown view
        // to be laid out in.
        view->resize(800, 600);
        view->show();
        view->page()->load(url);
    }
    void start(const QString& trustedScript = {})
    {
        // The reader captures the shared pointer and not the fixture, so a read still under way
        // holds the map alive by itself.
        std::shared_ptr<Files> served = files;
        start(WebPreviewContent::buffered([served](QUrl asked, CancelToken) { return serve(served, asked); }),
              trustedScript);
    }
    // The page runs on the profile that the session hands out, and Qt requires a profile to
    // outlive its pages. Resetting in this order keeps that true even if the members are ever
    // declared in another order.
    ~Shown()
    {
        view.reset();
        session.reset();
    }
    // Runs a script of ours (page scripts are off) and waits for its answer.
    QVariant evaluate(const QString& script)
    {
        // The optional tells "no answer yet" from an answer that is itself an invalid QVariant, as
        // for undefined.
        std::optional<QVariant> answer;
        view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                    [&answer](const QVariant& value) { answer = value; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(QVariant());
    }
    // Clicks the middle of an element, where a user would.
    void click(const QString& id)
    {
        // The rectangle travels as JSON text because the script result arrives as a QVariant. It
        // is relative to the viewport, so it stays right after the page has scrolled. With x 8 and
        // width 40 the click lands at 8 + 40 / 2 = 28.
        const QJsonObject box = QJsonDocument::fromJson(
                                    evaluate(QStringLiteral("JSON.stringify(document.getElementById('%1')"
                                                            ".getBoundingClientRect())")
                                                 .arg(id))
                                        .toString()
                                        .toUtf8())
                                    .object();
        const QPoint middle(int(box.value("x").toDouble() + box.value("width").toDouble() / 2),
                            int(box.value("y").toDouble() + box.value("height").toDouble() / 2));
        // The engine takes input in a child widget, which the view exposes as its focus proxy; a
        // click sent to the view itself would not reach the page. A failed assertion leaves only
        // this function, and the test goes on.
        ASSERT_TRUE(view->focusProxy()) << id.toStdString();
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, middle);
    }
};

TEST(HTMLWebSessionPage, APageReachesNothingButItsOwnPictures)
{
    QTcpServer leak;
    // Port 0 lets the system pick a free port, so the address can be built only after listen() has
    // succeeded.
    ASSERT_TRUE(leak.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&leak, &QTcpServer::newConnection, &leak, [&] { ++connections; });
    const QByteArray target = "http://127.0.0.1:" + QByteArray::number(leak.serverPort());
    // Each element tries another way out: style sheets, connection hints, frames, media, plugins,
    // a form post and local files. The one relative address, pictures/0, resolves to /pictures/0
    // on the page's own host and is the only one the reader should see.
    const QByteArray body =
        "<title>t</title><link rel=stylesheet href=\"" + target + "/sheet.css\">"
        "<link rel=preconnect href=\"" + target + "/\"><link rel=prefetch href=\"" + target + "/next\">"
        "<style>@import url(\"" + target + "/import.css\");</style>"
        "<img id=own src=\"pictures/0\"><img src=\"" + target + "/remote.png\">"
        "<iframe src=\"" + target + "/frame.html\"></iframe><video src=\"" + target + "/clip.mp4\" autoplay></video>"
        "<object data=\"" + target + "/thing.swf\"></object>"
        "<form id=f method=post action=\"" + target + "/form\"><input name=a value=b></form>"
        "<script>document.getElementById('f').submit()</script>"
        "<img src=\"file:///etc/hostname\"><img src=\"data:image/png;base64,"
        + picture().toBase64() + "\">";
    // The rules hold without the page's policy too (a document that forgot its head).
    for (const QByteArray& head : {HTMLPreviewDocument::head(), QByteArray("<!doctype html>")}) {
        // A new fixture per round starts with a new origin, an empty request list and zeroed
        // counters, while the connection count runs on over both rounds.
        Shown shown;
        shown.page(head + body);
        shown.files->byPath.insert(QStringLiteral("/pictures/0"), {picture(), QStringLiteral("image/png")});
        shown.start();
        ASSERT_TRUE(test::waitUntil([&] { return shown.finished.has_value(); }));
        EXPECT_TRUE(*shown.finished);
        // An image that did not load reports a natural width of 0, so this shows that the blocking
        // leaves the page's own picture alone.
        EXPECT_EQ(shown.evaluate(QStringLiteral("document.getElementById('own').naturalWidth")).toInt(), 40);
        // Prefetches and media may start after the load has finished, so the counts are read only
        // after a quiet second.
        ASSERT_TRUE(test::waitPastTimers(std::chrono::seconds(1)));
        EXPECT_EQ(connections, 0) << head.size();
        EXPECT_EQ(shown.files->asked, (QStringList{"/page.html", "/pictures/0"})) << head.size();
        EXPECT_EQ(shown.failures, 0);
        EXPECT_EQ(shown.commits, 1);
    }
}

TEST(HTMLWebSessionPage, ClicksOnlyMoveWithinThePageOrHandWebLinksOver)
{
    Shown shown;
    // This address differs from the page in its host alone, the next one in its path alone, so
    // origin and path are tested apart.
    const QByteArray other = newDocument().toString().toUtf8();
    const QByteArray sameHost = shown.url.resolved(QUrl(QStringLiteral("other.html"))).toString().toUtf8();
    // Each link sits in its own paragraph and shows its id as text, which gives it a box of its
    // own to click.
    auto link = [](const char* id, const QByteArray& href, const char* extra = "") {
        return "<p><a id=" + QByteArray(id) + " href=\"" + href + "\"" + extra + ">" + id + "</a></p>";
    };
    shown.page(HTMLPreviewDocument::head() + link("mail", "mailto:someone@example.org")
               + link("file", "file:///etc/hostname")
               + link("same", sameHost) + link("other", other) + link("web", "https://example.org/a")
               + link("blank", "https://example.org/b", " target=_blank") + link("frag", "#part")
               + "<h2 id=part>Part</h2>");
    shown.start();
    ASSERT_TRUE(test::waitUntil([&] { return shown.finished.has_value(); }));
    ASSERT_TRUE(*shown.finished);

    // The refused clicks go first: once the fragment click has moved the page, they have been handled.
    for (const char* id : {"mail", "file", "same", "other"})
        shown.click(QString::fromLatin1(id));
    // A reload counts among the refused moves: had it gone through, /page.html would be listed
    // twice in the requests checked at the end.
    shown.view->page()->triggerAction(QWebEnginePage::Reload);
    shown.click(QStringLiteral("frag"));
    const QUrl moved = QUrl(shown.url.toString() + "#part");
    ASSERT_TRUE(test::waitUntil([&] { return shown.view->url() == moved; }));
    // The mail and file links were clicked before this point, so an empty list shows they were
    // dropped and not handed over.
    EXPECT_TRUE(shown.opened.isEmpty());

    shown.click(QStringLiteral("web"));
    // Waiting for the first link before clicking the second fixes the order in which the list is
    // compared.
    ASSERT_TRUE(test::waitUntil([&] { return shown.opened.size() == 1; }));
    shown.click(QStringLiteral("blank"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.opened.size() == 2; }));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(shown.opened, (QList<QUrl>{QUrl("https://example.org/a"), QUrl("https://example.org/b")}));
    EXPECT_EQ(shown.view->url(), moved);
    EXPECT_EQ(shown.files->asked, QStringList{"/page.html"});
    EXPECT_EQ(shown.failures, 0);
    // The move to the fragment stays within the loaded document, so it adds neither a request nor
    // a commit.
    EXPECT_EQ(shown.commits, 1);
}

TEST(HTMLWebSessionPage, ARefreshToTheWebIsRefusedSilently)
{
    Shown shown;
    shown.page(HTMLPreviewDocument::head()
               + "<meta http-equiv=refresh content=\"0;url=https://example.org/\"><p id=p>stay</p>");
    std::optional<QWebEngineLoadingInfo::LoadStatus> refused;
    shown.start();
    // Connecting after start() is early enough, since the refresh can only follow once the event
    // loop runs again. The page's own load comes through the same signal, hence the test on the
    // host.
    QObject::connect(shown.view->page(), &QWebEnginePage::loadingChanged, shown.view.get(),
                     [&](const QWebEngineLoadingInfo& info) {
                         if (info.url().host() == QLatin1String("example.org"))
                             refused = info.status();
                     });
    // An empty optional compares unequal to a status, so this also waits for the report. Stopped,
    // as opposed to failed, is what makes the refusal silent.
    ASSERT_TRUE(test::waitUntil([&] { return refused == QWebEngineLoadingInfo::LoadStoppedStatus; }));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(shown.view->url(), shown.url);
    EXPECT_TRUE(shown.opened.isEmpty());
    EXPECT_EQ(shown.failures, 0);
}

TEST(HTMLWebSessionPage, OurScriptRunsApartFromThePageWhoseScriptsAreOff)
{
    Shown shown;
    shown.page(HTMLPreviewDocument::head() + "<p id=p>text</p><script>window.pageRan = 1</script>");
    shown.start(QStringLiteral("window.ours = document.getElementById('p').textContent"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.finished.has_value(); }));
    // The script is not assumed to have run by the time the load ends, so the value is asked for
    // again until it appears.
    EXPECT_TRUE(test::waitUntil([&] { return shown.evaluate(QStringLiteral("window.ours")).toString() == "text"; }));
    EXPECT_FALSE(shown.evaluate(QStringLiteral("'pageRan' in window")).toBool());
}

TEST(HTMLWebSessionPage, AnAnswerThePageCannotShowIsNoDownload)
{
    Shown shown;
    shown.files->byPath.insert(shown.url.path(), {QByteArray("MZ\x90"), QStringLiteral("application/octet-stream")});
    shown.start();
    std::optional<QWebEngineDownloadRequest::DownloadState> state;
    // Slots run in the order of connection, so the state seen here is the one left by handlers
    // connected earlier. A request nobody touched would still read DownloadRequested.
    QObject::connect(shown.session->profile(), &QWebEngineProfile::downloadRequested, shown.view.get(),
                     [&](QWebEngineDownloadRequest* download) { state = download->state(); });
    ASSERT_TRUE(test::waitUntil([&] { return state.has_value(); }));
    EXPECT_EQ(*state, QWebEngineDownloadRequest::DownloadCancelled);
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(shown.failures, 0);
}

TEST(HTMLWebSessionPage, ThePageProcessEndingFailsThePage)
{
    Shown shown;
    shown.page(HTMLPreviewDocument::head() + "<p>shown</p>");
    shown.start();
    ASSERT_TRUE(test::waitUntil([&] { return shown.finished.has_value(); }));
    // The pid is 0 when no renderer runs, and kill() with 0 would signal the test's whole process
    // group, so the check must come before the kill.
    const qint64 renderer = shown.view->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    // The page's own renderer, started by this test's engine.
    ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);
    // Waits for the first failure, then drains the queue so that a second report would show in the
    // exact count.
    ASSERT_TRUE(test::waitUntil([&] { return shown.failures > 0; }));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(shown.failures, 1);
}

// Ends quietly at the first refused send, so a stopped page costs no further chunks.
QCoro::Task<void> produce(QList<QByteArray> chunks, WebPreviewStream::Send send)
{
    for (const QByteArray& chunk : chunks)
        if (!co_await send(chunk))
            co_return;
}

// The announced length is taken as given and never compared with the chunks, which lets a test
// promise more than it sends.
QCoro::Task<WebPreviewStream> stream(qint64 announced, QList<QByteArray> chunks)
{
    WebPreviewStream made;
    made.mime = QStringLiteral("text/html");
    made.byteCount = announced;
    // The lambda is no coroutine itself; it passes copies to one, so nothing in the running
    // producer points back into the lambda's captures.
    made.produce = [chunks](WebPreviewStream::Send send, CancelToken) { return produce(chunks, std::move(send)); };
    co_return made;
}

TEST(HTMLWebSessionPage, AStreamEndingShortFailsThePageOnce)
{
    struct Case {
        qint64 announced;
        int failures;
        bool finished;
    };
    const QList<QByteArray> chunks{HTMLPreviewDocument::head(), "<p id=p>first ", QByteArray(70'000, 'x'), "</p>"};
    qint64 whole = 0;
    for (const QByteArray& chunk : chunks)
        whole += chunk.size();
    // The first case announces the exact sum and the second 10 bytes more, so the same chunks once
    // complete the page and once end short.
    for (const Case& c : {Case{whole, 0, true}, Case{whole + 10, 1, false}}) {
        Shown shown;
        shown.start(WebPreviewContent::streamed([&](QUrl, CancelToken) { return stream(c.announced, chunks); }));
        ASSERT_TRUE(test::waitUntil([&] { return shown.finished.has_value(); })) << c.announced;
        ASSERT_TRUE(test::drainQueued(3));
        EXPECT_EQ(*shown.finished, c.finished) << c.announced;
        EXPECT_EQ(shown.failures, c.failures) << c.announced;
        // Even the short stream commits once, because the response and its first data were
        // delivered before the shortfall could be known.
        EXPECT_EQ(shown.commits, 1) << c.announced;
        if (c.finished) {
            const QVariant length = shown.evaluate(QStringLiteral("document.getElementById('p').textContent.length"));
            // The text is "first " with 6 characters plus 70,000 times x, which makes 70,006.
            EXPECT_EQ(length.toInt(), 70'006);
        }
    }
}

} // namespace
} // namespace vf
