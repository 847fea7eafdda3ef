/*
 * Carries out S3 requests on one network thread and hands the results back to waiting coroutines.
 * The three public calls fill an Exchange and pass it to run(), which posts start() to the thread
 * and waits on the exchange's OneShot. start() gives a large upload a connection of its own and
 * sends the rest through a shared manager, whose reply handlers gather or write the body until
 * finish() settles the outcome. Cancelling and shutting down are posted to the same thread, so
 * they take turns with the handlers.
 */
#include "Connections/S3NetworkTransport.h"

#include "Connections/S3Error.h"
#include "Connections/S3FileUpload.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/HandedSlot.h"
#include "Platform/JoinThread.h"
#include "Platform/OneShot.h"
#include "Platform/PostTo.h"
#include "Platform/ThreadNames.h"
#include "Platform/WriteAll.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

namespace vf {

// Header names are compared without regard to case. When a name occurs more than once, the first
// value is returned.
std::optional<QByteArray> S3Answer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// What the transport shares with its running requests. The anchor is the target for work posted to
// the thread and the parent of the manager and the direct uploads, so deleting it takes them
// along.
struct S3NetworkTransport::Loop {
    QThread thread;
    QObject* anchor = nullptr;                // lives on `thread`
    QNetworkAccessManager* manager = nullptr; // made and destroyed on `thread`
    std::optional<QSslConfiguration> ssl;
};

namespace {

using Outcome = std::variant<S3Answer, std::exception_ptr>;

// Set on the replies the transport aborts as it goes away: they end as cancelled, not timed out.
constexpr char closingProperty[] = "vfClosing";
// Serves as the download buffer, as the reply's read buffer, and as the largest upload that still
// goes through the manager.
constexpr qsizetype piece = 262144;
// How much of a failed download's answer the readyRead handler gathers.
constexpr qsizetype errorBodyLimit = 65536;

enum class Mode { memory, upload, download };

// The opened file as an upload body of exactly the length measured at opening: a file that grew
// meanwhile sends no more, one that shrank ends the body early (the store then refuses it).
class MeasuredFile final : public QFile {
public:
    // Qt takes the length of the request body from size(), so it has to be the measured length and
    // not the file's present one.
    explicit MeasuredFile(qint64 length) : m_length(length) {}
    qint64 size() const override { return m_length; }
    bool atEnd() const override { return pos() >= m_length; }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        // With a length of 10 and the position at 8, a request for 16 bytes is cut to 2. The lower
        // bound of 0 keeps the count from going negative past the end.
        return QFile::readData(data, std::min(most, std::max<qint64>(0, m_length - pos())));
    }

private:
    qint64 m_length;
};

// One request's state; touched only on the network thread.
struct Exchange {
    // Shared separately from the exchange, so that a waiting coroutine or an upload's callback can
    // hold the result slot without holding the rest.
    std::shared_ptr<OneShot<Outcome>> shot = std::make_shared<OneShot<Outcome>>();
    QPointer<QNetworkReply> reply;
    Mode mode = Mode::memory;
    qint64 maxBody = 0;
    // Set by a cancel, whether the request has begun or not: start() then refuses to begin and
    // finish() reports Cancelled.
    bool stopped = false;
    bool overLimit = false;
    // The failure that made a handler abort the reply. finish() reports it in place of the
    // cancellation error the abort itself leaves behind.
    std::exception_ptr failure;
    // The answer in memory or, for a successful download, the bytes not yet written to the file.
    QByteArray body;

    // Uploads.
    QPointer<S3FileUpload> direct;
    // Borrowed from the caller; the destructor below closes only the download's file.
    int fd = -1;
    qint64 length = 0;
    // Starts at -1 so that a first report of 0 bytes still counts as a rise.
    qint64 reported = -1;
    S3Transport::Progress progress;

    // Downloads.
    std::string path;
    S3Transport::Stop stop;
    CancelToken token;
    int out = -1;
    // The store answered a download with a status outside 2xx: the body is then kept in memory and
    // the destination is left alone.
    bool errorStatus = false;
    // The Content-Length of a successful download, or -1 when there was none.
    qint64 announced = -1;
    // Bytes already in the file; those waiting in body are not counted until they are written.
    qint64 written = 0;

    ~Exchange()
    {
        if (out >= 0)
            ::close(out);
    }
};

template<class E>
void fail(Exchange& exchange, E error)
{
    exchange.shot->answer(Outcome(std::in_place_index<1>, std::make_exception_ptr(std::move(error))));
}

bool isHttpAnswer(QNetworkReply::NetworkError error)
{
    // 2xx codes of QNetworkReply are the HTTP 4xx answers, 4xx codes the 5xx ones: both carry
    // a status and a body. The rest (connection, TLS, time-out, protocol) are transport failures.
    const int code = int(error);
    // HTTP 404 arrives as code 203 and HTTP 503 as code 403, so both count as answers; a refused
    // connection is code 1 and does not.
    return code == 0 || (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Writes the full piece, after the stop checks the transfer makes at every piece boundary.
void writePiece(Exchange& exchange)
{
    if ((exchange.stop && exchange.stop()) || exchange.token.isCancelled())
        throw Cancelled();
    const std::string_view body(exchange.body.constData(), std::size_t(exchange.body.size()));
    if (const auto written = writeAll(exchange.out, body); !written)
        throw PosixError(written.error());
    exchange.written += exchange.body.size();
    // Unlike clear(), this keeps the memory reserved in openDestination() for the next piece.
    exchange.body.resize(0);
    if (exchange.progress)
        exchange.progress(exchange.written);
}

void openDestination(Exchange& exchange)
{
    // An existing file is emptied at once, which is why callers wait for a 2xx status. A symbolic
    // link as the last part of the path is refused, and a new file is open to its owner only.
    exchange.out = ::open(exchange.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (exchange.out < 0)
        throw FileError(FileError::Code::writeUnknown, errno);
    exchange.body.reserve(piece);
}

// Takes in body bytes of a download, never holding more than one piece.
void consume(Exchange& exchange, QByteArrayView data, qint64 limit)
{
    while (!data.isEmpty()) {
        // With 262000 bytes buffered and 1000 arriving, 144 fill the piece, which is written out,
        // and the other 856 start the next one.
        const qsizetype take = std::min<qsizetype>(data.size(), piece - exchange.body.size());
        // Counts the bytes in the file, those in the buffer and those about to join them. A total
        // equal to the limit passes; one byte more fails before it is stored.
        if (exchange.written + exchange.body.size() + take > limit)
            throw S3Error::changed();
        exchange.body.append(data.first(take));
        data = data.sliced(take);
        if (exchange.body.size() == piece)
            writePiece(exchange);
    }
}

// Runs when the reply has finished, for whatever reason, and turns it into one answer. The order
// of the checks matters: an abort from this side looks like a time-out to Qt, so the causes noted
// in the exchange are looked at before the reply's own error.
void finish(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply, qint64 limit)
{
    reply->deleteLater();
    std::exception_ptr failure;
    try {
        if (exchange->failure)
            std::rethrow_exception(exchange->failure);
        // Bytes can remain in the reply after the last readyRead. For a download they take the
        // same path as the earlier ones, with the same limit and stop checks.
        if (exchange->mode == Mode::download && !exchange->errorStatus && reply->isOpen())
            consume(*exchange, reply->readAll(), limit);
        else if (reply->isOpen())
            exchange->body += reply->readAll();
        if (exchange->overLimit) {
            if (exchange->mode == Mode::upload)
                throw S3Error::badResponse();
            throw S3Error::tooLarge();
        }
        // Has to come before the error check below, which takes a cancelled reply for a time-out.
        if (exchange->stopped || reply->property(closingProperty).toBool())
            throw Cancelled();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || !isHttpAnswer(reply->error())) {
            if (reply->error() == QNetworkReply::OperationCanceledError)
                throw S3Error::timedOut(); // nobody here aborted it: the transfer time-out did
            if (exchange->mode == Mode::upload && reply->error() == QNetworkReply::NoError)
                throw S3Error::badResponse(); // ended without an answer head
            throw S3Error::transport(reply->errorString());
        }
        S3Answer answer;
        answer.status = status.toInt();
        answer.headers = reply->rawHeaderPairs();
        if (exchange->mode == Mode::download && !exchange->errorStatus) {
            // A success whose file was not opened when the headers came still gets one, so an
            // empty object leaves an empty file.
            if (exchange->out < 0)
                openDestination(*exchange);
            // The last bytes seldom fill a piece, so consume() has left them in the buffer.
            const std::string_view body(exchange->body.constData(), std::size_t(exchange->body.size()));
            if (const auto written = writeAll(exchange->out, body); !written)
                throw PosixError(written.error());
            exchange->written += exchange->body.size();
            exchange->body.clear();
            // A connection cut short is never taken for the whole object.
            if (exchange->announced >= 0 && exchange->written != exchange->announced)
                throw S3Error::transport(QStringLiteral("The connection ended before the whole object arrived."));
            if (exchange->progress)
                exchange->progress(exchange->written);
        } else {
            answer.body = std::move(exchange->body);
        }
        exchange->shot->answer(Outcome(std::in_place_index<0>, std::move(answer)));
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Answered once the handler has let go of the exception: the waiting thread then holds the
    // only reference, and frees it itself after reading it.
    exchange->shot->answer(Outcome(std::in_place_index<1>, std::move(failure)));
}

// The failure is stored before the abort because abort() emits finished, and finish() then looks
// for it. The first failure is kept if another follows.
void abortWith(Exchange& exchange, QNetworkReply* reply, std::exception_ptr failure)
{
    if (!exchange.failure)
        exchange.failure = std::move(failure);
    reply->abort();
}

QNetworkRequest httpRequest(const S3NetworkTransport::Loop& loop, const S3Request& request)
{
    QNetworkRequest http(request.url);
    // The signature covers the host and the path, so a redirect could not be followed with the
    // same headers. The 3xx status goes back to the caller as an answer.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    http.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    http.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // When it runs out Qt cancels the reply, which finish() recognises by the absence of any cause
    // noted here.
    http.setTransferTimeout(request.timeoutMilliseconds);
    if (loop.ssl)
        http.setSslConfiguration(*loop.ssl);
    // Set explicitly so that the header on the wire is the host the request names.
    http.setRawHeader("Host", request.host);
    // Qt would otherwise ask for compressed bodies and decode them: objects arrive as stored.
    http.setRawHeader("Accept-Encoding", "identity");
    // Set last, so a header of the request replaces one of the same name set above.
    for (const auto& [name, value] : request.headers)
        http.setRawHeader(name, value);
    return http;
}

// A body of more than a piece goes over a connection of its own, in large writes; a small one is
// not worth a connection and goes through the manager, which keeps its connections open.
void startDirect(S3NetworkTransport::Loop& loop, Exchange& exchange, const S3Request& request)
{
    // As a child of the anchor the upload is found and aborted when the transport goes away. It
    // answers the shot itself and does not pass through finish().
    auto* upload = new S3FileUpload(request, {exchange.fd, exchange.length, exchange.maxBody}, loop.ssl,
        exchange.progress, [shot = exchange.shot](S3FileUpload::Outcome outcome) { shot->answer(std::move(outcome)); },
        loop.anchor);
    exchange.direct = upload;
    upload->start();
}

void start(S3NetworkTransport::Loop& loop, const std::shared_ptr<Exchange>& exchange, const S3Request& request,
    qint64 limit)
{
    // A cancel may have come in while this call was still queued; the request then ends without
    // touching the network.
    if (exchange->stopped || exchange->token.isCancelled()) {
        fail(*exchange, Cancelled());
        return;
    }
    // Made by the first request that gets here, because the manager has to be created on the
    // thread it works on.
    if (!loop.manager) {
        loop.manager = new QNetworkAccessManager(loop.anchor);
        loop.manager->setProxy(QNetworkProxy::NoProxy);
        loop.manager->setAutoDeleteReplies(false);
    }
    // Exactly 262144 bytes still go through the manager; 262145 get their own connection.
    if (exchange->mode == Mode::upload && exchange->length > piece)
        return startDirect(loop, *exchange, request);
    const QNetworkRequest http = httpRequest(loop, request);
    QNetworkReply* reply = nullptr;
    if (exchange->mode == Mode::upload) {
        auto* file = new MeasuredFile(exchange->length);
        // The handle stays the caller's to close. The seek is needed because the descriptor's
        // position may be anywhere.
        if (!file->open(exchange->fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file->seek(0)) {
            delete file;
            fail(*exchange, PosixError(EIO));
            return;
        }
        reply = loop.manager->sendCustomRequest(http, request.method, file);
        // Qt reads the body while the request runs, so the file has to live as long as the reply
        // and is freed with it.
        file->setParent(reply);
    } else if (request.method == "GET") {
        reply = loop.manager->get(http);
    } else if (request.method == "HEAD") {
        reply = loop.manager->head(http);
    } else if (request.method == "DELETE") {
        reply = loop.manager->deleteResource(http);
    } else {
        reply = loop.manager->sendCustomRequest(http, request.method, QByteArray());
    }
    exchange->reply = reply;
    // Once this much is waiting unread, Qt stops reading from the network, so a slow disk holds
    // back the sender and memory does not fill up.
    if (exchange->mode == Mode::download)
        reply->setReadBufferSize(piece);

    // The handlers hold the exchange by shared pointer, which keeps it alive until the reply is
    // deleted. This one runs when the headers are in and decides where the body goes.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, HandedSlot([exchange, reply, limit] {
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (exchange->mode != Mode::download) {
            // An announced length beyond the maximum ends the request without waiting for the
            // bytes. The flag goes up before the abort so that finish() can name the cause.
            if (ok && announced > exchange->maxBody) {
                exchange->overLimit = true;
                reply->abort();
            }
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Decided before the destination is opened, so a 404 does not empty a file that is already
        // there.
        if (!isSuccess(status)) {
            exchange->errorStatus = true;
            return;
        }
        exchange->announced = ok ? announced : -1;
        try {
            // An object longer than the limit is refused while the destination is still untouched.
            if (ok && announced > limit)
                throw S3Error::changed();
            if (exchange->out < 0)
                openDestination(*exchange);
        } catch (...) {
            abortWith(*exchange, reply, std::current_exception());
        }
    }));
    QObject::connect(reply, &QNetworkReply::readyRead, reply, HandedSlot([exchange, reply, limit] {
        // The reply is already being aborted; bytes that still come in must not reach the file.
        if (exchange->failure)
            return;
        if (exchange->mode == Mode::download && !exchange->errorStatus) {
            try {
                consume(*exchange, reply->readAll(), limit);
            } catch (...) {
                abortWith(*exchange, reply, std::current_exception());
            }
            return;
        }
        const QByteArray chunk = reply->readAll();
        // The chunk was read whole even if little of it is kept, since unread bytes would fill the
        // reply's read buffer and stall it. With 60000 bytes held, a chunk of 10000 adds 5536.
        if (exchange->mode == Mode::download) {
            // An error answer is judged from its start only.
            exchange->body += chunk.first(std::min(chunk.size(), errorBodyLimit - exchange->body.size()));
            return;
        }
        exchange->body += chunk;
        // Catches a body that came without a length, which the header check cannot judge.
        if (exchange->body.size() > exchange->maxBody) {
            exchange->overLimit = true;
            exchange->body.clear();
            reply->abort();
        }
    }));
    if (exchange->mode == Mode::upload) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, HandedSlot([exchange](qint64 sent, qint64) {
            // Qt ends with a (0, 0) report; totals only ever rise.
            if (sent > exchange->reported && !exchange->shot->isAnswered()) {
                exchange->reported = sent;
                if (exchange->progress)
                    exchange->progress(sent);
            }
        }));
    }
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     HandedSlot([exchange, reply, limit] { finish(exchange, reply, limit); }));
}

} // namespace

// The anchor is created here and moved before the thread starts, so work can be posted to it as
// soon as the constructor returns.
S3NetworkTransport::S3NetworkTransport(std::optional<QSslConfiguration> ssl)
    : m_loop(std::make_shared<Loop>())
{
    m_loop->ssl = std::move(ssl);
    m_loop->anchor = new QObject;
    m_loop->anchor->moveToThread(&m_loop->thread);
    QObject::connect(&m_loop->thread, &QThread::started, [] { nameCurrentThread("vf-s3net"); });
    startJoinable(m_loop->thread);
}

S3NetworkTransport::~S3NetworkTransport()
{
    // The manager and its replies are destroyed on their own thread; aborting them answers
    // every waiting request.
    Loop* loop = m_loop.get();
    // The bare pointer is enough because the destructor waits for the thread below, and m_loop is
    // released only after that.
    postTo(loop->anchor, [loop] {
        if (loop->manager) {
            for (QNetworkReply* reply : loop->manager->findChildren<QNetworkReply*>()) {
                // Marked before the abort, since finish() reads the mark to report Cancelled and
                // not a time-out.
                reply->setProperty(closingProperty, true);
                reply->abort();
            }
        }
        for (S3FileUpload* upload : loop->anchor->findChildren<S3FileUpload*>())
            upload->abort(std::make_exception_ptr(Cancelled()));
        // Comes after the aborts, so that the handlers have answered their requests before the
        // replies are destroyed with the manager.
        delete loop->anchor;
        loop->anchor = nullptr;
        loop->manager = nullptr;
        QThread::currentThread()->quit();
    });
    joinThread(m_loop->thread);
}

namespace {

// Common path of the three public calls: hooks up cancelling, posts the start and waits for the
// outcome. The limit matters to downloads only; the other two pass 0.
QCoro::Task<S3Answer> run(std::shared_ptr<S3NetworkTransport::Loop> owner, std::shared_ptr<Exchange> exchange,
    S3Request request, qint64 limit)
{
    std::weak_ptr<S3NetworkTransport::Loop> weakLoop = owner;
    QPointer<QObject> anchor = owner->anchor;
    // The coroutine gives up its share before it waits, so a pending request does not keep the
    // loop alive after the transport is gone.
    owner.reset();
    std::weak_ptr<Exchange> weakExchange = exchange;
    auto registration = exchange->token.onCancel([anchor, weakExchange] {
        if (!anchor)
            return;
        // The exchange and its reply belong to the network thread, so a cancel is carried over to
        // it. A request that is already over has no exchange left to lock.
        postTo(anchor, [weakExchange] {
            if (auto exchange = weakExchange.lock()) {
                exchange->stopped = true;
                if (exchange->reply)
                    exchange->reply->abort();
                if (exchange->direct)
                    exchange->direct->abort(std::make_exception_ptr(Cancelled()));
            }
        });
    });
    auto shot = exchange->shot;
    auto begin = [weakLoop, anchor, exchange, request = std::move(request), limit]() mutable {
        const bool posted = anchor && postTo(anchor, [weakLoop, exchange, request = std::move(request), limit] {
            if (auto loop = weakLoop.lock())
                start(*loop, exchange, request, limit);
            else
                fail(*exchange, Cancelled());
        });
        // With the anchor gone nothing would ever answer the shot, and the coroutine would wait
        // forever.
        if (!posted)
            fail(*exchange, Cancelled());
    };
    exchange.reset();
    Outcome outcome = co_await OneShot<Outcome>::wait(shot, std::move(begin));
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    co_return std::move(std::get<0>(outcome));
}

} // namespace

QCoro::Task<S3Answer> S3NetworkTransport::send(S3Request request, qint64 maxBody, CancelToken token)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->maxBody = maxBody;
    exchange->token = std::move(token);
    co_return co_await run(m_loop, std::move(exchange), std::move(request), 0);
}

// The descriptor is neither duplicated nor closed by the exchange, so the caller keeps it open
// until the task ends.
QCoro::Task<S3Answer> S3NetworkTransport::sendFile(S3Request request, int fd, qint64 length, qint64 maxBody,
    Progress progress, CancelToken token)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->mode = Mode::upload;
    exchange->maxBody = maxBody;
    exchange->fd = fd;
    exchange->length = length;
    exchange->progress = std::move(progress);
    exchange->token = std::move(token);
    co_return co_await run(m_loop, std::move(exchange), std::move(request), 0);
}

// On a 2xx status the body goes to the path and the answer's body stays empty. On other statuses
// the answer carries the start of the error body and no file is opened.
QCoro::Task<S3Answer> S3NetworkTransport::download(S3Request request, std::string path, qint64 limit,
    Progress progress, Stop stop, CancelToken token)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->mode = Mode::download;
    exchange->path = std::move(path);
    exchange->progress = std::move(progress);
    exchange->stop = std::move(stop);
    exchange->token = std::move(token);
    co_return co_await run(m_loop, std::move(exchange), std::move(request), limit);
}

} // namespace vf
