#include "Connections/S3Client.h"
#include "Connections/S3Error.h"
#include "Connections/S3NetworkTransport.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/S3Peer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

const S3Credentials someKey { QStringLiteral("AKID"), QStringLiteral("secret"), std::nullopt };

S3Client clientFor(const QString& host, std::optional<int> port, const QString& bucket, bool pathStyle,
    S3Credentials credentials = someKey)
{
    return S3Client(host, port, bucket, QStringLiteral("us-east-1"), pathStyle, std::move(credentials),
        std::make_unique<S3NetworkTransport>());
}

struct Addressing {
    const char* name;
    QString host;
    std::optional<int> port;
    QString bucket;
    bool pathStyle;
    QString key;
    QByteArray url;       // as encoded on the wire
    QByteArray hostHeader; // as signed and sent
};

TEST(S3ClientTests, RequestsAreAddressedAsSigned)
{
    const std::vector<Addressing> cases {
        {"local host keeps its spelling", "LocalHost", 9000, "b", false, "k", "http://localhost:9000/b/k", "LocalHost:9000"},
        {"dotted bucket goes path-style", "s3.example.com", {}, "my.bucket", false, "k",
            "https://s3.example.com/my.bucket/k", "s3.example.com"},
        {"virtual-hosted key encoding", "s3.example.com", {}, "b", false, "a b/c+d", "https://b.s3.example.com/a%20b/c%2Bd",
            "b.s3.example.com"},
        {"another loopback address is not local", "127.0.0.2", 9000, "b", false, "k", "https://127.0.0.2:9000/b/k",
            "127.0.0.2:9000"},
        {"IPv6 bracketed", "::1", 9000, "b", false, "k", "http://[::1]:9000/b/k", "[::1]:9000"},
        {"explicit 443 kept", "s3.example.com", 443, "b", true, "k", "https://s3.example.com:443/b/k", "s3.example.com:443"},
        {"listing path ends with a slash", "s3.example.com", {}, "b", true, "", "https://s3.example.com/b/", "s3.example.com"},
    };
    for (const Addressing& example : cases) {
        SCOPED_TRACE(example.name);
        const S3Client client = clientFor(example.host, example.port, example.bucket, example.pathStyle);
        const S3Request request = client.request("GET", example.key);
        EXPECT_EQ(request.url.toEncoded(), example.url);
        EXPECT_EQ(request.host, example.hostHeader);
        const auto authorization = std::find_if(request.headers.cbegin(), request.headers.cend(),
            [](const auto& header) { return header.first == "Authorization"; });
        ASSERT_NE(authorization, request.headers.cend());
        EXPECT_TRUE(authorization->second.contains("SignedHeaders=host;x-amz-content-sha256;x-amz-date,"));
    }
}

TEST(S3ClientTests, UnsafeRequestsAreRefusedBeforeSending)
{
    const auto kindOf = [](const S3Client& client, const QString& key) -> std::optional<S3Error::Kind> {
        try {
            client.request("GET", key);
        } catch (const S3Error& error) {
            return error.kind;
        }
        return std::nullopt;
    };
    EXPECT_EQ(kindOf(clientFor("a%zz", {}, "b", true), "k"), S3Error::Kind::insecure);
    EXPECT_EQ(kindOf(clientFor("s3.example.com", {}, "b", true), "a/../b"), S3Error::Kind::badResponse);
    EXPECT_EQ(kindOf(clientFor("s3.example.com", {}, "b", true), "./b"), S3Error::Kind::badResponse);
    EXPECT_EQ(kindOf(clientFor("s3.example.com", {}, "b", true), "a..b/.c"), std::nullopt);
    // A local host is always path-style: credentials never go in clear text to "b.localhost".
    EXPECT_EQ(clientFor("localhost", 9000, "b", false).request("GET", "k").url.toEncoded(), "http://localhost:9000/b/k");
}

TEST(S3ClientTests, ErrorSentencesFollowTheCode)
{
    const QString longMessage = QString(500, u'x');
    const struct {
        S3Error error;
        QString sentence;
    } cases[] {
        {S3Error::service(403, "AccessDenied", "m"), "The bucket doesn’t allow that with this access key."},
        {S3Error::service(404, "NoSuchKey", ""), "It isn’t in the bucket anymore."},
        {S3Error::service(404, "NoSuchBucket", ""), "There’s no such bucket at this address."},
        {S3Error::service(403, "SignatureDoesNotMatch", ""), "The access key or its secret isn’t right."},
        {S3Error::service(403, "InvalidAccessKeyId", ""), "The access key or its secret isn’t right."},
        {S3Error::service(403, "accessdenied", ""), "The storage service answered 403 (accessdenied)."},
        {S3Error::service(500, "Odd", longMessage), QString(300, u'x')},
        {S3Error::service(403, "HTTP403", ""), "The storage service answered 403 (HTTP403)."},
        {S3Error::timedOut(), "The request timed out."},
    };
    for (const auto& example : cases)
        EXPECT_EQ(example.error.message(), example.sentence);

    S3Answer empty403;
    empty403.status = 403;
    try {
        S3Client::check(empty403);
        ADD_FAILURE() << "403 passed";
    } catch (const S3Error& error) {
        EXPECT_EQ(error.message(), "The storage service answered 403 (HTTP403).");
    }
}

TEST(S3ClientTests, HttpDatesAreReadInUtc)
{
    const QDateTime expected(QDate(2024, 3, 31), QTime(2, 30), QTimeZone::utc());
    EXPECT_EQ(S3Client::httpDate("Sun, 31 Mar 2024 02:30:00 GMT"), expected);
    for (const char* bad : {"Sun, 31 Mar 2024 02:30:00 UTC", "Sun, 31 Foo 2024 02:30:00 GMT", "Sun, 31 Feb 2024 02:30:00 GMT",
             "31 Mar 2024 02:30:00 GMT", "", "Sun, 31 Mar 2024 25:30:00 GMT"})
        EXPECT_FALSE(S3Client::httpDate(bad).has_value()) << bad;
}

// Against the real peer, which checks every signature.
class S3PeerTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer = std::make_unique<test::S3Peer>(QStringLiteral(VF_S3_PEER_DIR));
        if (!peer->skipReason.isEmpty())
            GTEST_SKIP() << peer->skipReason.constData();
        ASSERT_TRUE(peer->failure.isEmpty()) << peer->failure.constData();
    }

    S3Client client(const QString& secret = test::S3Peer::secret) const
    {
        return clientFor("127.0.0.1", peer->port, test::S3Peer::bucket, true,
            S3Credentials { test::S3Peer::accessKey, secret, std::nullopt });
    }

    // An empty object, written the way a folder marker is.
    static void put(const S3Client& client, const QString& key)
    {
        QMap<QString, QString> headers;
        headers.insert("Content-Length", "0");
        const S3Answer answer = test::runTask(client.send(client.request("PUT", key, {}, headers), {}));
        S3Client::check(answer);
    }

    std::unique_ptr<test::S3Peer> peer;
};

std::vector<QString> keysOf(const std::vector<S3Item>& items)
{
    std::vector<QString> keys;
    for (const S3Item& item : items)
        keys.push_back(item.key + (item.isFolder ? " (prefix)" : ""));
    return keys;
}

TEST_F(S3PeerTests, ListsHeadsCopiesAndDeletes)
{
    const S3Client s3 = client();
    const QString odd = QString::fromUtf8("docs/a+b é c.txt");
    for (const QString& key : {QString("a.txt"), QString("docs/"), QString("docs/b.txt"), odd})
        put(s3, key);

    EXPECT_EQ(keysOf(test::runTask(s3.list(""))), (std::vector<QString> {"a.txt", "docs/ (prefix)"}));
    EXPECT_EQ(keysOf(test::runTask(s3.list("docs/"))), (std::vector<QString> {odd, "docs/b.txt"}));

    const auto head = test::runTask(s3.head(odd));
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->size, 0);
    EXPECT_TRUE(head->modified.has_value());
    EXPECT_FALSE(test::runTask(s3.head("missing")).has_value());

    test::runTask(s3.copy(odd, "copied/" + odd));
    EXPECT_TRUE(test::runTask(s3.head("copied/" + odd)).has_value());

    test::runTask(s3.remove(odd));
    EXPECT_FALSE(test::runTask(s3.head(odd)).has_value());
    try {
        test::runTask(s3.remove(""));
        ADD_FAILURE() << "the bucket root was deleted";
    } catch (const S3Error& error) {
        EXPECT_EQ(error.kind, S3Error::Kind::badResponse);
    }
}

TEST_F(S3PeerTests, ListingFollowsContinuationTokens)
{
    const S3Client s3 = client();
    for (int i = 0; i < 1001; ++i)
        put(s3, QStringLiteral("many/%1").arg(i, 4, 10, QChar(u'0')));
    const auto items = test::runTask(s3.listAll("many/"), std::chrono::seconds(60));
    ASSERT_EQ(items.size(), 1001u);
    EXPECT_EQ(items.front().key, "many/0000");
    EXPECT_EQ(items.back().key, "many/1000");
}

TEST_F(S3PeerTests, WrongSecretIsNamed)
{
    try {
        test::runTask(client("wrong").list(""));
        ADD_FAILURE() << "a wrong secret was accepted";
    } catch (const S3Error& error) {
        EXPECT_EQ(error.message(), "The access key or its secret isn’t right.");
    }
}

// Over HTTPS to a host that is not this machine's own name: the store's certificate must chain to
// a trusted authority. A test authority given through the TLS settings is trusted; without it the
// same store is refused before any request is answered.
TEST(S3PeerOverTls, CertificatesAreCheckedAgainstTheTrustedAuthorities)
{
    QTemporaryDir keys;
    const QString dir = keys.path();
    const auto openssl = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    QFile extensions(dir + "/san.ext");
    ASSERT_TRUE(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.2\n");
    extensions.close();
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=VellFiles test authority"}));
    ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "store.key", "-out", "store.csr",
        "-subj", "/CN=127.0.0.2"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", "store.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "store.pem", "-days", "2", "-extfile", "san.ext"}));

    test::S3Peer peer(QStringLiteral(VF_S3_PEER_DIR), QStringLiteral("127.0.0.2"),
        {dir + "/store.key", dir + "/store.pem"});
    if (!peer.skipReason.isEmpty())
        GTEST_SKIP() << peer.skipReason.constData();
    ASSERT_TRUE(peer.failure.isEmpty()) << peer.failure.constData();

    const auto clientTrusting = [&](std::optional<QSslConfiguration> ssl) {
        return S3Client(QStringLiteral("127.0.0.2"), peer.port, test::S3Peer::bucket, QStringLiteral("us-east-1"),
            true, S3Credentials {test::S3Peer::accessKey, test::S3Peer::secret, std::nullopt},
            std::make_unique<S3NetworkTransport>(std::move(ssl)));
    };
    // A large file goes over a connection of the transport's own, held to the same check.
    QFile large(dir + "/large");
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write(QByteArray(600'000, 'x'));
    large.close();
    const std::vector<std::pair<const char*, std::function<QCoro::Task<void>(const S3Client&)>>> requests {
        {"listing", [](const S3Client& client) -> QCoro::Task<void> { co_await client.list(""); }},
        {"large upload", [&](const S3Client& client) { return client.upload(large.fileName().toStdString(), "large"); }},
    };
    for (const auto& [name, request] : requests) {
        SCOPED_TRACE(name);
        try {
            const S3Client untrusting = clientTrusting(std::nullopt);
            test::runTask(request(untrusting));
            ADD_FAILURE() << "a certificate from an unknown authority was accepted";
        } catch (const S3Error& error) {
            EXPECT_EQ(error.kind, S3Error::Kind::transport) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(QStringLiteral("SSL handshake failed"))) << error.message().toStdString();
        }
    }

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromPath(dir + "/ca.pem"));
    ASSERT_EQ(ssl.caCertificates().size(), 1);
    const S3Client trusting = clientTrusting(ssl);
    EXPECT_TRUE(test::runTask(trusting.list("")).empty());
    test::runTask(trusting.upload(large.fileName().toStdString(), "large"));
    const auto uploaded = test::runTask(trusting.head("large"));
    ASSERT_TRUE(uploaded.has_value());
    EXPECT_EQ(uploaded->size, 600'000);
}

} // namespace
} // namespace vf
