/*
 * Runs AppUpdateCheck::fetch against a local HTTPS server and checks the body, or the sentence
 * shown for a failure. The settings replace name resolution with a table and then map the accepted
 * address to loopback, so the address check sees public-looking answers while the connections stay
 * on the machine. The server logs what arrives, and the tests compare that log and a look-up
 * counter with the number of steps a fetch should take. The certificate is shared by the whole
 * suite, while server and counter are new for each test.
 */
#include "AppUpdates/AppUpdateCheck.h"

#include "TestSupport/LocalTLSServer.h"
#include "TestSupport/RunTask.h"

#include <QSslSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <variant>

namespace vf {
namespace {

using namespace std::chrono_literals;
using FeedAddress::Address;
// A body, or the sentence a failure is shown with.
using Result = std::variant<QByteArray, QString>;

} // namespace
} // namespace vf

namespace std {
// Readable failures: the sentence, or the body's size and start.
inline void PrintTo(const vf::Result& result, std::ostream* out)
{
    // Result is an alias of std::variant, so argument-dependent lookup finds a printer in std but
    // not one in vf. Cutting the body to 16 bytes keeps an 8 MiB answer out of the test log.
    if (const QString* text = std::get_if<QString>(&result))
        *out << "sentence \"" << text->toStdString() << '"';
    else
        *out << std::get<QByteArray>(result).size() << " bytes \"" << std::get<QByteArray>(result).left(16).toStdString() << '"';
}
} // namespace std

namespace vf {
namespace {

// An HTTPS server on 127.0.0.1 with a certificate for the test names, answering from a table of
// paths. It records every connection and each request's path and Host header.
class FeedServer {
public:
    struct Request {
        QByteArray path;
        QByteArray host;
        // Counted separately because host keeps just the last value, which would hide a duplicate
        // header.
        int hostLines = 0;
        QByteArray accept;
        bool hasCookie = false;
    };
    // In order of arrival, redirect targets included, so tests can address a step of a fetch by
    // its index.
    std::vector<Request> requests;

    // The handler captures this, so the object must stay where it was built; the fixture holds it
    // through a pointer.
    explicit FeedServer(const test::SelfSignedIdentity& identity)
        : m_server(identity, [this](QSslSocket* socket, const QByteArray& head) { take(socket, head); })
    {
    }

    int connections() const { return m_server.connections; }
    quint16 port() const { return m_server.port(); }
    QByteArray origin(const char* name) const { return m_server.origin(name); }

private:
    void take(QSslSocket* socket, const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        Request request;
        // For "GET /ok HTTP/1.1" the second word is "/ok". With no second word, value gives an
        // empty path, which ends in the final 404.
        request.path = lines.front().split(' ').value(1);
        // Header names are case-insensitive, hence the lowering before the comparison. Splitting
        // at the line feed leaves a carriage return on each line, which trimmed removes from the
        // values kept.
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("host:")) {
                request.host = line.mid(5).trimmed();
                ++request.hostLines;
            } else if (line.toLower().startsWith("accept:")) {
                request.accept = line.mid(7).trimmed();
            } else if (line.toLower().startsWith("cookie:")) {
                request.hasCookie = true;
            }
        // Logged before the answer is written, so a client that has its answer is already in the
        // list, and so is one left waiting by /stall.
        requests.push_back(request);
        answer(socket, request.path);
    }

    void answer(QSslSocket* socket, const QByteArray& path)
    {
        // Callers pass the status line and headers without a final line break; the blank line that
        // ends the head is added here.
        const auto send = [socket](const QByteArray& head, const QByteArray& body = {}) {
            socket->write(head + "\r\n\r\n" + body);
        };
        const auto redirect = [&](const QByteArray& to) {
            send("HTTP/1.1 301 Moved Permanently\r\nLocation: " + to + "\r\nContent-Length: 0");
        };
        // The sizes are written out in the headers but the bodies use bodyLimit, so a new limit
        // means changing both. 8388608 is accepted and 8388609 is one byte too many. The bare "ok"
        // sent by /relative resolves against that path to /ok.
        if (path == "/ok")
            send("HTTP/1.1 200 OK\r\nContent-Length: 5", "hello");
        else if (path == "/empty")
            send("HTTP/1.1 204 No Content");
        else if (path == "/missing")
            send("HTTP/1.1 404 Not Found\r\nContent-Length: 9", "not found");
        else if (path == "/broken")
            send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0");
        else if (path == "/to-http")
            redirect("http://feed.test:" + QByteArray::number(port()) + "/ok");
        else if (path == "/to-local")
            redirect(origin("evil.test") + "/ok");
        else if (path == "/to-localhost")
            redirect("https://localhost:" + QByteArray::number(port()) + "/ok");
        else if (path == "/to-other")
            redirect(origin("other.test") + "/ok");
        else if (path == "/relative")
            send("HTTP/1.1 302 Found\r\nLocation: ok\r\nSet-Cookie: session=1; Path=/\r\nContent-Length: 0");
        else if (path == "/loop")
            send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0");
        else if (path == "/announced-large")
            // The body never comes: only the announcement can end this in time.
            send("HTTP/1.1 200 OK\r\nContent-Length: 8388609");
        else if (path == "/exact")
            send("HTTP/1.1 200 OK\r\nContent-Length: 8388608", QByteArray(AppUpdateCheck::bodyLimit, 'x'));
        else if (path == "/chunked-exact" || path == "/chunked-large")
            chunked(socket, AppUpdateCheck::bodyLimit + (path == "/chunked-large" ? 1 : 0));
        else if (path == "/stall")
            send("HTTP/1.1 200 OK\r\nContent-Length: 10", "ab");
        else
            send("HTTP/1.1 404 Not Found\r\nContent-Length: 0");
    }

    static void chunked(QSslSocket* socket, qint64 size)
    {
        // No length is announced, so the client can find out that the body is too large only by
        // counting what arrives.
        socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        const qint64 chunk = 65'536;
        for (qint64 sent = 0; sent < size; sent += chunk) {
            // The limit of 8,388,608 bytes is 128 chunks of 65,536. The exact body therefore has
            // no short chunk, and the large one ends with a 129th chunk of a single byte. Lengths
            // go out in hexadecimal, 10000 for a full chunk.
            const qint64 length = std::min(chunk, size - sent);
            socket->write(QByteArray::number(length, 16) + "\r\n" + QByteArray(length, 'y') + "\r\n");
        }
        // The zero-length chunk marks the end of the body; without it the client would go on
        // waiting.
        socket->write("0\r\n\r\n");
    }

    // Declared after requests so that it is built later and destroyed earlier: its handler writes
    // to that list.
    test::LocalTLSServer m_server;
};

class AppUpdateFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_identity = new test::SelfSignedIdentity(test::SelfSignedIdentity::forNames(
            {"feed.test", "other.test", "evil.test", "mixed.test", "pin.test"}));
        ASSERT_TRUE(s_identity->failure.empty()) << s_identity->failure;
    }
    static void TearDownTestSuite() { delete s_identity; }

    void SetUp() override { server = std::make_unique<FeedServer>(*s_identity); }

    // The test names: public-looking answers the tests reach on loopback, and names that
    // resolve to local addresses. wrong.test is not on the certificate.
    AppUpdateCheck::FetchSettings settings()
    {
        AppUpdateCheck::FetchSettings made;
        // The certificate is self-signed, so it has to be supplied as an authority for the
        // handshake to succeed.
        made.authorities = {s_identity->certificate};
        // Captures its own copy of the shared pointer and not the fixture, so copies of the
        // settings all count into one number.
        made.resolver = [lookups = lookups](const QString& name) -> std::vector<Address> {
            ++*lookups;
            const std::map<QString, std::vector<Address>> table = {
                {QStringLiteral("feed.test"), {Address::ipv4({203, 0, 113, 5})}},
                {QStringLiteral("other.test"), {Address::ipv4({203, 0, 113, 6})}},
                {QStringLiteral("wrong.test"), {Address::ipv4({203, 0, 113, 5})}},
                {QStringLiteral("pin.test"), {Address::ipv4({203, 0, 113, 7})}},
                {QStringLiteral("evil.test"), {Address::ipv4({127, 0, 0, 1})}},
                {QStringLiteral("mixed.test"), {Address::ipv4({203, 0, 113, 5}), Address::ipv4({127, 0, 0, 1})}},
            };
            const auto found = table.find(name);
            // An unknown name gives an empty list and not an exception, which is how the tests
            // express a failed look-up.
            return found == table.end() ? std::vector<Address> {} : found->second;
        };
        // Applied to an address that has already passed the check. Were the check made on the
        // result, every name would look local and be refused.
        made.reach = [](const Address& address) {
            // Nothing listens on 127.0.0.2: only the checked address is ever dialled.
            return address == Address::ipv4({203, 0, 113, 7}) ? Address::ipv4({127, 0, 0, 2}) : Address::ipv4({127, 0, 0, 1});
        };
        return made;
    }

    QUrl url(const char* name, const char* path) const { return QUrl::fromEncoded(server->origin(name) + path); }

    // The body, or the sentence the failure is shown with.
    Result fetch(const QUrl& address, AppUpdateCheck::FetchSettings with)
    {
        // A std::runtime_error is passed on, so it fails the test instead of being compared as a
        // sentence. Anything else thrown becomes the text a user would see.
        try {
            return test::runTask(AppUpdateCheck::fetch(address, std::move(with)), 60s);
        } catch (const std::runtime_error&) {
            throw;
        } catch (...) {
            return AppUpdateCheck::failure(std::current_exception());
        }
    }
    Result fetch(const QUrl& address) { return fetch(address, settings()); }

    static inline test::SelfSignedIdentity* s_identity = nullptr;
    std::unique_ptr<FeedServer> server;
    // The test framework builds a new fixture object for each test, so counting starts at zero
    // every time.
    std::shared_ptr<std::atomic<int>> lookups = std::make_shared<std::atomic<int>>(0);
};

// The same kinds of bad address have two sentences: this one when a redirect leads there, the next
// one when the fetch was asked to start there.
const QString kMoved = QString::fromUtf8("Its update feed moved to an address that isn’t secure.");
const QString kRefused = QString::fromUtf8("Its update feed isn’t a secure web address, so VellFiles doesn’t read it.");
const QString kTooLarge = QString::fromUtf8("Its update feed is too large to be one.");
const QString kUnreachable = QString::fromUtf8("Its update server couldn’t be reached.");

TEST_F(AppUpdateFetch, AnswersAndStatusesBecomeBodiesOrTheirSentences)
{
    const struct {
        const char* path;
        Result result;
    } cases[] = {
        {"/ok", QByteArray("hello")},
        {"/empty", QByteArray()},
        {"/missing", QStringLiteral("Its update server answered with an error (404).")},
        {"/broken", QStringLiteral("Its update server answered with an error (500).")},
        {"/to-http", kMoved},
        {"/to-local", kMoved},
        {"/to-localhost", kMoved},
        {"/to-other", QByteArray("hello")},
        {"/relative", QByteArray("hello")},
        {"/loop", kMoved},
        {"/announced-large", kTooLarge},
        {"/chunked-large", kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fetch(url("feed.test", c.path)), c.result);
    }
}

TEST_F(AppUpdateFetch, TheRequestGoesToTheCheckedAddressUnderItsName)
{
    EXPECT_EQ(fetch(url("feed.test", "/to-other")), Result(QByteArray("hello")));
    // Two requests, /to-other and then /ok on the second host. The test stops here on any other
    // count because the lines below index the list.
    ASSERT_EQ(server->requests.size(), 2u);
    const QByteArray port = QByteArray::number(server->port());
    EXPECT_EQ(server->requests[0].host, "feed.test:" + port);
    EXPECT_EQ(server->requests[1].host, "other.test:" + port);
    // The name alone: no second Host naming the address connected to.
    EXPECT_EQ(server->requests[0].hostLines, 1);
    EXPECT_EQ(server->requests[1].hostLines, 1);
    EXPECT_EQ(server->requests[1].path, "/ok");
    // One look-up for each of the two names, so the redirect target goes through the resolver too.
    EXPECT_EQ(*lookups, 2);

    // A cookie set on the way is never sent back.
    EXPECT_EQ(fetch(url("feed.test", "/relative")), Result(QByteArray("hello")));
    // Two more requests: index 2 is /relative, whose answer sets the cookie, and index 3 is the
    // /ok it leads to.
    ASSERT_EQ(server->requests.size(), 4u);
    EXPECT_EQ(server->requests[3].path, "/ok");
    EXPECT_FALSE(server->requests[3].hasCookie);
    EXPECT_EQ(server->requests[3].accept, "application/rss+xml, application/xml, application/json;q=0.9, */*;q=0.5");

    // The certificate is checked against the name, not the address connected to.
    EXPECT_EQ(fetch(url("wrong.test", "/ok")), Result(kUnreachable));
    EXPECT_EQ(server->requests.size(), 4u);
}

TEST_F(AppUpdateFetch, RedirectsAreFollowedTenTimesAtMost)
{
    EXPECT_EQ(fetch(url("feed.test", "/loop")), Result(kMoved));
    // The first request plus ten followed redirects. The eleventh answer is a redirect again and
    // ends the fetch.
    EXPECT_EQ(server->requests.size(), 11u);
}

TEST_F(AppUpdateFetch, ANameWithAnyLocalAnswerIsRefusedBeforeAnyConnection)
{
    // The first answer for mixed.test is public-looking and the second is loopback, so checking
    // just the first would let it through.
    for (const char* name : {"mixed.test", "evil.test"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fetch(url(name, "/ok")), Result(kRefused));
    }
    for (const char* address : {"http://feed.test/ok", "https://localhost/ok", "https://127.0.0.1/ok", "https://[::1]/ok",
                                "https://10.0.0.1/ok"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(fetch(QUrl(QString::fromLatin1(address))), Result(kRefused));
    }
    // Connections are counted apart from requests, which also catches one that was opened and
    // dropped before sending anything.
    EXPECT_EQ(server->connections(), 0);
    EXPECT_TRUE(server->requests.empty());
}

// pin.test resolves once to an address the tests reach as 127.0.0.2, where nothing listens: had
// the loader looked the name up again, it would have failed to find it instead.
TEST_F(AppUpdateFetch, TheNameIsResolvedOnceAndOnlyTheAnswerIsDialled)
{
    try {
        // Calls the loader directly because the fixture's fetch would reduce the error to its
        // sentence. That sentence is the same for an unknown name, so the code is what tells a
        // refused connection from a failed look-up.
        test::runTask(AppUpdateCheck::fetch(url("pin.test", "/ok"), settings()), 60s);
        ADD_FAILURE() << "fetched";
    } catch (const AppUpdateCheck::NetworkError& error) {
        EXPECT_EQ(error.code, QNetworkReply::ConnectionRefusedError);
        EXPECT_EQ(error.message(), kUnreachable);
    }
    EXPECT_EQ(*lookups, 1);
    EXPECT_EQ(server->connections(), 0);
    // A name nobody knows fails as unreachable, without a second look-up either.
    EXPECT_EQ(fetch(url("unknown.test", "/ok")), Result(kUnreachable));
    EXPECT_EQ(*lookups, 2);
}

TEST_F(AppUpdateFetch, ABodyOfExactlyTheLimitIsReturned)
{
    for (const char* path : {"/exact", "/chunked-exact"}) {
        SCOPED_TRACE(path);
        const Result result = fetch(url("feed.test", path));
        // The streamed part is evaluated only when the assertion fails; on success, asking for the
        // QString would throw because the variant holds a body.
        ASSERT_TRUE(std::holds_alternative<QByteArray>(result)) << std::get<QString>(result).toStdString();
        EXPECT_EQ(std::get<QByteArray>(result).size(), AppUpdateCheck::bodyLimit);
    }
}

TEST_F(AppUpdateFetch, AServerThatStopsAnsweringRunsOutOfTime)
{
    // /stall announces 10 bytes, sends 2 and goes quiet. Each half of the test shortens one limit
    // and leaves the other at its default, so either must be able to end the fetch alone.
    AppUpdateCheck::FetchSettings quick = settings();
    quick.idleLimit = 300ms;
    EXPECT_EQ(fetch(url("feed.test", "/stall"), quick),
              Result(QString::fromUtf8("Its update server didn’t answer in time.")));
    AppUpdateCheck::FetchSettings total = settings();
    total.totalLimit = 300ms;
    EXPECT_EQ(fetch(url("feed.test", "/stall"), total),
              Result(QString::fromUtf8("Its update server didn’t answer in time.")));
}

TEST_F(AppUpdateFetch, ACancelledFetchEndsAsCancelled)
{
    CancelSource source;
    AppUpdateCheck::FetchSettings cancellable = settings();
    cancellable.token = source.token();
    // Cancelled once the server has the request, while the answer stalls.
    QTimer watch;
    // Polls until the request is logged, so the cancellation hits a fetch in progress and not one
    // yet to connect.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!server->requests.empty())
            source.cancel();
    });
    watch.start(5ms);
    // Bypasses the fixture's fetch so that the exception type itself can be checked.
    EXPECT_THROW(test::runTask(AppUpdateCheck::fetch(url("feed.test", "/stall"), cancellable), 60s), Cancelled);
}

} // namespace
} // namespace vf
