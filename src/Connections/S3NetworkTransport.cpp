#include "Connections/S3NetworkTransport.h"

#include "Connections/S3Error.h"
#include "Platform/OneShot.h"
#include "Platform/PostTo.h"
#include "Platform/ThreadNames.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <exception>
#include <variant>

namespace vf {

std::optional<QByteArray> S3Answer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

struct S3NetworkTransport::Loop {
    QThread thread;
    QObject* anchor = nullptr;              // lives on `thread`
    QNetworkAccessManager* manager = nullptr; // made and destroyed on `thread`
    std::optional<QSslConfiguration> ssl;
};

namespace {

using Outcome = std::variant<S3Answer, std::exception_ptr>;

// Set on the replies the transport aborts as it goes away: they end as cancelled, not timed out.
constexpr char closingProperty[] = "vfClosing";

// One request's state; touched only on the network thread.
struct Exchange {
    std::shared_ptr<OneShot<Outcome>> shot = std::make_shared<OneShot<Outcome>>();
    QPointer<QNetworkReply> reply;
    bool stopped = false;
    bool tooLarge = false;
    QByteArray body;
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
    return code == 0 || (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

void finish(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply)
{
    if (reply->isOpen())
        exchange->body += reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (exchange->tooLarge) {
        fail(*exchange, S3Error::tooLarge());
    } else if (exchange->stopped || reply->property(closingProperty).toBool()) {
        fail(*exchange, Cancelled());
    } else if (status.isValid() && isHttpAnswer(reply->error())) {
        S3Answer answer;
        answer.status = status.toInt();
        answer.headers = reply->rawHeaderPairs();
        answer.body = std::move(exchange->body);
        exchange->shot->answer(Outcome(std::in_place_index<0>, std::move(answer)));
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Nobody here aborted it: the transfer time-out did.
        fail(*exchange, S3Error::timedOut());
    } else {
        fail(*exchange, S3Error::transport(reply->errorString()));
    }
    reply->deleteLater();
}

void start(S3NetworkTransport::Loop& loop, const std::shared_ptr<Exchange>& exchange, const S3Request& request,
    qint64 maxBody, const CancelToken& token)
{
    if (exchange->stopped || token.isCancelled()) {
        fail(*exchange, Cancelled());
        return;
    }
    if (!loop.manager) {
        loop.manager = new QNetworkAccessManager(loop.anchor);
        loop.manager->setProxy(QNetworkProxy::NoProxy);
        loop.manager->setAutoDeleteReplies(false);
    }
    QNetworkRequest http(request.url);
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    http.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    http.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    http.setTransferTimeout(request.timeoutMilliseconds);
    if (loop.ssl)
        http.setSslConfiguration(*loop.ssl);
    http.setRawHeader("Host", request.host);
    // Qt would otherwise ask for compressed bodies and decode them: objects arrive as stored.
    http.setRawHeader("Accept-Encoding", "identity");
    for (const auto& [name, value] : request.headers)
        http.setRawHeader(name, value);

    QNetworkReply* reply = nullptr;
    if (request.method == "GET")
        reply = loop.manager->get(http);
    else if (request.method == "HEAD")
        reply = loop.manager->head(http);
    else if (request.method == "DELETE")
        reply = loop.manager->deleteResource(http);
    else
        reply = loop.manager->sendCustomRequest(http, request.method, QByteArray());
    exchange->reply = reply;

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [exchange, reply, maxBody] {
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced > maxBody) {
            exchange->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange, reply, maxBody] {
        exchange->body += reply->readAll();
        if (exchange->body.size() > maxBody) {
            exchange->tooLarge = true;
            exchange->body.clear();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply] { finish(exchange, reply); });
}

} // namespace

S3NetworkTransport::S3NetworkTransport(std::optional<QSslConfiguration> ssl)
    : m_loop(std::make_shared<Loop>())
{
    m_loop->ssl = std::move(ssl);
    m_loop->anchor = new QObject;
    m_loop->anchor->moveToThread(&m_loop->thread);
    QObject::connect(&m_loop->thread, &QThread::started, [] { nameCurrentThread("vf-s3net"); });
    m_loop->thread.start();
}

S3NetworkTransport::~S3NetworkTransport()
{
    // The manager and its replies are destroyed on their own thread; aborting them answers
    // every waiting request.
    Loop* loop = m_loop.get();
    postTo(loop->anchor, [loop] {
        if (loop->manager) {
            for (QNetworkReply* reply : loop->manager->findChildren<QNetworkReply*>()) {
                reply->setProperty(closingProperty, true);
                reply->abort();
            }
        }
        delete loop->anchor;
        loop->anchor = nullptr;
        loop->manager = nullptr;
        QThread::currentThread()->quit();
    });
    m_loop->thread.wait();
}

QCoro::Task<S3Answer> S3NetworkTransport::send(S3Request request, qint64 maxBody, CancelToken token)
{
    auto exchange = std::make_shared<Exchange>();
    std::weak_ptr<Loop> weakLoop = m_loop;
    QPointer<QObject> anchor = m_loop->anchor;
    std::weak_ptr<Exchange> weakExchange = exchange;
    auto registration = token.onCancel([anchor, weakExchange] {
        if (!anchor)
            return;
        postTo(anchor, [weakExchange] {
            if (auto exchange = weakExchange.lock()) {
                exchange->stopped = true;
                if (exchange->reply)
                    exchange->reply->abort();
            }
        });
    });
    auto shot = exchange->shot;
    auto begin = [weakLoop, anchor, exchange, request = std::move(request), maxBody, token]() mutable {
        const bool posted = postTo(anchor, [weakLoop, exchange, request = std::move(request), maxBody, token] {
            if (auto loop = weakLoop.lock())
                start(*loop, exchange, request, maxBody, token);
            else
                fail(*exchange, Cancelled());
        });
        if (!posted)
            fail(*exchange, Cancelled());
    };
    exchange.reset();
    Outcome outcome = co_await OneShot<Outcome>::wait(shot, std::move(begin));
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    co_return std::move(std::get<0>(outcome));
}

} // namespace vf
