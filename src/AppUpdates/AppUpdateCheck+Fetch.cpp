/*
 * Fetches one document over HTTPS and returns its body, or throws. fetch runs a loop with one pass
 * per hop: it checks the URL, lets checkedAddresses resolve the host and refuse local answers, and
 * has exchange send one request to a pinned address. Qt follows no redirects itself; they come
 * back in an Outcome, so each new address goes through the same checks. One deadline spans all
 * hops, while the idle limit starts again with each request. failure turns what was thrown into a
 * localized sentence.
 */
#include "AppUpdates/AppUpdateCheck.h"

#include "Platform/OneShot.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <optional>

namespace vf::AppUpdateCheck {

namespace {

using namespace std::chrono;

constexpr char kAccept[] = "application/rss+xml, application/xml, application/json;q=0.9, */*;q=0.5";
// Read a little at a time, so a reply never holds much more than the limit.
constexpr qint64 kReadBuffer = 65'536;

QString localized(const char* text, const char* comment)
{
    return QCoreApplication::translate("AppUpdateCheck", text, comment);
}

// Keeps no cookie and offers none.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// How one request ended.
struct Outcome {
    // Means something only when `error` is null and `redirectStatus` is 0; it may then still be
    // empty, for an empty answer.
    QByteArray body;
    int redirectStatus = 0;   // a 3xx: follow `location` or end with it
    QByteArray location;
    // fetch looks at this first and rethrows it, then at the redirect, then takes the body.
    std::exception_ptr error;
};

std::unique_ptr<QNetworkAccessManager> manager()
{
    // Made anew for each fetch, so connections and credentials don't carry over from one fetch to
    // the next; the hops of one fetch share it.
    auto made = std::make_unique<QNetworkAccessManager>();
    // A direct connection goes from this machine to the pinned address, which is what the check
    // for local addresses is about.
    made->setProxy(QNetworkProxy::NoProxy);
    made->setCookieJar(new NoCookies(made.get()));
    made->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    made->setStrictTransportSecurityEnabled(false);
    // exchange still disconnects and aborts a reply after it has finished, so it also does the
    // deleting.
    made->setAutoDeleteReplies(false);
    return made;
}

QNetworkRequest requestFor(const QUrl& logical, const QString& name, const FeedAddress::Address& address,
                           const FetchSettings& settings)
{
    QUrl pinned = logical;
    // With the address in the URL, Qt has no name left to look up, so it can't arrive at another
    // address than the one given. The name lives on in the Host header and in the certificate
    // check.
    pinned.setHost(address.toString());
    QNetworkRequest request(pinned);
    QByteArray host;
    // An IPv6 literal needs brackets, or its colons would run into the one before the port. Names
    // go in their ASCII form, since a header can't carry others.
    if (const std::optional<FeedAddress::Address> literal = FeedAddress::literal(name))
        host = literal->family == FeedAddress::Address::Family::ipv6 ? '[' + name.toLatin1() + ']' : name.toLatin1();
    else
        host = QUrl::toAce(name);
    // 443 is the default for HTTPS and is left out; a port of 8443 gives "name:8443".
    if (logical.port() != -1 && logical.port() != 443)
        host += ':' + QByteArray::number(logical.port());
    request.setRawHeader("Host", host);
    request.setRawHeader("Accept", kAccept);
    // Some servers (GitHub's API among them) refuse a request that names no client.
    request.setRawHeader("User-Agent", "VellFiles");
    // The certificate is issued for the name. Without this line it would be compared with the
    // address in the URL and, as a rule, not match.
    request.setPeerVerifyName(name);
    // HTTP/2 names the authority from the URL, which holds the address, not the name.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Given authorities replace the default ones, they don't add to them; an empty list keeps the
    // defaults.
    if (!settings.authorities.isEmpty())
        tls.setCaCertificates(settings.authorities);
    request.setSslConfiguration(tls);
    return request;
}

std::exception_ptr networkError(QNetworkReply::NetworkError code)
{
    return std::make_exception_ptr(NetworkError(code));
}

// One request to a checked address, within the idle limit and what is left of the total one.
QCoro::Task<Outcome> exchange(QNetworkAccessManager& network, QNetworkRequest request, milliseconds idle,
                              milliseconds left, CancelToken token, std::function<bool(const QByteArray&)> enough,
                              std::int64_t limit)
{
    // Timers, the token and the reply's signals all compete to answer this one shot. The readyRead
    // and finished handlers ask isAnswered first, because an answer may already have moved the
    // body out.
    auto shot = std::make_shared<OneShot<Outcome>>();
    QNetworkReply* reply = network.get(request);
    reply->setReadBufferSize(kReadBuffer);
    auto body = std::make_shared<QByteArray>();
    // Owns this request's connections, and only those: the manager keeps its own to the reply.
    QObject listener;
    QTimer idleTimer;
    idleTimer.setSingleShot(true);
    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    const auto timedOut = [shot] { shot->answer({{}, 0, {}, networkError(QNetworkReply::TimeoutError)}); };
    QObject::connect(&idleTimer, &QTimer::timeout, &listener, timedOut);
    QObject::connect(&totalTimer, &QTimer::timeout, &listener, timedOut);
    // Starts the idle limit over at each sign of life: the TLS handshake, the headers, each piece
    // of body. The timer is captured by reference and lives in this coroutine's frame, as does the
    // listener whose connections use it.
    const auto active = [&idleTimer] { idleTimer.start(); };
    idleTimer.setInterval(idle);
    QObject::connect(reply, &QNetworkReply::encrypted, &listener, active);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &listener, [reply, shot, active, limit, prefix = bool(enough)] {
        active();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        const int code = status.toInt();
        if (code >= 300 && code <= 399) {
            // A redirect is answered from its headers; whatever body comes with it is not read.
            shot->answer({{}, code, reply->rawHeader("Location"), {}});
        } else if (code < 200 || code > 299) {
            shot->answer({{}, 0, {}, std::make_exception_ptr(FetchError(FetchError::Kind::status, code))});
        } else {
            bool known = false;
            // `known` stays false when the server names no length; the count kept while reading
            // then enforces the limit alone.
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            // A header read from the start of a long body is not too large for it.
            if (known && length > limit && !prefix)
                shot->answer({{}, 0, {}, std::make_exception_ptr(FetchError(FetchError::Kind::tooLarge))});
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &listener, [reply, shot, body, active, enough, limit] {
        active();
        while (!shot->isAnswered() && reply->bytesAvailable() > 0) {
            // Asks for one byte more than is allowed, because that byte proves the body too large.
            // With a limit of 100 and 90 bytes in hand it reads at most 11. The size is tested
            // before `enough`, so a body over the limit fails even if it holds what was looked
            // for.
            body->append(reply->read(limit + 1 - body->size()));
            if (body->size() > limit)
                shot->answer({{}, 0, {}, std::make_exception_ptr(FetchError(FetchError::Kind::tooLarge))});
            else if (enough && enough(*body))
                shot->answer({std::move(*body), 0, {}, {}});
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &listener, [reply, shot, body, limit] {
        if (shot->isAnswered())
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means the request ended before any HTTP answer, for instance at the connection
        // or in the TLS handshake.
        if (!status.isValid()) {
            shot->answer({{}, 0, {}, networkError(reply->error() == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError
                                                                                            : reply->error())});
            return;
        }
        const int code = status.toInt();
        // Comes before the test of error() because Qt also reports statuses such as 404 as reply
        // errors; the other way round they would pass for network trouble.
        if (code < 200 || code > 299) {
            shot->answer({{}, 0, {}, std::make_exception_ptr(FetchError(FetchError::Kind::status, code))});
            return;
        }
        // Cut off in the middle of the body.
        if (reply->error() != QNetworkReply::NoError) {
            shot->answer({{}, 0, {}, networkError(reply->error())});
            return;
        }
        // Takes what is still buffered since the last readyRead. `enough` isn't asked here: a
        // reply that ended by itself is complete.
        body->append(reply->read(limit + 1 - body->size()));
        if (body->size() > limit || reply->bytesAvailable() > 0)
            shot->answer({{}, 0, {}, std::make_exception_ptr(FetchError(FetchError::Kind::tooLarge))});
        else
            shot->answer({std::move(*body), 0, {}, {}});
    });
    auto cancelled = token.onCancel([shot] { shot->answer({{}, 0, {}, std::make_exception_ptr(Cancelled())}); });
    idleTimer.start();
    // Time may have run out since fetch looked, and a timer can't take a negative interval; one
    // millisecond makes it time out almost at once.
    totalTimer.start(std::max(left, milliseconds(1)));
    Outcome outcome = co_await OneShot<Outcome>::wait(shot);
    // Whatever ended the wait, the reply says nothing more.
    reply->disconnect(&listener);
    // abort makes the reply emit finished, so the listener is cut off first. It also stops the
    // rest of a download that `enough`, the limit or a timer ended early.
    reply->abort();
    // Not a plain delete: the coroutine may have been resumed from within one of the reply's own
    // signals.
    reply->deleteLater();
    co_return outcome;
}

// The checked addresses of a host: its literal, or the resolver's answers when none is local.
// None when the host is refused; an empty list when nothing answered in time.
QCoro::Task<std::optional<std::vector<FeedAddress::Address>>> checkedAddresses(
    QString name, std::function<std::vector<FeedAddress::Address>(const QString&)> resolver, milliseconds left)
{
    using Addresses = std::vector<FeedAddress::Address>;
    if (const std::optional<FeedAddress::Address> literal = FeedAddress::literal(name))
        co_return Addresses {*literal};
    // Holds its own copies of the resolver and the name, because a lookup that overruns its time
    // may still be using them.
    auto work = [resolver, name]() -> std::optional<Addresses> {
        return resolver ? resolver(name) : FeedAddress::resolve(name);
    };
    // The empty optional is the value for a lookup that ran out of time. It becomes an empty list,
    // so fetch doesn't take it for a refused host.
    const std::optional<Addresses> answers = co_await OwnThread::run(left, std::optional<Addresses>(), std::move(work));
    if (!answers)
        co_return Addresses {};
    // One local address among the answers refuses the host altogether, even when the first one is
    // public.
    for (const FeedAddress::Address& address : *answers)
        if (FeedAddress::isLocal(address))
            co_return std::nullopt;
    co_return *answers;
}

} // namespace

QString FetchError::message() const
{
    // Wraps a copy of itself so that failure can sort it by type; the sentences then live in one
    // place.
    return failure(std::make_exception_ptr(*this));
}

QString NetworkError::message() const
{
    return failure(std::make_exception_ptr(*this));
}

QCoro::Task<QByteArray> fetch(QUrl url, FetchSettings settings)
{
    const steady_clock::time_point deadline = steady_clock::now() + settings.totalLimit;
    // Goes negative once the deadline has passed, so callers compare it with zero.
    const auto left = [deadline] { return duration_cast<milliseconds>(deadline - steady_clock::now()); };
    std::unique_ptr<QNetworkAccessManager> network = manager();
    QUrl logical = std::move(url);
    int redirect = 0;   // the status that brought the fetch to `logical`
    for (int hop = 0;; ++hop) {
        // A hop the rules refuse ends the fetch with the redirect that asked for it.
        const FetchError refused = redirect ? FetchError(FetchError::Kind::status, redirect)
                                            : FetchError(FetchError::Kind::refused);
        const std::optional<QString> name = FeedAddress::host(logical);
        // On the first pass `refused` says the feed itself isn't allowed. After a redirect it
        // carries that status, say 302, which failure words as a feed that moved.
        if (!logical.isValid() || !FeedAddress::isAllowed(logical) || !name)
            throw refused;
        settings.token.throwIfCancelled();
        const std::optional<std::vector<FeedAddress::Address>> addresses = co_await checkedAddresses(*name, settings.resolver, left());
        // Asked again because the lookup suspends for a while and isn't given the token.
        settings.token.throwIfCancelled();
        if (!addresses)
            throw refused;
        // An empty list has two causes, a lookup out of time and a name without addresses; the
        // clock tells which.
        if (addresses->empty())
            throw NetworkError(left() <= milliseconds(0) ? QNetworkReply::TimeoutError : QNetworkReply::HostNotFoundError);
        if (left() <= milliseconds(0))
            throw NetworkError(QNetworkReply::TimeoutError);
        // Only the first address is tried. `reach`, when set, chooses the address to connect to
        // after the checks above have passed.
        const FeedAddress::Address address = settings.reach ? settings.reach(addresses->front()) : addresses->front();
        // The smaller limit wins, so a caller can tighten bodyLimit but not raise it.
        Outcome outcome = co_await exchange(*network, requestFor(logical, *name, address, settings), settings.idleLimit,
                                            left(), settings.token, settings.enough, std::min(settings.limit, bodyLimit));
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if (!outcome.redirectStatus)
            co_return std::move(outcome.body);
        const QUrl next = QUrl::fromEncoded(outcome.location, QUrl::StrictMode);
        // hop counts from 0, so exactly redirectLimit redirects are followed: with a limit of 3,
        // the fourth one throws its status.
        if (hop == redirectLimit || outcome.location.isEmpty() || !next.isValid())
            throw FetchError(FetchError::Kind::status, outcome.redirectStatus);
        redirect = outcome.redirectStatus;
        // Location may be relative: "/b" keeps the current scheme, host and port. The result isn't
        // trusted yet; the top of the loop checks it like the first URL.
        logical = logical.resolved(next);
    }
}

QString failure(const std::exception_ptr& error)
{
    try {
        // Rethrowing is how the type inside an exception_ptr is found: the catch clauses below do
        // the sorting. A null pointer must not be passed in.
        std::rethrow_exception(error);
    } catch (const FetchError& fetch) {
        switch (fetch.kind) {
        case FetchError::Kind::refused:
            return localized("Its update feed isn’t a secure web address, so VellFiles doesn’t read it.",
                             "Checking an app for updates: why it wasn't checked");
        case FetchError::Kind::tooLarge:
            return localized("Its update feed is too large to be one.",
                             "Checking an app for updates: the feed was suspiciously big");
        case FetchError::Kind::status:
            // fetch gives a refused hop the status of the redirect that led to it, so a 3xx gets a
            // sentence of its own and not the one for server errors.
            if (fetch.status >= 300 && fetch.status <= 399)
                return localized("Its update feed moved to an address that isn’t secure.",
                                 "Checking an app for updates: a redirect to plain HTTP or to this computer");
            return localized("Its update server answered with an error (%1).",
                             "Checking an app for updates; the placeholder is an HTTP status code")
                .arg(fetch.status);
        }
    } catch (const NetworkError& network) {
        switch (network.code) {
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return localized("You’re offline.", "Checking an app for updates: no internet connection");
        case QNetworkReply::TimeoutError:
            return localized("Its update server didn’t answer in time.", "Checking an app for updates: timed out");
        // Other codes, a host that wasn't found among them, fall through to the general sentence
        // at the end.
        default: break;
        }
    } catch (...) {
    }
    // Exceptions of any other type, Cancelled included, end here too.
    return localized("Its update server couldn’t be reached.", "Checking an app for updates: any other network error");
}

} // namespace vf::AppUpdateCheck
