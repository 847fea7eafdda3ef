#include "Connections/S3Client.h"
#include "Connections/S3Error.h"
#include "Connections/S3NetworkTransport.h"

#include "TestSupport/FakeS3.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::FakeS3;

S3Client clientOf(const FakeS3& fake, const QString& host = QStringLiteral("127.0.0.1"))
{
    return S3Client(host, fake.port(), QStringLiteral("bucket"), QStringLiteral("us-east-1"), false,
        S3Credentials { QStringLiteral("AKID"), QStringLiteral("secret"), std::nullopt },
        std::make_unique<S3NetworkTransport>());
}

template<class T>
std::optional<S3Error> failureOf(QCoro::Task<T> task)
{
    try {
        test::runTask(std::move(task));
    } catch (const S3Error& error) {
        return error;
    }
    return std::nullopt;
}

QByteArray page(const QByteArray& inner)
{
    return "<ListBucketResult><Name>bucket</Name>" + inner + "</ListBucketResult>";
}

TEST(S3FakeStoreTests, WireCarriesTheSignedHostPathAndNoEncoding)
{
    FakeS3 fake("secret");
    ASSERT_TRUE(fake.isListening());
    fake.script = [](const FakeS3::Request&) { return FakeS3::answer(404, "not xml"); };
    EXPECT_FALSE(test::runTask(clientOf(fake, "LocalHost").head("a b/c+d")).has_value());
    ASSERT_EQ(fake.requests.size(), 1u);
    const FakeS3::Request& request = fake.requests[0];
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.target, "/bucket/a%20b/c%2Bd");
    EXPECT_EQ(request.header("Host"), "LocalHost:" + QByteArray::number(fake.port()));
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    EXPECT_TRUE(request.header("Cookie").isEmpty());
    EXPECT_TRUE(request.signatureValid);
}

TEST(S3FakeStoreTests, IPv6LoopbackIsBracketed)
{
    FakeS3 fake("secret", QHostAddress::LocalHostIPv6);
    if (!fake.isListening())
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    fake.script = [](const FakeS3::Request&) { return FakeS3::answer(200, page("")); };
    EXPECT_TRUE(test::runTask(clientOf(fake, "::1").list("")).empty());
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].header("Host"), "[::1]:" + QByteArray::number(fake.port()));
    EXPECT_TRUE(fake.requests[0].signatureValid);
}

TEST(S3FakeStoreTests, AnotherLoopbackAddressOnlyGetsTls)
{
    FakeS3 fake("secret", QHostAddress("127.0.0.2"));
    if (!fake.isListening())
        GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    const auto failure = failureOf(clientOf(fake, "127.0.0.2").list(""));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, S3Error::Kind::transport);
    EXPECT_TRUE(fake.requests.empty());
    ASSERT_FALSE(fake.openings.empty());
    EXPECT_EQ(fake.openings[0].at(0), char(0x16)); // a TLS handshake record, no clear-text request
}

struct Scripted {
    const char* name;
    std::function<QByteArray(int)> answerOf; // by the number of the request
    S3Error::Kind kind;
    QString sentence = {};
    std::size_t requests = 1;
};

TEST(S3FakeStoreTests, AnswersAreCheckedByTheirRules)
{
    const QByteArray more = "<IsTruncated>true</IsTruncated><NextContinuationToken>t/+=</NextContinuationToken>";
    const std::vector<Scripted> cases {
        {"repeated token", [&](int) { return FakeS3::answer(200, page("<Contents><Key>a</Key></Contents>" + more)); },
            S3Error::Kind::badResponse, {}, 2},
        {"token without items", [&](int) { return FakeS3::answer(200, page(more)); }, S3Error::Kind::badResponse},
        {"error document with 200", [](int) { return FakeS3::answer(200, "<Error><Code>X</Code></Error>"); },
            S3Error::Kind::badResponse},
        {"too large announced",
            [](int) { return FakeS3::answer(200, "", {{"Content-Length", "40000000"}}); }, S3Error::Kind::tooLarge},
        {"403 without a body", [](int) { return FakeS3::answer(403); }, S3Error::Kind::service,
            "The storage service answered 403 (HTTP403)."},
        {"redirect not followed",
            [](int) { return FakeS3::answer(301, "", {{"Location", "http://127.0.0.1:1/elsewhere"}}); },
            S3Error::Kind::service, "The storage service answered 301 (HTTP301)."},
    };
    for (const Scripted& example : cases) {
        SCOPED_TRACE(example.name);
        FakeS3 fake("secret");
        fake.script = [&](const FakeS3::Request&) { return example.answerOf(int(fake.requests.size())); };
        const auto failure = failureOf(clientOf(fake).list(""));
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, example.kind);
        if (!example.sentence.isEmpty()) {
            EXPECT_EQ(failure->message(), example.sentence);
        }
        EXPECT_EQ(fake.requests.size(), example.requests);
        for (const auto& request : fake.requests)
            EXPECT_TRUE(request.signatureValid);
    }
}

TEST(S3FakeStoreTests, TruncatedPageWithoutTokenEndsTheListing)
{
    FakeS3 fake("secret");
    fake.script = [](const FakeS3::Request&) {
        return FakeS3::answer(200, page("<IsTruncated>true</IsTruncated><Contents><Key>a</Key></Contents>"));
    };
    EXPECT_EQ(test::runTask(clientOf(fake).list("")).size(), 1u);
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].target, "/bucket/?list-type=2&prefix=&delimiter=%2F");
}

TEST(S3FakeStoreTests, CopyAnswerMustBeACopyResult)
{
    FakeS3 fake("secret");
    fake.script = [](const FakeS3::Request&) { return FakeS3::answer(200, "<CopyObjectResult></CopyObjectResult>"); };
    test::runTask(clientOf(fake).copy(QString::fromUtf8("a+b é"), "c"));
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].header("x-amz-copy-source"), "/bucket/a%2Bb%20%C3%A9");
    EXPECT_TRUE(fake.requests[0].signatureValid);
}

TEST(S3FakeStoreTests, SilenceTimesOutAndCancellingStops)
{
    FakeS3 fake("secret");
    fake.script = [](const FakeS3::Request&) { return QByteArray(); }; // never answers
    const S3Client client = clientOf(fake);
    S3NetworkTransport transport;

    S3Request slow = client.request("GET", "k");
    slow.timeoutMilliseconds = 300;
    const auto timedOut = failureOf(transport.send(slow, S3Client::maxBody, {}));
    ASSERT_TRUE(timedOut.has_value());
    EXPECT_EQ(timedOut->message(), "The request timed out.");

    CancelSource source;
    auto task = transport.send(client.request("GET", "k"), S3Client::maxBody, source.token());
    ASSERT_TRUE(test::waitUntil([&] { return fake.requests.size() == 2; }));
    source.cancel();
    EXPECT_THROW(test::runTask(std::move(task)), Cancelled);
}

} // namespace
} // namespace vf
