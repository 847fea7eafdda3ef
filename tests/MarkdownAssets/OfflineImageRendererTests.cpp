/*
 * Exercises the offline page renderer with a small script library in place of a real one, then the
 * decoding of PNG data URLs, which needs no page. Fake joins a renderer to request rules that note
 * each URL in a list the test shares, so a test can check both the answer and what the page tried
 * to load. Tasks run through runTask, or through failureOf when a failure is expected; failureOf
 * hands back the exception for isUnsupported, is and timedOut to classify. Many tests end by
 * asking isClosed, since a failed request leaves the renderer open while a timeout or a
 * cancellation closes it.
 */
#include "MarkdownView/OfflineImageRenderer.h"

#include "NativeReaders/NativeReadError.h"
#include "Platform/OneShot.h"
#include "Previews/PreviewError.h"
#include "PreviewWebView/WebContentRules.h"
#include "TestSupport/RunTask.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineUrlRequestInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// The first page of a run starts the engine, which takes long on a loaded machine.
constexpr auto firstDrawing = 60s;

// Hears every request the page makes, then applies the usual rules to it.
class CountingRules final : public QWebEngineUrlRequestInterceptor {
public:
    CountingRules(const QUrl& document, std::shared_ptr<std::vector<QUrl>> seen, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_rules(document)
        , m_seen(std::move(seen))
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Noted before the rules decide, so a request they block is counted too.
        m_seen->push_back(info.requestUrl());
        m_rules.interceptRequest(info);
    }

private:
    WebContentRules m_rules;
    // Shared with the test's Fake, so the list stays valid whichever of the two goes first.
    std::shared_ptr<std::vector<QUrl>> m_seen;
};

// A time limit that ends when its token is cancelled and not before, so slow engine starts cannot
// time a test out. The one-shot is shared between the callback and the wait, and the registration
// is a local so that it lives in the coroutine frame until the wait is over.
QCoro::Task<void> endless(CancelToken token)
{
    auto shot = std::make_shared<OneShot<bool>>();
    CancelToken::Registration registration = token.onCancel([shot] { shot->answer(true); });
    auto answered = OneShot<bool>::wait(shot);
    co_await answered;
}

// Ignores the token and finishes without waiting, so the limit has passed as soon as it is
// started.
QCoro::Task<void> alreadyOver(CancelToken)
{
    co_return;
}

// A renderer over a tiny library of our own, whose every request the test can see.
struct Fake {
    // The drawing is the body of a script function that sees the library as a global and the
    // render arguments as variables of the same names. The name "fake" becomes the host of the
    // document's URL. The rules maker copies the shared list and not this object, so it does not
    // depend on where the Fake lives.
    explicit Fake(const QString& drawing, OfflineImageRenderer::TimeLimit timeLimit = &endless)
        : renderer(QStringLiteral("fake"), OfflineImageRenderer::lockedDocument({}, QStringLiteral("<p>fake</p>")),
                   drawing, QStringLiteral("globalThis.fake = { twice: s => s + s };"), std::move(timeLimit),
                   [seen = seen](const QUrl& document, QObject* parent) {
                       return new CountingRules(document, seen, parent);
                   })
    {
    }
    // Counts requests for exactly the document's URL. Compared with the size of the list, it tells
    // whether the page asked for something else as well.
    int documentLoads() const { return int(std::count(seen->begin(), seen->end(), renderer.documentURL())); }

    // Must stay declared above renderer: members are initialised in this order, and the renderer's
    // constructor is given a copy of this pointer.
    std::shared_ptr<std::vector<QUrl>> seen = std::make_shared<std::vector<QUrl>>();
    OfflineImageRenderer renderer;
};

// Null means the task succeeded; its value is dropped. Because a runtime_error counts as a missed
// deadline and is thrown on, this cannot be used to expect an error derived from that class.
template<class T>
std::exception_ptr failureOf(QCoro::Task<T> task, std::chrono::milliseconds deadline = firstDrawing)
{
    try {
        runTask(std::move(task), deadline);
    } catch (const std::runtime_error&) {
        throw;   // the deadline passed: not an outcome of the task
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Null, the mark of a task that succeeded, gives false, so an expected failure that did not happen
// fails the test.
bool isUnsupported(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const PreviewError& e) {
        return e.kind() == PreviewError::Kind::unsupported;
    } catch (...) {
    }
    return false;
}

// Matches E and classes derived from it. Null gives false, as it does for isUnsupported.
template<class E>
bool is(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Looks at the code as well as the type, so an OfflineRenderError for another reason does not pass
// as a timeout.
bool timedOut(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const OfflineRenderError& e) {
        return e.code == OfflineRenderError::Code::timedOut;
    } catch (...) {
    }
    return false;
}

TEST(OfflineImageRenderer, ASecondRequestWhileOneRunsFailsAtOnceAndTheFirstCompletes)
{
    Fake fake(QStringLiteral("return fake.twice(text);"));
    // The call alone occupies the renderer, before anything runs the task; that is why the next
    // call is already refused.
    QCoro::Task<QString> first = fake.renderer.render({{QStringLiteral("text"), QStringLiteral("ab")}});
    QCoro::Task<QString> second = fake.renderer.render({{QStringLiteral("text"), QStringLiteral("cd")}});
    // Refused before any turn of the event loop: nothing was queued behind the first.
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(isUnsupported(failureOf(std::move(second))));
    EXPECT_EQ(runTask(std::move(first), firstDrawing), QStringLiteral("abab"));
}

TEST(OfflineImageRenderer, TheDocumentLoadsOnceForTwoRequests)
{
    Fake fake(QStringLiteral("return fake.twice(text);"));
    EXPECT_EQ(runTask(fake.renderer.render({{QStringLiteral("text"), QStringLiteral("x")}}), firstDrawing),
              QStringLiteral("xx"));
    // The default deadline is enough here, because the first request has already started the
    // engine and loaded the page.
    EXPECT_EQ(runTask(fake.renderer.render({{QStringLiteral("text"), QStringLiteral("y")}})), QStringLiteral("yy"));
    EXPECT_EQ(fake.documentLoads(), 1);
    // The single request is the document itself, so handing over the library and the drawing
    // causes none.
    EXPECT_EQ(fake.seen->size(), 1u);
}

// Each outcome leaves the renderer usable: the rows run one after another on one page. The
// accented rows are two UTF-8 bytes a letter, so the limit counts bytes, not letters.
TEST(OfflineImageRenderer, ScriptFailuresAndLongResultsFailOneRequestOnly)
{
    // The kind picks the outcome: an exception, an answer that is not a string, or a string whose
    // length the other arguments set.
    Fake fake(QStringLiteral("if (kind === 'throw') throw new Error('no');"
                             "if (kind === 'number') return 42;"
                             "return letter.repeat(count) + tail;"));
    struct Case {
        const char* kind;
        const char* letter;
        int count;
        const char* tail;
        qsizetype length;   // of the result, or -1 for unsupported
    };
    // The limit is 6,000,000 bytes, and a result of exactly that size passes. 3,000,000 accented
    // letters are 6,000,000 bytes but 3,000,000 characters in the QString, which is the length
    // compared; one more "a" makes 6,000,001 bytes and fails. The short last row shows that the
    // page still answers after a refusal.
    const Case cases[] = {
        {"throw", "a", 1, "", -1},
        {"number", "a", 1, "", -1},
        {"text", "a", 6'000'000, "", 6'000'000},
        {"text", "a", 6'000'000, "a", -1},
        {"text", "\u00e9", 3'000'000, "", 3'000'000},
        {"text", "\u00e9", 3'000'000, "a", -1},
        {"text", "a", 2, "", 2},
    };
    for (const Case& c : cases) {
        const QVariantMap arguments{{QStringLiteral("kind"), QString::fromUtf8(c.kind)},
                                    {QStringLiteral("letter"), QString::fromUtf8(c.letter)},
                                    {QStringLiteral("count"), c.count},
                                    {QStringLiteral("tail"), QString::fromUtf8(c.tail)}};
        if (c.length < 0) {
            EXPECT_TRUE(isUnsupported(failureOf(fake.renderer.render(arguments)))) << c.kind << ' ' << c.count;
        } else {
            EXPECT_EQ(runTask(fake.renderer.render(arguments), firstDrawing).size(), c.length) << c.kind;
        }
        EXPECT_FALSE(fake.renderer.isClosed()) << c.kind;
    }
}

// The values cross as data: a text that would end the code, were it spliced in, comes back as it went.
TEST(OfflineImageRenderer, ArgumentsReachTheDrawingAsValuesNeverAsCode)
{
    // The last value returned would be "number" had the text run as code and set the global.
    Fake fake(QStringLiteral("return JSON.stringify([text, flag, size, list, typeof globalThis.spliced]);"));
    // Holds the ends of several kinds of quoting at once: a double quote with a closing bracket, a
    // script end tag, an escaped single quote and the marks of a template literal, along with a
    // letter outside ASCII.
    const QString text = QStringLiteral("\"); globalThis.spliced = 1; (\"</script>\u00e9\\' ${1}`");
    const QVariantMap arguments{{QStringLiteral("text"), text},
                                {QStringLiteral("flag"), true},
                                {QStringLiteral("size"), 13.5},
                                {QStringLiteral("list"), QVariantList{1, 2.5}}};
    const QString answer = runTask(fake.renderer.render(arguments), firstDrawing);
    const QJsonArray values = QJsonDocument::fromJson(answer.toUtf8()).array();
    // Compared as JSON values and not as text, so the types must survive too: the flag as a
    // boolean, 13.5 as a number, the list as an array.
    EXPECT_EQ(values, (QJsonArray{text, true, 13.5, QJsonArray{1, 2.5}, QStringLiteral("undefined")})) << answer.toStdString();

    // Argument names become variable names in the script, and "a-b" is not a valid one. The
    // request is refused, but the renderer stays open.
    EXPECT_TRUE(isUnsupported(failureOf(fake.renderer.render({{QStringLiteral("a-b"), 1}}))));
    EXPECT_FALSE(fake.renderer.isClosed());
}

TEST(OfflineImageRenderer, ATimeLimitThatEndsAtOnceTimesOutAndClosesTheRenderer)
{
    Fake fake(QStringLiteral("return 'drawn';"), &alreadyOver);
    // The drawing would answer at once, so the error can only come from the limit.
    EXPECT_TRUE(timedOut(failureOf(fake.renderer.render({}))));
    EXPECT_TRUE(fake.renderer.isClosed());
    EXPECT_TRUE(isUnsupported(failureOf(fake.renderer.render({}))));
}

TEST(OfflineImageRenderer, CancellingTheAwaitingTaskFailsItAndClosesTheRenderer)
{
    // The token is cancelled either before the request is made or while the drawing hangs; both
    // must end the same way.
    for (const bool before : {false, true}) {
        Fake fake(QStringLiteral("await new Promise(() => {}); return 'never';"));
        CancelSource source;
        if (before)
            source.cancel();
        QCoro::Task<QString> running = fake.renderer.render({}, source.token());
        if (!before) {
            // Waits for the page so that this round cancels a running drawing and not the start of
            // the engine.
            ASSERT_TRUE(test::waitUntil([&] { return fake.renderer.isReady(); }, firstDrawing));
            source.cancel();
        }
        EXPECT_TRUE(is<Cancelled>(failureOf(std::move(running)))) << before;
        // Waited for and not simply checked, since the task may fail before the renderer reports
        // itself closed.
        ASSERT_TRUE(test::waitUntil([&] { return fake.renderer.isClosed(); })) << before;
        EXPECT_TRUE(isUnsupported(failureOf(fake.renderer.render({})))) << before;
    }
}

TEST(OfflineImageRenderer, TheDrawingCannotNavigateAway)
{
    // Navigation does not happen within the assignment, so the script gives it 200 ms before it
    // reports where the page is.
    Fake fake(QStringLiteral("location.href = 'https://example.com/';"
                             "await new Promise(r => setTimeout(r, 200));"
                             "return location.href;"));
    EXPECT_EQ(runTask(fake.renderer.render({}), firstDrawing), QStringLiteral("vellfiles-offline://fake/"));
    // The address the script tried to reach is not in the list either; the first load is the only
    // entry.
    EXPECT_EQ(fake.seen->size(), 1u);
    EXPECT_FALSE(fake.renderer.isClosed());
}

// The document's policy refuses these before any request leaves the page: the rules never see one.
TEST(OfflineImageRenderer, FetchRemotePicturesAndPageScriptsAreRefusedByThePolicy)
{
    // Tries four ways out: a fetch, a remote picture, an inline error handler on a broken picture
    // and a link holding script. The last two would leave a mark on the body, 1 or 2, so "none"
    // says neither ran. The wait before the answer gives a late handler time to leave its mark.
    Fake fake(QStringLiteral(
        "let fetched = 'refused';"
        "try { await fetch('https://example.com/x'); fetched = 'fetched'; } catch (e) {}"
        "const picture = await new Promise(r => { const i = new Image();"
        "  i.onload = () => r('loaded'); i.onerror = () => r('refused'); i.src = 'https://example.com/p.png'; });"
        "document.body.innerHTML = '<img src=\"data:,\" onerror=\"document.body.dataset.hit = 1\">'"
        "  + '<a href=\"javascript:document.body.dataset.hit = 2\">a</a>';"
        "document.querySelector('a').click();"
        "await new Promise(r => setTimeout(r, 200));"
        "return [fetched, picture, document.body.dataset.hit || 'none'].join(' ');"));
    EXPECT_EQ(runTask(fake.renderer.render({}), firstDrawing), QStringLiteral("refused refused none"));
    EXPECT_EQ(fake.seen->size(), 1u);
    EXPECT_EQ(fake.documentLoads(), 1);
}

TEST(OfflineContentRules, AnOfflineDocumentAdmitsOnlyItsOwnSchemeAndHost)
{
    const WebContentRules offline(QUrl(QStringLiteral("vellfiles-offline://math/")));
    const WebContentRules preview(QUrl(QStringLiteral("vellfiles-html://math/page.html")));
    // Scheme and host must both match: the second row differs from the offline document in host
    // alone, the third and fourth in scheme. A data URL has no host and is refused by both.
    const struct {
        const char* url;
        bool offline;
        bool preview;
    } cases[] = {
        {"vellfiles-offline://math/", true, false},
        {"vellfiles-offline://mermaid/", false, false},
        {"vellfiles-html://math/page.html", false, true},
        {"https://math/", false, false},
        {"data:text/html,x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offline.admits(QUrl(QString::fromUtf8(c.url))), c.offline) << c.url;
        EXPECT_EQ(preview.admits(QUrl(QString::fromUtf8(c.url))), c.preview) << c.url;
    }
}

// The buffer writes into bytes by reference and must be open before the picture is saved to it.
// One flat colour keeps even the large pictures small once encoded.
QByteArray encoded(QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString pngURL(QSize size)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(encoded(size, "PNG").toBase64());
}

// A picture whose Base64 text ends in padding, with the padding taken away.
QString unpaddedPNGURL()
{
    // Base64 ends in padding when the byte count is not a multiple of three, so widths are tried
    // until one gives such a file. Cutting at the first "=" takes away one or two signs alike.
    for (int width = 1;; ++width) {
        const QString url = pngURL(QSize(width, 1));
        if (url.endsWith(u'='))
            return url.left(url.indexOf(u'='));
    }
}

TEST(OfflineImageRendererDecoding, OnlyAStrictPNGDataURLWithinTheLimitsDecodes)
{
    // "unsupported" is a PreviewError of that kind; "reader" is a NativeReadError, where the text
    // of the URL is accepted but the picture in it is not.
    enum class Outcome { decoded, unsupported, reader };
    const QString small = pngURL(QSize(4, 3));
    QString broken = small;
    // The prefix is 22 characters long, so position 30 falls inside the Base64 text. The "URL
    // alphabet" row uses the same count: it replaces character 22, the first one of the Base64
    // text.
    broken.insert(30, u'\n');
    // 2001 x 2000 is 4,002,000 pixels and refused, while 4000 x 1000 is exactly 4,000,000 and
    // decodes. That one is then shrunk until its longer side is 2000, hence 2000 x 500; 1000 x
    // 1000 keeps its size.
    const struct {
        const char* name;
        QString url;
        Outcome outcome;
        QSize size;
    } cases[] = {
        {"small", small, Outcome::decoded, QSize(4, 3)},
        {"capital media type", QString(small).replace(QStringLiteral("image/png"), QStringLiteral("image/PNG")),
         Outcome::unsupported, {}},
        {"line break", broken, Outcome::unsupported, {}},
        {"JPEG", QStringLiteral("data:image/png;base64,") + QString::fromLatin1(encoded(QSize(4, 3), "JPEG").toBase64()),
         Outcome::unsupported, {}},
        {"no padding", unpaddedPNGURL(), Outcome::unsupported, {}},
        {"URL alphabet", QString(small).replace(22, 1, u'-'), Outcome::unsupported, {}},
        {"over the pixel limit", pngURL(QSize(2001, 2000)), Outcome::reader, {}},
        {"1000 x 1000", pngURL(QSize(1000, 1000)), Outcome::decoded, QSize(1000, 1000)},
        {"4000 x 1000", pngURL(QSize(4000, 1000)), Outcome::decoded, QSize(2000, 500)},
    };
    for (const auto& c : cases) {
        std::exception_ptr failure;
        QImage image;
        try {
            image = runTask(OfflineImageRenderer::decodePNG(c.url));
        } catch (...) {
            failure = std::current_exception();
        }
        switch (c.outcome) {
        case Outcome::decoded:
            EXPECT_FALSE(failure) << c.name;
            EXPECT_EQ(image.size(), c.size) << c.name;
            // Equal to the size in pixels, so the decoded picture carries a device pixel ratio of
            // 1.
            EXPECT_EQ(image.deviceIndependentSize(), QSizeF(c.size)) << c.name;
            break;
        case Outcome::unsupported: EXPECT_TRUE(isUnsupported(failure)) << c.name; break;
        case Outcome::reader: EXPECT_TRUE(is<NativeReadError>(failure)) << c.name; break;
        }
    }
}

// A picture followed by filler, which the reader ignores, so only the length of the text decides.
QString paddedPNGURL(qsizetype urlLength)
{
    QByteArray bytes = encoded(QSize(4, 3), "PNG");
    const qsizetype prefix = qsizetype(std::strlen("data:image/png;base64,"));
    // Base64 turns three bytes into four characters. For a URL of 5,999,998, less the prefix of
    // 22, that is 5,999,976 characters or 4,499,982 bytes, and the filler makes up what the
    // picture lacks. The length without the prefix must be a multiple of four, or the URL comes
    // out shorter than asked.
    bytes.append(QByteArray((urlLength - prefix) / 4 * 3 - bytes.size(), '\0'));
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

TEST(OfflineImageRendererDecoding, TheTextIsBoundedAndCancellationIsHeard)
{
    // 6,000,000 itself cannot be reached, as 5,999,978 is not a multiple of four. These are the
    // nearest lengths on either side of it.
    const QString within = paddedPNGURL(5'999'998);
    const QString over = paddedPNGURL(6'000'002);
    ASSERT_EQ(within.size(), 5'999'998);
    ASSERT_EQ(over.size(), 6'000'002);
    EXPECT_EQ(runTask(OfflineImageRenderer::decodePNG(within)).size(), QSize(4, 3));
    EXPECT_TRUE(isUnsupported(failureOf(OfflineImageRenderer::decodePNG(over))));
    CancelSource source;
    source.cancel();
    // The picture is a valid one, so the cancelled token alone can make this fail.
    EXPECT_TRUE(is<Cancelled>(failureOf(OfflineImageRenderer::decodePNG(pngURL(QSize(4, 3)), source.token()))));
}

} // namespace
} // namespace vf
