/*
 * Answers the engine's requests to the private scheme from one content source, within a fixed
 * budget of requests and bytes. An admitted request is entered in a map shared by the whole
 * session and gets a coroutine that reads the content, announces type and length, then hands over
 * the bytes at once or chunk by chunk. A request ends by leaving that map, whether it finished,
 * failed, was stopped or the session closed. Code that resumes after a wait, or after calling into
 * the engine, therefore looks the request up again before touching the session or the job.
 */
#include "PreviewWebView/HTMLWebSession.h"

#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"
#include "Previews/WQWebResourceTask.h"
#include "PreviewWebView/WebEngineResourceJob.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

#include <coroutine>
#include <exception>
#include <vector>

namespace vf {

// Shared by the map and the request's coroutine, so it outlives its map entry while that coroutine
// is still unwinding.
struct HTMLWebSession::WebResourceRequest {
    explicit WebResourceRequest(WebResourceJob* job)
        : native(job)
        , job(job)
    {
    }
    WQWebResourceTask native;
    // Held apart from `native` only to see whether the engine has read what it was given.
    QPointer<WebResourceJob> job;
    // Set while the request is reading or delivering, and emptied on every way out of the map.
    std::optional<CancelSource> work;
    // Bytes of the announced length not yet handed over; it must be exactly 0 when the request
    // finishes.
    qint64 remainingBytes = 0;
    // Sends waiting for the engine to read the chunk before theirs.
    std::vector<std::coroutine_handle<>> waiters;

    bool drained() const
    {
        // A job that is already gone, or one that is not paced, counts as drained, so nobody waits
        // for a signal that cannot come.
        auto* paced = qobject_cast<PacedWebResourceJob*>(job.data());
        return !paced || paced->isDrained();
    }
    // Resumed from the event loop, never inside the session's own bookkeeping.
    void wake()
    {
        // The list is emptied first: a waiter that has to wait again joins a fresh list instead of
        // being resumed twice.
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            onMain([waiter] { waiter.resume(); });
    }
    void cancelWork()
    {
        if (work)
            work->cancel();
        work.reset();
    }
};

namespace {

// Parks the awaiting coroutine in the request's list until wake() takes it out. Whoever removes a
// request from the map must call wake(), or a parked send would never end.
struct Wake {
    std::vector<std::coroutine_handle<>>* waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { waiters->push_back(handle); }
    void await_resume() const noexcept {}
};

// What the engine is told of a thrown error: its name when it is one of ours.
QString reasonFor(const std::exception_ptr& error)
{
    try {
        // The pointer must not be null; rethrowing is the only way to learn the type it holds.
        std::rethrow_exception(error);
    } catch (const WebRequestError& e) {
        return WebRequestError::name(e.code);
    } catch (const Cancelled&) {
        return WebRequestError::name(WebRequestError::Code::cancelled);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A Content-Type the engine can be handed.
bool isHeaderValue(const QString& mime)
{
    if (mime.isEmpty())
        return false;
    // Control characters, line breaks included, are turned away: "text/html" passes, "text/html"
    // followed by a newline does not.
    for (QChar c : mime)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

void call(const std::function<void()>& callback)
{
    // Runs a copy, because the callback may close the session, which clears the very member it was
    // called through.
    if (callback) {
        const std::function<void()> keep = callback;
        keep();
    }
}

} // namespace

QString WebRequestError::name(Code code)
{
    switch (code) {
    case Code::cancelled: return QStringLiteral("cancelled");
    case Code::resourceUnavailable: return QStringLiteral("resourceUnavailable");
    case Code::noPermissionsToReadFile: return QStringLiteral("noPermissionsToReadFile");
    case Code::dataLengthExceedsMaximum: return QStringLiteral("dataLengthExceedsMaximum");
    case Code::badServerResponse: return QStringLiteral("badServerResponse");
    case Code::cannotDecodeContentData: return QStringLiteral("cannotDecodeContentData");
    }
    return {};
}

QString WebRequestError::message() const
{
    return name(code);
}

HTMLWebSession::HTMLWebSession(QUrl url, WebPreviewContent content, Limits limits, OpenLink openLink, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_documentURL(std::move(url))
    , m_content(std::move(content))
    , m_openLink(std::move(openLink))
    , m_remainingRequests(limits.requests)
    , m_remainingBytes(limits.bytes)
    , m_pdfViewer(limits.pdfViewer)
    , m_modelViewer(limits.modelViewer)
{
}

HTMLWebSession::~HTMLWebSession()
{
    close();
    // A profile deleted under a live page can crash the engine.
    for (const QPointer<QWebEnginePage>& page : std::as_const(m_pages))
        delete page.data();
    // Still null if no page was ever made. Deleting it here, ahead of QObject's own child cleanup,
    // fixes the order: pages first, then the profile.
    delete m_profile;
}

void HTMLWebSession::requestStarted(QWebEngineUrlRequestJob* job)
{
    auto* adapter = new WebEngineResourceJob(job);
    start(adapter, job->requestUrl(), job->requestMethod());
}

void HTMLWebSession::start(WebResourceJob* job, const QUrl& url, const QByteArray& method)
{
    assertMainThread();
    if (!job || m_requests.contains(job))
        return;
    auto request = std::make_shared<WebResourceRequest>(job);
    // Requests refused here never enter the map and cost nothing from the budget.
    if (m_closed || !m_content || url.isEmpty() || method != "GET")
        return refuse(*request, WebRequestError::Code::cancelled);
    // With the default limit of 32, the 33rd admitted request would find 0 left and is refused;
    // finished requests give nothing back.
    if (m_remainingRequests < 1)
        return refuse(*request, WebRequestError::Code::resourceUnavailable);
    --m_remainingRequests;
    // Registered before the task is spawned, since the task treats a request missing from the map
    // as ended.
    m_requests.emplace(job, request);
    // The engine drops a job it no longer wants; that is its stop.
    connect(job, &QObject::destroyed, this, [this, job] { stop(job); });
    if (auto* paced = qobject_cast<PacedWebResourceJob*>(job)) {
        connect(paced, &PacedWebResourceJob::drained, this, [this, job] {
            if (auto found = m_requests.find(job); found != m_requests.end())
                found->second->wake();
        });
    }
    // Must precede work(), which takes its token from here.
    request->work.emplace();
    spawn(work(QPointer<HTMLWebSession>(this), job, request, url), "HTMLWebSession.request");
}

void HTMLWebSession::refuse(WebResourceRequest& request, WebRequestError::Code code)
{
    request.native.fail(WebRequestError::name(code));
    // A refusal alone does not fail the page; that takes a failure recorded by the task itself.
    if (!m_closed && request.native.failure())
        call(onFailure);
}

void HTMLWebSession::stop(WebResourceJob* job)
{
    // The job may be in the middle of its destruction, so its address serves only as a key. A
    // request that has already ended is no longer found, which makes a late stop harmless.
    auto found = m_requests.find(job);
    if (found == m_requests.end())
        return;
    // Moved out to keep the request alive past the erase; once erased, anything that cancelling
    // sets off sees it as ended.
    RequestPointer request = std::move(found->second);
    m_requests.erase(found);
    request->native.stop();
    request->cancelWork();
    request->wake();
}

void HTMLWebSession::close()
{
    assertMainThread();
    if (m_closed)
        return;
    m_closed = true;
    // The flag is set and the map emptied before the loop, so a stop() arriving from inside it
    // finds nothing and cannot disturb the iteration.
    auto requests = std::exchange(m_requests, {});
    for (auto& [key, request] : requests) {
        request->native.stop();
        request->cancelWork();
        request->wake();
    }
    onFailure = nullptr;
    onCommit = nullptr;
    onMemberLink = nullptr;
    m_content.reset();
}

int HTMLWebSession::pendingTasks() const
{
    int count = 0;
    for (const auto& [key, request] : m_requests)
        count += request->work ? 1 : 0;
    return count;
}

bool HTMLWebSession::isLive(Key key, const WebResourceRequest* request) const
{
    if (m_closed)
        return false;
    // The address alone is not enough: a new job may be allocated where a destroyed one was, so
    // the request itself must match too.
    auto found = m_requests.find(key);
    return found != m_requests.end() && found->second.get() == request;
}

void HTMLWebSession::failRequest(Key key, const RequestPointer& request, const QString& reason)
{
    if (!isLive(key, request.get()))
        return;
    // `request` must not refer to the map's own entry, which dies here; callers pass their own
    // pointer. The same holds for retire() and finish().
    m_requests.erase(key);
    request->work.reset();
    request->wake();
    request->native.fail(reason);
    if (!m_closed && request->native.failure())
        call(onFailure);
}

void HTMLWebSession::retire(Key key, const RequestPointer& request)
{
    if (!isLive(key, request.get()))
        return;
    // For a job that would not take a response or a chunk. Its failure is read before stop(), so
    // the answer reflects the delivery and not the stopping.
    const bool failed = request->native.failure().has_value();
    m_requests.erase(key);
    request->native.stop();
    request->cancelWork();
    request->wake();
    if (failed)
        call(onFailure);
}

void HTMLWebSession::finish(Key key, const RequestPointer& request)
{
    // Does not check liveness itself; callers do so just before.
    m_requests.erase(key);
    request->work.reset();
    request->wake();
    if (!request->native.finish() && request->native.failure())
        call(onFailure);
}

bool HTMLWebSession::receive(Key key, const RequestPointer& request, const QByteArray& chunk)
{
    if (!isLive(key, request.get()))
        return false;
    // With 10 bytes announced and 6 delivered, 4 remain, so a chunk of 5 fails the request and
    // none of it reaches the engine.
    if (chunk.size() > request->remainingBytes) {
        failRequest(key, request, WebRequestError::name(WebRequestError::Code::dataLengthExceedsMaximum));
        return false;
    }
    request->remainingBytes -= chunk.size();
    // Taking the chunk may end the request from within, hence the second look. True means that
    // more may be sent.
    if (request->native.receiveData(chunk))
        return isLive(key, request.get());
    retire(key, request);
    return false;
}

bool HTMLWebSession::respond(Key key, const RequestPointer& request, const QString& mime, qint64 length)
{
    // Measured against what the whole session has left: from 100 bytes, a length of 60 leaves 40,
    // and a second 60 throws. The throws here end up in work(), which turns them into a failed
    // request; false means the request was already retired.
    if (length < 0 || length > m_remainingBytes)
        throw WebRequestError(WebRequestError::Code::dataLengthExceedsMaximum);
    // The charge stands whatever becomes of the request.
    m_remainingBytes -= length;
    request->remainingBytes = length;
    // The engine takes no other header from a scheme handler: the policy rides in the page's head,
    // the length is checked here, and the profile keeps no cache.
    if (!isHeaderValue(mime))
        throw WebRequestError(WebRequestError::Code::badServerResponse);
    if (request->native.receiveResponse(mime.toUtf8()))
        return true;
    retire(key, request);
    return false;
}

void HTMLWebSession::deliverWhole(Key key, const RequestPointer& request, const HTMLPreviewResource& resource)
{
    if (!respond(key, request, resource.mime, resource.data.size()))
        return;
    if (receive(key, request, resource.data) && isLive(key, request.get())) {
        if (request->remainingBytes != 0)
            throw WebRequestError(WebRequestError::Code::cannotDecodeContentData);
        finish(key, request);
    }
}

QCoro::Task<void> HTMLWebSession::work(QPointer<HTMLWebSession> session, Key key, RequestPointer request, QUrl url)
{
    // Taken before the first suspension, because stopping the request empties `work`.
    const CancelToken token = request->work->token();
    if (token.isCancelled()) {
        session->failRequest(key, request, WebRequestError::name(WebRequestError::Code::cancelled));
        co_return;
    }
    // A copy: close() drops the content while this read may still run.
    const WebPreviewContent content = *session->m_content;
    std::optional<WebPreviewContent::Resource> resource;
    std::exception_ptr error;
    try {
        if (const auto* read = std::get_if<WebPreviewContent::Read>(&content.reader)) {
            QCoro::Task<HTMLPreviewResource> reading = (*read)(url, token);
            resource.emplace(co_await reading);
        } else {
            QCoro::Task<WebPreviewStream> reading = std::get<WebPreviewContent::StreamRead>(content.reader)(url, token);
            resource.emplace(co_await reading);
        }
    } catch (...) {
        // Kept for later, so that errors of reading and of delivery are reported in one place.
        error = std::current_exception();
    }
    // The session may have been destroyed during the read, so it is tested first. Whoever ended
    // the request has already dealt with the job, and nothing is reported.
    if (!session || token.isCancelled() || !session->isLive(key, request.get()))
        co_return;
    if (!error) {
        try {
            if (const auto* whole = std::get_if<HTMLPreviewResource>(&*resource))
                session->deliverWhole(key, request, *whole);
            else {
                QCoro::Task<void> delivered =
                    deliverStream(session, key, request, std::get<WebPreviewStream>(std::move(*resource)));
                co_await delivered;
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    // Has no effect if the request ended in the meantime, as failRequest() checks that itself.
    if (error && session)
        session->failRequest(key, request, reasonFor(error));
}

QCoro::Task<void> HTMLWebSession::deliverStream(QPointer<HTMLWebSession> session, Key key, RequestPointer request,
                                                WebPreviewStream stream)
{
    if (!session->respond(key, request, stream.mime, stream.byteCount))
        co_return;
    // Weak, so a producer that holds on to the sender does not keep the request alive.
    std::weak_ptr<WebResourceRequest> weak = request;
    WebPreviewStream::Send sender = [session, key, weak](QByteArray chunk) {
        return send(session, key, weak, std::move(chunk));
    };
    // The engine may have stopped the request while taking the response, leaving no source to ask.
    const CancelToken token = request->work ? request->work->token() : CancelToken();
    QCoro::Task<void> produced = stream.produce(std::move(sender), token);
    co_await produced;
    if (!session || !session->isLive(key, request.get()))
        co_return;
    // A stream that announced 10 bytes and sent 8 leaves 2, and fails here instead of passing as
    // complete.
    if (request->remainingBytes != 0)
        throw WebRequestError(WebRequestError::Code::cannotDecodeContentData);
    session->finish(key, request);
}

QCoro::Task<bool> HTMLWebSession::send(QPointer<HTMLWebSession> session, Key key,
                                       std::weak_ptr<WebResourceRequest> weak, QByteArray chunk)
{
    // Locked for the whole wait, which keeps the list of waiters in existence. False tells the
    // producer to send no more.
    RequestPointer request = weak.lock();
    // At most one chunk waits in the engine's device: the one before this must have been read.
    while (session && request && session->isLive(key, request.get()) && !request->drained()) {
        const Wake wake{&request->waiters};
        co_await wake;
    }
    if (!session || !request)
        co_return false;
    co_return session->receive(key, request, chunk);
}

} // namespace vf
