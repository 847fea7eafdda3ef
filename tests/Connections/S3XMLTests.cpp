/*
 * Checks how S3's XML answers are read, using small documents built in memory, with no network.
 * Tables of named cases go through the list parser and the error parser, and the results are
 * compared field by field. The two differ in how they refuse input: a listing carries a valid
 * flag, while an unusable error body just gives empty strings. Within an accepted listing, a
 * strange size or time falls back to a default instead of spoiling the page.
 */
#include "Connections/S3ErrorParser.h"
#include "Connections/S3ListParser.h"
#include "Connections/S3XML.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Wraps the inner elements in a complete document with S3's default namespace. Another root name
// gives a document that is well formed but not a listing.
QByteArray listing(const QByteArray& inner, const QByteArray& root = "ListBucketResult")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root
        + " xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>b</Name>" + inner + "</" + root + ">";
}

// The key goes in as raw XML, without escaping, so that cases can pass entities or CDATA. A plain
// ampersand has to be written as &amp;amp; by the caller.
QByteArray object(const QByteArray& key, const QByteArray& size = "1")
{
    return "<Contents><Key>" + key + "</Key><Size>" + size + "</Size></Contents>";
}

struct Refused {
    const char* name;
    QByteArray body;
};

TEST(S3XMLTests, HostileOrBrokenListingsAreInvalid)
{
    const QByteArray good = listing(object("a.txt"));
    // Shows first that the helpers build an accepted listing, so a refusal below comes from what
    // the case changed.
    ASSERT_TRUE(S3ListParser::parse(good).valid);
    QByteArray withZero = good;
    withZero.insert(withZero.indexOf("a.txt"), '\0');
    // The document type case cuts off the first XML declaration because it brings its own. The
    // UTF-16 bytes need an explicit length, since a plain literal would end at the first zero. The
    // too large case pads with maxBody spaces, so the surrounding tags push it over the limit.
    const std::vector<Refused> cases {
        {"document type", "<?xml version=\"1.0\"?><!DOCTYPE ListBucketResult>" + good.mid(good.indexOf("<ListBucketResult"))},
        {"entity expansion", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                + listing(object("&b;"))},
        {"entity without doctype", "<!ENTITY a \"x\">" + good},
        {"one zero byte", withZero},
        {"UTF-16", QByteArray("<\0L\0", 4)},
        {"truncated", good.left(good.size() - 10)},
        {"another root", listing("<Code>NoSuchKey</Code>", "Error")},
        {"prefixed root", "<s3:ListBucketResult xmlns:s3=\"x\">" + object("a") + "</s3:ListBucketResult>"},
        {"too large", listing(QByteArray(S3ListParser::maxBody, ' '))},
        {"not XML", "not xml at all"},
    };
    for (const Refused& example : cases)
        EXPECT_FALSE(S3ListParser::parse(example.body).valid) << example.name;
}

struct Page {
    const char* name;
    QByteArray inner;
    std::vector<S3Item> items;
};

TEST(S3XMLTests, ListingItemsFollowTheirElements)
{
    const QDateTime withMs(QDate(2026, 12, 14), QTime(8, 6, 42, 120), QTimeZone::utc());
    // 08:06:42 at an offset of +01:00 is 07:06:42 in UTC.
    const QDateTime whole(QDate(2026, 12, 14), QTime(7, 6, 42), QTimeZone::utc());
    // Sizes are held to 2^44. The case past the cap gives 1125899906842624, which is 2^50, and
    // must come back as this value.
    const std::int64_t cap = std::int64_t(1) << 44;
    // Each expected item lists key, size, time and whether it is a common prefix. A key ending in
    // a slash under Contents stays an object. A size must consist of digits alone, so " 5" and
    // "12x" both give 0 rather than 5 or 12. A time without a zone is dropped because it names no
    // definite moment.
    const std::vector<Page> cases {
        {"object and prefix in order", object("a.txt", "3") + "<CommonPrefixes><Prefix>docs/</Prefix></CommonPrefixes>",
            {{"a.txt", 3, {}, false}, {"docs/", 0, {}, true}}},
        {"folder marker stays an object", object("new/", "0"), {{"new/", 0, {}, false}}},
        {"no key, no item", "<Contents><Size>4</Size></Contents><CommonPrefixes></CommonPrefixes>", {}},
        {"CDATA key, no item", object("<![CDATA[a.txt]]>"), {}},
        {"key outside Contents", "<Key>x</Key><Prefix>p/</Prefix>", {}},
        {"negative size", object("a", "-5"), {{"a", 0, {}, false}}},
        {"size with a space", object("a", " 5"), {{"a", 0, {}, false}}},
        {"size past the cap", object("a", "1125899906842624"), {{"a", cap, {}, false}}},
        {"size not a number", object("a", "12x"), {{"a", 0, {}, false}}},
        {"escaped ampersand", object("a&amp;b"), {{"a&b", 1, {}, false}}},
        {"time with milliseconds",
            "<Contents><Key>a</Key><LastModified>2026-12-14T08:06:42.120Z</LastModified></Contents>",
            {{"a", 0, withMs, false}}},
        {"whole seconds and an offset",
            "<Contents><Key>a</Key><LastModified>2026-12-14T08:06:42+01:00</LastModified></Contents>",
            {{"a", 0, whole, false}}},
        {"time without a zone",
            "<Contents><Key>a</Key><LastModified>2026-12-14T08:06:42</LastModified></Contents>", {{"a", 0, {}, false}}},
    };
    for (const Page& example : cases) {
        SCOPED_TRACE(example.name);
        const S3ListParser page = S3ListParser::parse(listing(example.inner));
        // Odd fields and skipped items must leave the page itself valid.
        EXPECT_TRUE(page.valid);
        EXPECT_EQ(page.items, example.items);
    }
}

TEST(S3XMLTests, TruncationAndTokenAreReadExactly)
{
    const S3ListParser capital = S3ListParser::parse(listing("<IsTruncated>True</IsTruncated>"));
    // Only the exact lower-case text counts as true.
    EXPECT_FALSE(capital.truncated);
    EXPECT_FALSE(capital.nextToken.has_value());

    const S3ListParser more = S3ListParser::parse(
        listing("<IsTruncated>true</IsTruncated><NextContinuationToken>a/b+c=</NextContinuationToken>"));
    EXPECT_TRUE(more.truncated);
    EXPECT_EQ(more.nextToken, "a/b+c=");

    const S3ListParser empty = S3ListParser::parse(listing("<NextContinuationToken></NextContinuationToken>"));
    // An empty element gives an empty token, which differs from the missing one above: a nullopt
    // would not compare equal to QString().
    EXPECT_EQ(empty.nextToken, QString());
}

TEST(S3XMLTests, LongKeyIsCutNearItsBound)
{
    const QByteArray key(20000, 'k');
    const S3ListParser page = S3ListParser::parse(listing(object(key)));
    // The item is kept with a shortened key, not dropped. The range below leaves the exact place
    // of the cut open.
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_GE(page.items[0].key.size(), 4000);
    EXPECT_LE(page.items[0].key.size(), 4200);
}

struct ErrorBody {
    const char* name;
    QByteArray body;
    QString code;
    QString message;
};

TEST(S3XMLTests, ErrorBodiesGiveTheLastCodeAndMessage)
{
    // With two codes the later one wins, even when nested. The 2 MiB and half-read bodies contain
    // a complete code A, yet nothing of it is kept: a body is used as a whole or not at all. A
    // message that is merely long is cut to 1000 characters.
    const std::vector<ErrorBody> cases {
        {"plain", "<Error><Code>NoSuchKey</Code><Message>gone</Message></Error>", "NoSuchKey", "gone"},
        {"two codes", "<Error><Code>A</Code><Inner><Code>B</Code></Inner></Error>", "B", ""},
        {"empty", "", "", ""},
        {"2 MiB", "<Error><Code>A</Code><Message>" + QByteArray(2 * 1048576, 'm') + "</Message></Error>", "", ""},
        {"half read", "<Error><Code>A</Code><Message>x", "", ""},
        {"document type", "<!DOCTYPE Error><Error><Code>A</Code></Error>", "", ""},
        {"not XML", "Forbidden", "", ""},
        {"long message cut", "<Error><Message>" + QByteArray(5000, 'm') + "</Message></Error>", "", QString(1000, u'm')},
    };
    for (const ErrorBody& example : cases) {
        SCOPED_TRACE(example.name);
        const S3ErrorParser error = S3ErrorParser::parse(example.body);
        EXPECT_EQ(error.code, example.code);
        EXPECT_EQ(error.message, example.message);
    }
}

TEST(S3XMLTests, DocumentTypeScanIsExactBytes)
{
    EXPECT_TRUE(declaresDocumentType("x<!DOCTYPE"));
    EXPECT_TRUE(declaresDocumentType("<!ENTITY"));
    // A zero byte counts as a hit too. The length is given because the literal alone would end
    // after "a".
    EXPECT_TRUE(declaresDocumentType(QByteArray("a\0b", 3)));
    // XML keywords are case-sensitive, so the lower-case form is not a document type declaration.
    EXPECT_FALSE(declaresDocumentType("<!doctype x>"));
    EXPECT_FALSE(declaresDocumentType("<a/>"));
}

} // namespace
} // namespace vf
