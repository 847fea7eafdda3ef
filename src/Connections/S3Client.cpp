/*
 * Speaks the S3 protocol for one bucket: each operation builds a signed request, passes it to the
 * transport and has check turn a status outside 200 to 299 into an exception. request is the
 * single place where address, path, query and headers come together, so that what is signed is
 * also what is sent. Listings go through pages, which follows continuation tokens and returns a
 * complete list or throws. Operations are coroutines that await the transport and take a
 * CancelToken.
 */
#include "Connections/S3Client.h"

#include "Connections/S3Error.h"
#include "Connections/S3ErrorParser.h"
#include "Connections/S3ListParser.h"

#include "Platform/Error.h"

#include <QHostAddress>
#include <QSet>
#include <QTimeZone>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

bool isAddressLiteral(const QString& host)
{
    return !QHostAddress(host).isNull();
}

// An IPv6 address is bracketed in the URL and in the signed authority alike.
QString hostText(const QString& host)
{
    return host.contains(u':') ? u'[' + host + u']' : host;
}

// Looks at whole segments: "a/../b" has one, "a/..b" does not.
bool hasDotSegment(const QString& key)
{
    const QStringList segments = key.split(u'/');
    return std::any_of(segments.cbegin(), segments.cend(), [](const QString& s) { return s == u"." || s == u".."; });
}

} // namespace

// Only these three names are spoken to over plain http; request uses https for other hosts.
bool S3Client::isLocalHost(const QString& host)
{
    const QString lower = host.toLower();
    return lower == u"localhost" || lower == u"127.0.0.1" || lower == u"::1";
}

// The parameters are moved from by the time pathStyle is worked out, hence the reads through this.
// A bucket with a dot is forced into the path as well, because a wildcard certificate covers a
// single label and would not match "my.bucket" in front of the host.
S3Client::S3Client(QString host, std::optional<int> port, QString bucket, QString region, bool pathStyle,
    S3Credentials credentials, std::unique_ptr<S3Transport> transport)
    : host(std::move(host))
    , port(port)
    , bucket(std::move(bucket))
    , region(std::move(region))
    // A local host never becomes "bucket.localhost" (a name the resolver may send elsewhere, in
    // clear text), and an address literal cannot carry a bucket label.
    , pathStyle(pathStyle || this->bucket.contains(u'.') || isLocalHost(this->host) || isAddressLiteral(this->host))
    , credentials(std::move(credentials))
    , m_transport(std::move(transport))
{
}

S3Request S3Client::request(const QByteArray& method, const QString& key, const S3Signer::Query& query,
    const QMap<QString, QString>& headers, const QString& payloadHash) const
{
    // Dot segments may be folded away on the path to the server. The address would then name
    // another object than the key, and no longer match the signature.
    if (hasDotSegment(key))
        throw S3Error::badResponse();
    const bool local = isLocalHost(host);
    const QString scheme = local ? QStringLiteral("http") : QStringLiteral("https");
    // For bucket "photos", host "store", port 9000 and key "a", path style gives "store:9000" with
    // path "/photos/a", otherwise "photos.store:9000" with path "/a". The same authority goes into
    // the URL, the signature and the request's host.
    QString authority = pathStyle ? hostText(host) : bucket + u'.' + hostText(host);
    if (port)
        authority += u':' + QString::number(*port);
    const QString path = (pathStyle ? u'/' + bucket + u'/' : QStringLiteral("/")) + S3Signer::encode(key, true);
    QString text = scheme + QStringLiteral("://") + authority + path;
    if (!query.empty()) {
        QStringList pairs;
        for (const auto& [name, value] : query)
            pairs << S3Signer::encode(name, false) + u'=' + S3Signer::encode(value, false);
        text += u'?' + pairs.join(u'&');
    }
    const QUrl url(text, QUrl::StrictMode);
    // Tested on the parsed URL, because that decides where the bytes go: plain http passes only if
    // the host found by the parser is itself a local one.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && !isLocalHost(url.host())))
        throw S3Error::insecure();

    S3Request result;
    result.method = method;
    result.url = url;
    result.host = authority.toUtf8();
    const auto signedHeaders = S3Signer::sign(QString::fromLatin1(method), authority, path, query, headers,
        payloadHash, credentials, region, QDateTime::currentDateTimeUtc());
    // The signer's headers win over the caller's. Names are compared without regard to case, since
    // "Host" and "host" are different map keys but the same header, and sending both would
    // contradict the signature.
    QMap<QString, QString> all = headers;
    for (auto it = signedHeaders.cbegin(); it != signedHeaders.cend(); ++it) {
        for (auto old = all.begin(); old != all.end();) {
            if (old.key().compare(it.key(), Qt::CaseInsensitive) == 0)
                old = all.erase(old);
            else
                ++old;
        }
        all.insert(it.key(), it.value());
    }
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        result.headers.append({it.key().toUtf8(), it.value().toUtf8()});
    return result;
}

QCoro::Task<S3Answer> S3Client::send(S3Request request, CancelToken token) const
{
    co_return co_await m_transport->send(std::move(request), maxBody, token);
}

// Returns quietly for 200 to 299 and throws otherwise. When the body holds no error code one is
// made from the status, so an empty 503 answer becomes "HTTP503".
void S3Client::check(const S3Answer& answer)
{
    if (answer.status >= 200 && answer.status <= 299)
        return;
    const S3ErrorParser error = S3ErrorParser::parse(answer.body);
    const QString code = error.code.isEmpty() ? QStringLiteral("HTTP") + QString::number(answer.status) : error.code;
    throw S3Error::service(answer.status, code, error.message);
}

// Gathers the pages of a listing one after another, since each request needs the token from the
// answer before it. With the delimiter the store stops at the next "/" and groups what lies
// deeper; without it every key under the prefix is listed. A failure on a later page throws away
// what was gathered, so callers never take part of a listing for the whole.
QCoro::Task<std::vector<S3Item>> S3Client::pages(QString prefix, bool delimiter, CancelToken token) const
{
    std::vector<S3Item> items;
    std::optional<QString> continuation;
    QSet<QString> used;
    for (int page = 0;; ++page) {
        token.throwIfCancelled();
        S3Signer::Query query { {QStringLiteral("list-type"), QStringLiteral("2")}, {QStringLiteral("prefix"), prefix} };
        if (delimiter)
            query.emplace_back(QStringLiteral("delimiter"), QStringLiteral("/"));
        if (continuation)
            query.emplace_back(QStringLiteral("continuation-token"), *continuation);
        S3Request pageRequest = request("GET", QString(), query);
        const S3Answer answer = co_await send(std::move(pageRequest), token);
        check(answer);
        S3ListParser listing = S3ListParser::parse(answer.body);
        if (!listing.valid)
            throw S3Error::badResponse();
        const bool hadItems = !listing.items.empty();
        items.insert(items.end(), std::make_move_iterator(listing.items.begin()),
            std::make_move_iterator(listing.items.end()));
        bool more = false;
        if (listing.truncated && listing.nextToken) {
            // A page that leads on must have held something, with a token never seen before:
            // otherwise the store would have the listing go round forever.
            if (!hadItems || listing.nextToken->isEmpty() || used.contains(*listing.nextToken))
                throw S3Error::badResponse();
            used.insert(*listing.nextToken);
            continuation = listing.nextToken;
            more = true;
        }
        // Bounds memory and time whatever the store answers. page counts from 0, so the page with
        // index maxPages is already refused.
        if (items.size() > maxItems || page >= maxPages)
            throw S3Error::badResponse();
        if (!more)
            co_return items;
    }
}

// Asks for a single key, so the cost does not grow with the folder. Unlike list it does not leave
// out an object whose key equals the prefix, so a folder that holds just its own marker gives
// true.
QCoro::Task<bool> S3Client::holdsAnything(QString prefix, CancelToken token) const
{
    const S3Signer::Query query { {QStringLiteral("list-type"), QStringLiteral("2")},
        {QStringLiteral("prefix"), prefix}, {QStringLiteral("delimiter"), QStringLiteral("/")},
        {QStringLiteral("max-keys"), QStringLiteral("1")} };
    S3Request pageRequest = request("GET", QString(), query);
    const S3Answer answer = co_await send(std::move(pageRequest), token);
    check(answer);
    const S3ListParser listing = S3ListParser::parse(answer.body);
    if (!listing.valid)
        throw S3Error::badResponse();
    co_return !listing.items.empty();
}

QCoro::Task<std::vector<S3Item>> S3Client::list(QString prefix, CancelToken token) const
{
    std::vector<S3Item> items = co_await pages(prefix, true, token);
    // The object that stands for the folder itself is part of its own listing and would show up as
    // a child. listAll keeps it.
    std::erase_if(items, [&](const S3Item& item) { return item.key == prefix; });
    co_return items;
}

QCoro::Task<std::vector<S3Item>> S3Client::listAll(QString prefix, CancelToken token) const
{
    co_return co_await pages(prefix, false, token);
}

QCoro::Task<std::optional<S3Item>> S3Client::head(QString key, CancelToken token) const
{
    S3Request headRequest = request("HEAD", key);
    const S3Answer answer = co_await send(std::move(headRequest), token);
    // Tested before check, which would throw for it: a missing object is an ordinary answer here.
    // A HEAD answer carries no body, so other failures get a code such as "HTTP403".
    if (answer.status == 404)
        co_return std::nullopt;
    check(answer);
    S3Item item;
    item.key = key;
    bool ok = false;
    const qlonglong length = answer.header("Content-Length").value_or(QByteArray()).toLongLong(&ok);
    // A missing or unreadable length gives 0, so a size of 0 does not prove that the object is
    // empty.
    item.size = ok ? length : 0;
    if (const auto modified = answer.header("Last-Modified"))
        item.modified = httpDate(QString::fromLatin1(*modified));
    co_return item;
}

QCoro::Task<void> S3Client::copy(QString key, QString to, CancelToken token) const
{
    // The source travels in a header, outside the URL, so the key has to be encoded here just as
    // request does for its path.
    const QString source = u'/' + bucket + u'/' + S3Signer::encode(key, true);
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("x-amz-copy-source"), source);
    S3Request copyRequest = request("PUT", to, S3Signer::Query(), headers);
    const S3Answer answer = co_await send(std::move(copyRequest), token);
    check(answer);
    // A store may answer a failed copy with 200 and an error document.
    if (!answer.body.contains("<CopyObjectResult") || !S3ErrorParser::parse(answer.body).code.isEmpty())
        throw S3Error::badResponse();
}

QCoro::Task<void> S3Client::remove(QString key, CancelToken token) const
{
    // With an empty key the request would address the bucket itself, and DELETE on that asks for
    // the bucket's removal.
    if (key.isEmpty())
        throw S3Error::badResponse();
    S3Request deleteRequest = request("DELETE", key);
    const S3Answer answer = co_await send(std::move(deleteRequest), token);
    check(answer);
}

QCoro::Task<void> S3Client::download(
    QString key, std::string to, qint64 limit, Progress progress, Stop stop, CancelToken token) const
{
    S3Request getRequest = request("GET", key);
    // Goes to the transport directly, because send limits the answer to maxBody while a download
    // has the caller's own limit.
    const S3Answer answer = co_await m_transport->download(
        std::move(getRequest), std::move(to), limit, std::move(progress), std::move(stop), token);
    check(answer);
}

namespace {

// Closes the descriptor on every way out of upload, exceptions included. It must not be copied, as
// both copies would close the same number.
struct OpenFile {
    int fd = -1;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QCoro::Task<void> S3Client::upload(std::string from, QString key, Progress progress, CancelToken token) const
{
    // One descriptor for the size and the bytes: a file swapped between the two (for a link to
    // another file) cannot send a body other than the one measured.
    OpenFile file;
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before it can be refused.
    file.fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // With O_NOFOLLOW a symbolic link as the last part of the path fails here with ELOOP.
    if (file.fd < 0)
        throw PosixError(errno);
    struct stat facts {};
    if (::fstat(file.fd, &facts) != 0)
        throw PosixError(errno);
    // Directories, devices and FIFOs have no size that could be announced as the length of a body.
    if (!S_ISREG(facts.st_mode))
        throw PosixError(EINVAL);
    const qint64 length = facts.st_size;
    if (length > maxUpload)
        throw S3Error::tooLarge();
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("Content-Length"), QString::number(length));
    // The unsigned payload marker leaves the body out of the signature, so the file need not be
    // read once for a hash and again for sending.
    S3Request putRequest = request("PUT", key, S3Signer::Query(), headers, S3Signer::unsignedPayload);
    // One hour, as 3,600,000 milliseconds.
    putRequest.timeoutMilliseconds = 3'600'000;
    // The descriptor is lent to the transport. file stays in the coroutine's frame until the await
    // is over, so it is still open while the bytes are read.
    const S3Answer answer =
        co_await m_transport->sendFile(std::move(putRequest), file.fd, length, maxBody, std::move(progress), token);
    check(answer);
}

// Stores an empty object under the key exactly as given. No slash is added here, so the caller has
// to pass the key with the one that marks a folder.
QCoro::Task<void> S3Client::makeFolder(QString key, CancelToken token) const
{
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("Content-Length"), QStringLiteral("0"));
    S3Request putRequest = request("PUT", key, S3Signer::Query(), headers);
    S3Answer answer;
    try {
        answer = co_await send(std::move(putRequest), token);
    } catch (const S3Error& error) {
        // An oversized answer to a body-sending request is not understood, not a large file.
        if (error.kind == S3Error::Kind::tooLarge)
            throw S3Error::badResponse();
        throw;
    }
    check(answer);
}

std::optional<QDateTime> S3Client::httpDate(const QString& text)
{
    // By hand, in UTC: Qt's RFC 2822 reader refuses "GMT" and a locale pattern reads local time.
    static const QStringList days { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    static const QStringList months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // The form is fixed at six parts with set widths; a doubled space makes an extra empty part
    // and is refused. The weekday must be a known name but is not compared with the date.
    const QStringList parts = text.split(u' ');
    if (parts.size() != 6 || parts[0].size() != 4 || !parts[0].endsWith(u',') || !days.contains(parts[0].chopped(1))
        || parts[5] != u"GMT" || parts[1].size() != 2 || parts[3].size() != 4 || parts[4].size() != 8)
        return std::nullopt;
    // An unknown month has index -1 and becomes 0, which is refused below; "Mar" has index 2 and
    // becomes 3.
    const int month = int(months.indexOf(parts[2])) + 1;
    bool dayOk = false;
    bool yearOk = false;
    const int day = parts[1].toInt(&dayOk);
    const int year = parts[3].toInt(&yearOk);
    const QTime time = QTime::fromString(parts[4], QStringLiteral("HH:mm:ss"));
    const QDate date(year, month, day);
    if (month == 0 || !dayOk || !yearOk || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

} // namespace vf
