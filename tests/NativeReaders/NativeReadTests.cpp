/*
 * Checks what the readers share: cutting text, turning exceptions into errors, parsing XML and
 * redrawing or encoding pictures within limits. Failures come back as values in std::expected, so
 * the tests compare domain, code and description instead of catching anything. XML parsing hands
 * each token to a callback, and what the callback throws or raises must come back the same way.
 */
#include "NativeReaders/NativeRead.h"
#include "NativeReaders/WQDecodedImage.h"
#include "NativeReaders/WQXMLReader.h"
#include "Samples.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vf {
namespace {

TEST(NativeRead, BoundedTextCutsOnlyBetweenCharacters)
{
    struct Case {
        QString text;
        quint64 maximum;
        QString expected;
    };
    const QString e = QStringLiteral("e\u0301");   // e and a combining acute accent
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The maximum counts UTF-16 units. The face takes two, so "a", face and "b" cut at 2 would
    // split it and only "a" is left; at 3 it fits. The accent is a unit of its own, and cutting
    // "ab", e, accent at 3 drops the e as well rather than keep it bare.
    const std::vector<Case> cases = {
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QStringLiteral("abc"), 10, QStringLiteral("abc")},
        {QStringLiteral("abc"), 0, QString()},
        {QStringLiteral("abcd"), 2, QStringLiteral("ab")},
        {QStringLiteral("a") + face + QStringLiteral("b"), 2, QStringLiteral("a")},
        {QStringLiteral("a") + face + QStringLiteral("b"), 3, QStringLiteral("a") + face},
        {QStringLiteral("ab") + e + QStringLiteral("c"), 3, QStringLiteral("ab")},
        {QStringLiteral("ab") + e + QStringLiteral("c"), 4, QStringLiteral("ab") + e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        EXPECT_EQ(NativeRead::boundedText(c.text, c.maximum), c.expected);
    }
}

// Has an empty what(), so the error must take its description from elsewhere.
struct NoReason : std::exception {
    const char* what() const noexcept override { return ""; }
};

TEST(NativeRead, CaughtExceptionsBecomeCodeOneErrors)
{
    const auto failed = NativeRead::guarded("PDF opening", []() -> std::expected<int, NativeReadError> {
        throw std::runtime_error("page tree is a loop");
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().domain, NativeReadError::Domain::nativeRead);
    EXPECT_EQ(failed.error().code, 1);
    EXPECT_EQ(failed.error().description, QStringLiteral("page tree is a loop"));
    EXPECT_EQ(failed.error().operation, QStringLiteral("PDF opening"));
    EXPECT_EQ(failed.error().exceptionName, QStringLiteral("std::runtime_error"));

    const auto nameless = NativeRead::guarded("image thumbnail", []() -> std::expected<int, NativeReadError> {
        throw NoReason();
    });
    ASSERT_FALSE(nameless.has_value());
    // The exception's type name stands in for the missing text, so the description is never empty
    // here.
    EXPECT_EQ(nameless.error().description, nameless.error().exceptionName);
    // Only a part is compared, since the full name also carries the namespaces.
    EXPECT_TRUE(nameless.error().exceptionName.contains(QStringLiteral("NoReason")));
}

TEST(WQXMLReader, ParsesAndReportsFailures)
{
    int elements = 0;
    QXmlStreamReader good("<a><b/><b/></a>");
    // The callback sees end tags and other tokens too; adding the bool counts the start tags
    // alone, one for a and two for b.
    EXPECT_TRUE(WQXMLReader::parse(good, [&](QXmlStreamReader& r) { elements += r.isStartElement(); }).has_value());
    EXPECT_EQ(elements, 3);

    QXmlStreamReader broken("<a><b></a>");
    const auto mismatched = WQXMLReader::parse(broken, [](QXmlStreamReader&) {});
    ASSERT_FALSE(mismatched.has_value());
    EXPECT_EQ(mismatched.error().domain, NativeReadError::Domain::xml);
    EXPECT_FALSE(mismatched.error().description.isEmpty());

    QXmlStreamReader stopped("<a><b/></a>");
    // An error raised without a message has nothing to show, so it is reported as a general parser
    // failure and not in the xml domain.
    const auto silent = WQXMLReader::parse(stopped, [](QXmlStreamReader& r) { r.raiseError(); });
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error(), NativeReadError(NativeReadError::Domain::nativeRead, NativeReadError::parserFailed));

    QXmlStreamReader throwing("<a/>");
    // The exception must not leave parse(); it arrives as an error that names the operation.
    const auto thrown = WQXMLReader::parse(throwing, [](QXmlStreamReader&) { throw std::bad_alloc(); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().code, NativeReadError::exceptionCaught);
    EXPECT_EQ(thrown.error().operation, QStringLiteral("XML parsing"));
}

TEST(WQXMLReader, EntityExpansionIsBounded)
{
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    // Each entity repeats the one before it ten times. a is 10 characters, b is 100, and j would
    // be ten thousand million from less than a kilobyte of text.
    for (char c = 'b'; c <= 'j'; ++c) {
        const char prev = char(c - 1);
        bomb += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";"
            + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";"
            + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";"
            + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";\">";
    }
    bomb += "]><l>&j;</l>";
    QXmlStreamReader reader(bomb);
    qsizetype characters = 0;
    const auto parsed = WQXMLReader::parse(reader, [&](QXmlStreamReader& r) {
        if (r.isCharacters())
            characters += r.text().size();
    });
    EXPECT_FALSE(parsed.has_value());
    // Failing is not enough: a parser that gave up only after expanding most of the text would
    // have used the memory already.
    EXPECT_LT(characters, 1'000'000);
}

TEST(WQDecodedImage, EncodingWithinAByteLimit)
{
    const WQDecodedImage image(*WQBoundedRedraw(test::filled(200, 100, Qt::darkCyan), 4096));
    // Despite the method's name, false asks for PNG and true for JPEG.
    const auto png = image.encodedAsJPEG(false, 1'000'000);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(*png).size(), QSize(200, 100));
    const auto jpeg = image.encodedAsJPEG(true, 1'000'000);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
    // One byte less than the size just measured, so the limit is tested at its edge. This needs
    // the same picture to encode to the same length twice.
    const auto tooLarge = image.encodedAsJPEG(true, quint64(jpeg->size() - 1));
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_EQ(tooLarge.error(), NativeReadError::file(NativeReadError::fileTooLarge));
}

TEST(WQDecodedImage, BoundedRedraw)
{
    EXPECT_FALSE(WQBoundedRedraw(QImage(), 100));
    const auto down = WQBoundedRedraw(test::filled(3000, 1000, Qt::red), 2200);
    ASSERT_TRUE(down);
    // The longer side becomes 2200 and the other follows: 1000 * 2200 / 3000 is 733.3, so 733.
    EXPECT_EQ(down->size(), QSize(2200, 733));
    EXPECT_EQ(down->format(), QImage::Format_RGBA8888_Premultiplied);
    // The short side would come to 0.2 and is held at 1, as a picture without height would be
    // empty.
    EXPECT_EQ(WQBoundedRedraw(test::filled(10, 1, Qt::red), 2)->size(), QSize(2, 1));
    // A picture already within the limit is not enlarged.
    EXPECT_EQ(WQBoundedRedraw(test::filled(10, 10, Qt::red), 2200)->size(), QSize(10, 10));
}

} // namespace
} // namespace vf
