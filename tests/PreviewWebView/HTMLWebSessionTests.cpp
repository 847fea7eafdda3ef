/*
 * Drives the session with fake jobs in place of the engine, so admission, byte accounting,
 * streaming and shutdown are checked without loading a page. A fake job logs the calls it receives
 * as strings such as "data 16" or "finish", and comparing the whole log fixes both the content and
 * the order of the answers. Readers and producers are coroutines, so a test starts a request, lets
 * the event loop run until the job has ended or no task is pending, and then reads the log. A
 * gate, a paced job or a job that throws holds or breaks a request at a chosen point. Error
 * mapping, web links and navigation are static functions and are checked as plain tables.
 */
#include "Platform/Error.h"
#include "PreviewWebView/HTMLWebSession.h"
#include "PreviewWebView/WebEngineResourceJob.h"
#include "TestSupport/RunTask.h"
#include "WebSessionFakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace vf {
namespace {

using test::FakeWebJob;
using test::Gate;
using Calls = std::vector<std::string>;
using Code = WebRequestError::Code;

// The navigation table below spells out this host again to form addresses of the same origin, so
// the two must be changed together.
const QUrl document(QStringLiteral("vellfiles-html://0b7e6e0c-5a4b-4d8e-9a51-0e7f1c2d3a4b/page.html"));

// A session whose reader serves `size` bytes per request (or the next size of `sizes`).
struct Served {
    int reads = 0;
    // The sizes are used in turn and start over after the last one; an empty list means 16 bytes
    // for each request.
    std::vector<qsizetype> sizes;
    // Handed to the reader's body at the time of each read, so it must be set before the request
    // starts and must outlive the session.
    Gate* gate = nullptr;
    std::unique_ptr<HTMLWebSession> session;
    int failures = 0;

    // The reader and the failure callback capture this, so a Served object must not be moved or
    // copied after construction.
    explicit Served(std::vector<qsizetype> sizes = {}, HTMLWebSession::Limits limits = {})
        : sizes(std::move(sizes))
    {
        auto read = [this](QUrl, CancelToken) {
            // this-> is needed because the constructor's parameter of the same name, already moved
            // from, hides the member. The empty case is taken first, since a remainder by zero
            // would be undefined. With three sizes, the fourth read (reads is 3) gets the first
            // size again.
            const qsizetype size = this->sizes.empty() ? 16 : this->sizes.at(size_t(reads) % this->sizes.size());
            ++reads;
            return test::serveBytes(size, gate);
        };
        session = std::make_unique<HTMLWebSession>(document, WebPreviewContent::buffered(read), limits,
                                                   [](const QUrl&) {});
        session->onFailure = [this] { ++failures; };
    }
    // Starts a request and waits for its end.
    Calls request(const QByteArray& method = "GET", const QUrl& url = document)
    {
        // The job lives on this stack frame, so the function waits for its end before returning. A
        // refusal ends a job too, with a "fail" entry.
        FakeWebJob job;
        session->start(&job, url, method);
        EXPECT_TRUE(test::waitUntil([&] { return job.ended(); })) << method.constData();
        return job.calls;
    }
};

TEST(HTMLWebSession, OnlyGetsUseTheRequestAllowanceAndThe33rdIsRefused)
{
    Served served;
    struct Case {
        QByteArray method;
        QUrl url;
    };
    // Methods are compared exactly: lower-case "get" and an empty method are turned away like
    // POST. These five requests come first on purpose, because the 32 that follow succeed only if
    // none of the five was counted.
    for (const Case& c : {Case{"POST", document}, Case{"HEAD", document}, Case{"get", document},
                          Case{QByteArray(), document}, Case{"GET", QUrl()}})
        EXPECT_EQ(served.request(c.method, c.url), Calls{"fail cancelled"}) << c.method.constData();
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(served.request(), (Calls{"response text/html; charset=utf-8", "data 16", "finish"})) << i;
    // Two more requests show that the refusal lasts and is not a single skipped turn.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(served.request(), Calls{"fail resourceUnavailable"});
    // The refused requests never reached the reader; the count stands at the 32 that were served.
    EXPECT_EQ(served.reads, 32);
    EXPECT_EQ(served.failures, 0);
}

TEST(HTMLWebSession, TheByteAllowanceIsChargedFromAnnouncedLengths)
{
    EXPECT_EQ(HTMLWebSession::Limits().bytes, 9'961'472);
    // The refused 4,000,000 is not charged, so the 3,000,000 after it still fits.
    Served served({6'000'000, 4'000'000, 3'000'000, 0, 961'472, 1});
    const Calls served6 = served.request();
    // Must be an assertion that stops the test, as the next line reads the second entry.
    ASSERT_EQ(served6.size(), 3u);
    EXPECT_EQ(served6.at(1), "data 6000000");
    // The log holds no response entry, so the length is checked before anything is told to the
    // engine.
    EXPECT_EQ(served.request(), Calls{"fail dataLengthExceedsMaximum"});
    EXPECT_EQ(served.request().at(1), "data 3000000");
    // An empty body is one empty chunk and a normal end.
    EXPECT_EQ(served.request(), (Calls{"response text/html; charset=utf-8", "data 0", "finish"}));
    EXPECT_EQ(served.request().at(1), "data 961472");
    EXPECT_EQ(served.request(), Calls{"fail dataLengthExceedsMaximum"});
    EXPECT_EQ(served.failures, 0);
}

// Each answer is stored once its send has resumed, so the length of the list also tells how far
// the producer has come.
QCoro::Task<void> produceChunks(std::vector<qsizetype> chunks, WebPreviewStream::Send send,
                                std::shared_ptr<std::vector<bool>> answers)
{
    // Goes on after a refusal, to see that every later send is refused too.
    for (qsizetype size : chunks)
        answers->push_back(co_await send(QByteArray(size, 's')));
}

// The announced length and the chunks are independent, so a case can promise too much, too little
// or an impossible length.
QCoro::Task<WebPreviewStream> openStream(qint64 announced, std::vector<qsizetype> chunks,
                                         std::shared_ptr<std::vector<bool>> answers)
{
    WebPreviewStream stream;
    stream.mime = QStringLiteral("application/pdf");
    stream.byteCount = announced;
    stream.produce = [chunks, answers](WebPreviewStream::Send send, CancelToken) {
        return produceChunks(chunks, std::move(send), answers);
    };
    co_return stream;
}

TEST(HTMLWebSession, AStreamMustDeliverExactlyWhatItAnnounced)
{
    struct Case {
        qint64 announced;
        std::vector<qsizetype> chunks;
        Calls calls;
        std::vector<bool> answers;
    };
    // In the first case 8 of 10 bytes pass, 4 more would make 12 and fail the job, and the last
    // byte is refused although it would have fitted. The second ends 2 bytes short. In the last
    // two, a negative length and one byte above the limit of 9,961,472 are refused before the
    // response, so the producer never sends and the answers stay empty.
    const Case cases[] = {
        {10, {8, 4, 1}, {"response application/pdf", "data 8", "fail dataLengthExceedsMaximum"}, {true, false, false}},
        {10, {8}, {"response application/pdf", "data 8", "fail cannotDecodeContentData"}, {true}},
        {10, {4, 6}, {"response application/pdf", "data 4", "data 6", "finish"}, {true, true}},
        {-1, {1}, {"fail dataLengthExceedsMaximum"}, {}},
        {9'961'473, {1}, {"fail dataLengthExceedsMaximum"}, {}},
    };
    for (const Case& c : cases) {
        auto answers = std::make_shared<std::vector<bool>>();
        auto read = [&c, answers](QUrl, CancelToken) { return openStream(c.announced, c.chunks, answers); };
        HTMLWebSession session(document, WebPreviewContent::streamed(read), [](const QUrl&) {});
        FakeWebJob job;
        session.start(&job, document, "GET");
        // The job can end before the producer does: in the first case it fails at the second send
        // while the third is still to be answered. Both are therefore waited for.
        ASSERT_TRUE(test::waitUntil([&] { return job.ended() && answers->size() == c.answers.size(); }));
        EXPECT_EQ(job.calls, c.calls) << c.announced;
        EXPECT_EQ(*answers, c.answers) << c.announced;
        EXPECT_EQ(session.pendingTasks(), 0);
    }
}

TEST(HTMLWebSession, AStreamWaitsUntilTheEngineReadItsLastChunk)
{
    auto answers = std::make_shared<std::vector<bool>>();
    auto read = [answers](QUrl, CancelToken) { return openStream(9, {3, 3, 3}, answers); };
    HTMLWebSession session(document, WebPreviewContent::streamed(read), [](const QUrl&) {});
    FakeWebJob job;
    // A paced job counts a chunk as read only when the test calls read(), which stands in for an
    // engine that takes its time.
    job.paced = true;
    session.start(&job, document, "GET");
    // The first chunk goes at once; each later one only once the engine has read the one before.
    for (size_t handed = 2; handed <= 3; ++handed) {
        ASSERT_TRUE(test::waitUntil([&] { return job.calls.size() == handed; }));
        // Gives a chunk sent too early the chance to show up before the count is checked again.
        ASSERT_TRUE(test::drainQueued(3));
        EXPECT_EQ(job.calls.size(), handed);
        job.read();
    }
    ASSERT_TRUE(test::waitUntil([&] { return job.ended(); }));
    EXPECT_EQ(job.calls, (Calls{"response application/pdf", "data 3", "data 3", "data 3", "finish"}));
    EXPECT_EQ(*answers, (std::vector<bool>{true, true, true}));
}

TEST(HTMLWebSession, StoppedAndClosedRequestsHearNothingMore)
{
    struct Case {
        const char* name;
        // Takes the owning pointer by reference so that a case can destroy the job itself.
        std::function<void(HTMLWebSession&, std::unique_ptr<FakeWebJob>&)> end;
    };
    const Case cases[] = {
        {"stopped", [](HTMLWebSession& s, std::unique_ptr<FakeWebJob>& job) { s.stop(job.get()); }},
        {"job destroyed", [](HTMLWebSession&, std::unique_ptr<FakeWebJob>& job) { job.reset(); }},
        {"closed twice", [](HTMLWebSession& s, std::unique_ptr<FakeWebJob>&) { s.close(), s.close(); }},
    };
    for (const Case& c : cases) {
        // Declared before the session's owner, so the gate is destroyed after the session that
        // reads through it.
        Gate gate;
        Served served;
        served.gate = &gate;
        int commits = 0;
        served.session->onCommit = [&] { ++commits; };
        auto job = std::make_unique<FakeWebJob>();
        served.session->start(job.get(), document, "GET");
        // Starting the same job again must change nothing: one task is pending here, and one read
        // is counted at the end.
        served.session->start(job.get(), document, "GET");
        ASSERT_EQ(served.session->pendingTasks(), 1) << c.name;
        c.end(*served.session, job);
        // No event loop runs in between, so the task has to be gone by the time the ending call
        // returns.
        EXPECT_EQ(served.session->pendingTasks(), 0) << c.name;
        // The body is released only after the request has ended, which is when a late answer could
        // still reach the job or count as a failure.
        gate.open();
        ASSERT_TRUE(test::drainQueued(3));
        // In the destroyed case the pointer is null and there is no log left to look at.
        if (job) {
            EXPECT_TRUE(job->calls.empty()) << c.name;
        }
        EXPECT_EQ(served.reads, 1) << c.name;
        // Neither counter ever goes down, so their sum is zero only if both are.
        EXPECT_EQ(served.failures + commits, 0) << c.name;
    }
}

// Sends single bytes until one is refused. The list is tested for emptiness first because back()
// on an empty vector is undefined.
QCoro::Task<void> produceUntilRefused(WebPreviewStream::Send send, std::shared_ptr<std::vector<bool>> answers)
{
    while (answers->empty() || answers->back())
        answers->push_back(co_await send(QByteArray(1, 's')));
}

// Wraps a finished stream in a task, so the reader lambda can build it as an ordinary function.
QCoro::Task<WebPreviewStream> readyStream(WebPreviewStream stream)
{
    co_return stream;
}

TEST(HTMLWebSession, ClosingDuringAStreamRefusesTheNextSend)
{
    auto answers = std::make_shared<std::vector<bool>>();
    auto read = [answers](QUrl, CancelToken) {
        WebPreviewStream stream;
        stream.mime = QStringLiteral("text/plain");
        // Far more than the test ever sends, so the stream is still in the middle when the session
        // closes.
        stream.byteCount = 1'000;
        stream.produce = [answers](WebPreviewStream::Send send, CancelToken) {
            return produceUntilRefused(std::move(send), answers);
        };
        return readyStream(std::move(stream));
    };
    HTMLWebSession session(document, WebPreviewContent::streamed(read), [](const QUrl&) {});
    int failures = 0;
    session.onFailure = [&] { ++failures; };
    FakeWebJob job;
    job.paced = true;
    session.start(&job, document, "GET");
    // One answer means the first byte was taken. The job is paced and nothing reads it, so the
    // second send is now waiting.
    ASSERT_TRUE(test::waitUntil([&] { return answers->size() == 1; }));
    session.close();
    // Closing has to wake the waiting send with a refusal; if it were left suspended, the producer
    // would never end.
    ASSERT_TRUE(test::waitUntil([&] { return answers->size() == 2; }));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(*answers, (std::vector<bool>{true, false}));
    // After closing, the job receives neither a finish nor a failure.
    EXPECT_EQ(job.calls, (Calls{"response text/plain", "data 1"}));
    EXPECT_EQ(failures, 0);
    FakeWebJob late;
    session.start(&late, document, "GET");
    // Checked without running the event loop: a closed session turns a new job away within start()
    // itself.
    EXPECT_EQ(late.calls, Calls{"fail cancelled"});
}

TEST(HTMLWebSession, OnlyABrokenJobFailsThePage)
{
    struct Case {
        const char* name;
        // Null means the read succeeds with 16 bytes.
        std::exception_ptr readError;
        // Names the kind of call on which the fake job throws; empty means it does not.
        std::string throwIn;
        Calls calls;
        int failures;
    };
    // The first three cases end the request with an error but leave the page alone, as a missing
    // picture should. In the last three the job itself throws, which counts as one page failure.
    // The throwing call is still logged, and nothing follows it: after a throw on data the job
    // gets neither "finish" nor "fail".
    const Case cases[] = {
        {"read error", std::make_exception_ptr(WebRequestError(Code::noPermissionsToReadFile)), "",
         {"fail noPermissionsToReadFile"}, 0},
        {"cancelled read", std::make_exception_ptr(Cancelled()), "", {"fail cancelled"}, 0},
        {"posix error", std::make_exception_ptr(PosixError(ESTALE)), "",
         {"fail " + PosixError(ESTALE).message().toStdString()}, 0},
        {"engine throws on data", nullptr, "data", {"response text/html; charset=utf-8", "data 16"}, 1},
        {"engine throws on finish", nullptr, "finish", {"response text/html; charset=utf-8", "data 16", "finish"}, 1},
        {"engine throws on failure", std::make_exception_ptr(Cancelled()), "fail", {"fail cancelled"}, 1},
    };
    for (const Case& c : cases) {
        auto read = [&c](QUrl, CancelToken) {
            return c.readError ? test::throwWith(c.readError) : test::serveBytes(16, nullptr);
        };
        HTMLWebSession session(document, WebPreviewContent::buffered(read), [](const QUrl&) {});
        int failures = 0;
        session.onFailure = [&] { ++failures; };
        FakeWebJob job;
        job.throwIn = c.throwIn;
        session.start(&job, document, "GET");
        // Waits for the session's task and not for the job's end, because a job that threw on data
        // never receives a closing call.
        ASSERT_TRUE(test::waitUntil([&] { return session.pendingTasks() == 0; })) << c.name;
        ASSERT_TRUE(test::drainQueued());
        EXPECT_EQ(job.calls, c.calls) << c.name;
        EXPECT_EQ(failures, c.failures) << c.name;
    }
}

TEST(HTMLWebSession, RequestErrorsReachTheEngineAsItsErrors)
{
    struct Case {
        Code code;
        QWebEngineUrlRequestJob::Error error;
    };
    // The mapping works on the error's name, the same text a job logs after "fail". Refusals by
    // allowance or permission become denials, a cancelled request becomes an abort, and the other
    // codes become a general failure.
    for (const Case& c : {Case{Code::cancelled, QWebEngineUrlRequestJob::RequestAborted},
                          Case{Code::resourceUnavailable, QWebEngineUrlRequestJob::RequestDenied},
                          Case{Code::noPermissionsToReadFile, QWebEngineUrlRequestJob::RequestDenied},
                          Case{Code::dataLengthExceedsMaximum, QWebEngineUrlRequestJob::RequestFailed},
                          Case{Code::badServerResponse, QWebEngineUrlRequestJob::RequestFailed},
                          Case{Code::cannotDecodeContentData, QWebEngineUrlRequestJob::RequestFailed}})
        EXPECT_EQ(WebEngineResourceJob::jobError(WebRequestError::name(c.code)), c.error)
            << WebRequestError::name(c.code).toStdString();
    // Text that is no known error name, such as a system message, falls back to the general
    // failure.
    EXPECT_EQ(WebEngineResourceJob::jobError(QStringLiteral("No such file")), QWebEngineUrlRequestJob::RequestFailed);
}

TEST(HTMLWebSession, WebLinksAreHttpWithAHostAndNoCredentials)
{
    struct Case {
        const char* url;
        bool web;
    };
    for (const Case& c : {Case{"https://example.org/", true}, Case{"HTTP://example.org/a?b#c", true},
                          Case{"http://user@example.org/", false}, Case{"https://:secret@example.org/", false},
                          Case{"http:///path", false}, Case{"mailto:someone@example.org", false},
                          Case{"file:///etc/passwd", false}, Case{"ftp://example.org/", false},
                          Case{"vellfiles-html://0b7e/page.html", false}, Case{"example.org", false}})
        EXPECT_EQ(HTMLWebSession::isWebLink(QUrl(QString::fromLatin1(c.url))), c.web) << c.url;
}

TEST(HTMLWebSession, OnlyTheFirstPlainLoadOfTheDocumentAndItsAnchorsNavigate)
{
    using N = HTMLWebSession::Navigation;
    const QString doc = document.toString();
    struct Case {
        QString url;
        QString method;
        // The values in the tables follow this order, so "true, false, true" reads as main frame,
        // no link click, first load.
        bool mainFrame, link, initial;
        N expected;
    };
    const QString get = QStringLiteral("GET");
    // Resolving against the document replaces only the last part of the path, so this stays within
    // the same origin.
    const QString sibling = document.resolved(QUrl(QStringLiteral("chapter2.xhtml"))).toString();
    // A click separates most outcomes. The document's address is accepted as a first load but
    // refused as a clicked link, while "#part" is the reverse. A link to the web is handed over
    // even from a frame, but a member link only from the main frame.
    const Case cases[] = {
        {doc, get, true, false, true, N::document},
        {doc, get, true, false, false, N::refuse},                 // a reload
        {doc, QStringLiteral("POST"), true, false, true, N::refuse},
        {doc, QString(), true, false, true, N::refuse},             // no method
        {QString(), get, true, true, true, N::refuse},              // no URL
        {doc + "#part", get, true, true, false, N::anchor},
        {doc + "#part", get, true, false, true, N::refuse},         // not a link
        {doc, get, true, true, false, N::refuse},                   // a link to the document itself
        // Another address of the document's own origin: a member link, followed only where the
        // document has a handler for it; never without a click, nor from a frame.
        {QStringLiteral("vellfiles-html://0b7e6e0c-5a4b-4d8e-9a51-0e7f1c2d3a4b/other.html"), get, true, true, false,
         N::member},
        {QStringLiteral("vellfiles-html://00000000-5a4b-4d8e-9a51-0e7f1c2d3a4b/page.html"), get, true, true, false,
         N::refuse},                                                // another origin's
        {QStringLiteral("vellfiles-html://0b7e6e0c-5a4b-4d8e-9a51-0e7f1c2d3a4b:8080/other.html"), get, true, true,
         false, N::refuse},
        {sibling + "#note", get, true, true, true, N::member},
        {sibling, get, true, false, true, N::refuse},
        {sibling, get, false, true, false, N::refuse},
        {sibling, QStringLiteral("POST"), true, true, false, N::refuse},
        // A document opened at a fragment: that address is its first load, its other fragments
        // are anchors.
        {doc + "#part", get, true, false, true, N::refuse},
        {QStringLiteral("https://example.org/"), get, true, true, false, N::external},
        {QStringLiteral("https://example.org/"), get, false, true, false, N::external}, // a user's click in a frame
        {QStringLiteral("https://example.org/"), get, true, false, false, N::refuse},   // a redirect
        {QStringLiteral("mailto:a@example.org"), get, true, true, false, N::refuse},
        {doc, get, false, false, true, N::refuse},                  // a frame
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLWebSession::navigation(QUrl(c.url), document, c.method, c.mainFrame, c.link, c.initial),
                  c.expected)
            << c.url.toStdString() << " link " << c.link << " initial " << c.initial;

    // The same function with a document address that has a fragment: the first load must now match
    // it in full, so the bare address is refused. Clicked fragments count as anchors, the
    // document's own included.
    const QUrl atPart(doc + "#part");
    const Case atFragment[] = {
        {doc + "#part", get, true, false, true, N::document},
        {doc + "#part", get, true, false, false, N::refuse},        // a reload
        {doc, get, true, false, true, N::refuse},                   // another address than the one to open
        {doc + "#other", get, true, true, false, N::anchor},
        {doc + "#part", get, true, true, false, N::anchor},
    };
    for (const Case& c : atFragment)
        EXPECT_EQ(HTMLWebSession::navigation(QUrl(c.url), atPart, c.method, c.mainFrame, c.link, c.initial), c.expected)
            << c.url.toStdString() << " link " << c.link << " initial " << c.initial;
}

} // namespace
} // namespace vf
