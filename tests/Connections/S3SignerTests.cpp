#include "Connections/S3Signer.h"

#include "Support/Sha256.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

const S3Credentials awsExample { QStringLiteral("AKIAIOSFODNN7EXAMPLE"),
    QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"), std::nullopt };
const QDateTime awsExampleTime(QDate(2013, 5, 24), QTime(0, 0), QTimeZone::utc());

struct Published {
    const char* name;
    QString method;
    QString path;
    S3Signer::Query query;
    QMap<QString, QString> headers;
    QString payloadHash;
    QString signedHeaders;
    QString signature;
};

// The four worked examples of the Amazon S3 API Reference ("Signature Calculations for the
// Authorization Header: Transferring Payload in a Single Chunk").
TEST(S3SignerTests, PublishedAwsExamplesGiveTheirAuthorization)
{
    const std::vector<Published> examples {
        {"GET Object", "GET", "/test.txt", {}, {{"Range", "bytes=0-9"}}, S3Signer::emptyHash,
            "host;range;x-amz-content-sha256;x-amz-date",
            "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"PUT Object", "PUT", "/test%24file.text", {},
            {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
            "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072",
            "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
            "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"GET Bucket Lifecycle", "GET", "/", {{"lifecycle", ""}}, {}, S3Signer::emptyHash,
            "host;x-amz-content-sha256;x-amz-date",
            "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"Get Bucket (List Objects)", "GET", "/", {{"max-keys", "2"}, {"prefix", "J"}}, {}, S3Signer::emptyHash,
            "host;x-amz-content-sha256;x-amz-date",
            "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const Published& example : examples) {
        SCOPED_TRACE(example.name);
        const auto headers = S3Signer::sign(example.method, "examplebucket.s3.amazonaws.com", example.path,
            example.query, example.headers, example.payloadHash, awsExample, "us-east-1", awsExampleTime);
        EXPECT_EQ(headers.value("Authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, SignedHeaders="
                + example.signedHeaders + ", Signature=" + example.signature);
        EXPECT_EQ(headers.value("x-amz-date"), "20130524T000000Z");
        EXPECT_EQ(headers.value("x-amz-content-sha256"), example.payloadHash);
    }
}

// The signer's canonical request is private; an independent rebuild of it with the expected
// canonical text must give the same signature, which proves that text byte for byte.
QString signatureOver(const QString& canonicalRequest, const QDateTime& date)
{
    const auto span = [](const auto& data) { return std::as_bytes(std::span(data.data(), std::size_t(data.size()))); };
    const QString amzDate = date.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    const QByteArray request = canonicalRequest.toUtf8();
    const QString stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + amzDate.left(8)
        + "/us-east-1/s3/aws4_request\n" + S3Signer::hex(Sha256::of(span(request)));
    auto key = Sha256::hmac(span(QByteArray("AWS4wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")), span(amzDate.left(8).toUtf8()));
    for (const QByteArray& part : {QByteArray("us-east-1"), QByteArray("s3"), QByteArray("aws4_request")})
        key = Sha256::hmac(std::as_bytes(std::span(key)), span(part));
    return S3Signer::hex(Sha256::hmac(std::as_bytes(std::span(key)), span(stringToSign.toUtf8())));
}

struct Canonical {
    const char* name;
    QString path;
    S3Signer::Query query;
    QMap<QString, QString> headers;
    QString canonicalRequest; // with DATE for the amz date
};

TEST(S3SignerTests, CanonicalRequestFollowsTheSigningRules)
{
    const QString tail = "host:h\nx-amz-content-sha256:" + QString(S3Signer::emptyHash) + "\nx-amz-date:DATE\n\n";
    const QString signedTail = "host;x-amz-content-sha256;x-amz-date\n" + QString(S3Signer::emptyHash);
    const std::vector<Canonical> cases {
        {"query sorted and encoded", "/", {{"prefix", "photos/2024 summer/"}, {"list-type", "2"}, {"delimiter", "/"}}, {},
            "GET\n/\ndelimiter=%2F&list-type=2&prefix=photos%2F2024%20summer%2F\n" + tail + signedTail},
        {"equal names ordered by value", "/", {{"a", "z"}, {"a", "b"}, {"a", "="}}, {},
            "GET\n/\na=%3D&a=b&a=z\n" + tail + signedTail},
        {"empty value keeps name and =", "/", {{"lifecycle", ""}}, {}, "GET\n/\nlifecycle=\n" + tail + signedTail},
        {"empty query leaves an empty line", "/k", {}, {}, "GET\n/k\n\n" + tail + signedTail},
        {"path signed as given", "/photos/a%20b.jpg", {}, {}, "GET\n/photos/a%20b.jpg\n\n" + tail + signedTail},
        {"header names lower-cased", "/", {}, {{"Content-Length", "0"}},
            "GET\n/\n\ncontent-length:0\n" + tail + "content-length;" + signedTail},
        {"own headers replace the caller's", "/", {},
            {{"Host", "evil"}, {"X-Amz-Date", "19990101T000000Z"}, {"x-amz-content-sha256", "x"}},
            "GET\n/\n\n" + tail + signedTail},
        {"outer blanks trimmed, inner kept", "/", {}, {{"x-amz-meta-a", " \t two  words  "}},
            "GET\n/\n\n" + tail.chopped(1) + "x-amz-meta-a:two  words\n\nhost;x-amz-content-sha256;x-amz-date;x-amz-meta-a\n"
                + QString(S3Signer::emptyHash)},
    };
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 25, 9), QTimeZone::utc());
    for (const Canonical& example : cases) {
        SCOPED_TRACE(example.name);
        const auto headers = S3Signer::sign("GET", "h", example.path, example.query, example.headers,
            S3Signer::emptyHash, awsExample, "us-east-1", when);
        QString expected = example.canonicalRequest;
        expected.replace("DATE", "20240305T142509Z");
        EXPECT_TRUE(headers.value("Authorization").endsWith("Signature=" + signatureOver(expected, when)))
            << headers.value("Authorization").toStdString();
    }
}

TEST(S3SignerTests, EncodingKeepsTheUnreservedSetOnly)
{
    const struct {
        QString text;
        bool keepSlash;
        QString encoded;
    } cases[] {
        {"a b/c+d", true, "a%20b/c%2Bd"},
        {"a b/c+d", false, "a%20b%2Fc%2Bd"},
        {"AZaz09-._~", false, "AZaz09-._~"},
        {"x=1&y", false, "x%3D1%26y"},
        {QString::fromUtf8("é"), true, "%C3%A9"},
        {QString::fromUtf8("😀"), true, "%F0%9F%98%80"},
        {QString(QChar(0xD800)) + "a b", true, QString(QChar(0xD800)) + "a b"},
    };
    for (const auto& example : cases)
        EXPECT_EQ(S3Signer::encode(example.text, example.keepSlash), example.encoded) << example.text.toStdString();
}

TEST(S3SignerTests, DateIsTheUtcDayAndResultHoldsNoHost)
{
    // 00:30 on 6 March one hour ahead of UTC is still 5 March in UTC.
    const QDateTime local(QDate(2024, 3, 6), QTime(0, 30), QTimeZone(3600));
    const auto plain = S3Signer::sign("GET", "h", "/", {}, {}, S3Signer::emptyHash, awsExample, "eu-west-1", local);
    EXPECT_EQ(plain.value("x-amz-date"), "20240305T233000Z");
    EXPECT_TRUE(plain.value("Authorization").contains("/20240305/eu-west-1/s3/aws4_request,"));
    EXPECT_EQ(plain.size(), 3);
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        EXPECT_NE(it.key().toLower(), "host");

    S3Credentials withToken = awsExample;
    withToken.sessionToken = "token";
    const auto temporary = S3Signer::sign("GET", "h", "/", {}, {}, S3Signer::emptyHash, withToken, "eu-west-1", local);
    EXPECT_EQ(temporary.size(), 4);
    EXPECT_EQ(temporary.value("x-amz-security-token"), "token");
    EXPECT_TRUE(temporary.value("Authorization").contains("x-amz-date;x-amz-security-token, Signature="));
}

} // namespace
} // namespace vf
