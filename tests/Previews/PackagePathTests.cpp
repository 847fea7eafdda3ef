/*
 * Checks what a package may refer to and which pictures may be opened: references have to resolve
 * to a path inside the package, and pictures have to stay within pixel, frame and byte limits.
 * resolved() and openedSize() turn a thrown PreviewError into nullopt, so a table can put accepted
 * and refused input side by side. The last test checks the sizes of thumbnails and the format and
 * byte cap of encoded output.
 */
#include "Previews/PackagePath.h"
#include "Previews/PreviewError.h"
#include "Previews/PreviewPicture.h"
#include "TestSupport/PictureBytes.h"

#include <gtest/gtest.h>

#include <optional>

namespace vf {
namespace {

std::optional<QStringList> resolved(const QString& reference, const QStringList& base)
{
    try {
        return PackagePath::resolve(reference, base);
    } catch (const PreviewError& error) {
        // Each refusal also has to carry the unsupported kind. Any other exception type escapes
        // and fails the test.
        EXPECT_EQ(error.kind(), PreviewError::Kind::unsupported);
        return std::nullopt;
    }
}

TEST(PackagePath, ReferencesResolveInsideThePackageOrAreRefused)
{
    const QStringList text = {"OEBPS", "text"};
    struct Case {
        QString reference;
        // The folder that relative references start from, as components below the package root.
        QStringList base;
        std::optional<QStringList> expected;
    };
    // From OEBPS/text, "../images/a.png" drops "text" and gives OEBPS/images/a.png; from an empty
    // base the same step would leave the package and is refused. A leading slash ignores the base.
    // Escapes are decoded, but one that yields a slash, a backslash or a zero byte is refused, so
    // it cannot alter the path's structure. A component may have 255 characters and a path 16
    // components.
    const std::vector<Case> cases = {
        {"images/a.png", text, QStringList{"OEBPS", "text", "images", "a.png"}},
        {"../images/a.png", text, QStringList{"OEBPS", "images", "a.png"}},
        {"/images/a.png", text, QStringList{"images", "a.png"}},
        {"./a.html#part2", text, QStringList{"OEBPS", "text", "a.html"}},
        {"x//y.png", {}, QStringList{"x", "y.png"}},
        {"caf%C3%A9.png", {}, QStringList{"café.png"}},
        {"../a.png", {}, std::nullopt},
        {"a%2Fb.png", {}, std::nullopt},
        {"a%5Cb.png", {}, std::nullopt},
        {"a%00.png", {}, std::nullopt},
        {"a%zz.png", {}, std::nullopt},
        {"a%4.png", {}, std::nullopt},
        {"a%FF.png", {}, std::nullopt},   // not UTF-8
        {"#only", text, std::nullopt},
        {"https://example.com/a.png", {}, std::nullopt},
        {"//host/a.png", {}, std::nullopt},
        {"a.png?x=1", {}, std::nullopt},
        {QString(256, u'a'), {}, std::nullopt},
        {QString(255, u'a'), {}, QStringList{QString(255, u'a')}},
        {QStringLiteral("a/").repeated(16) + "b", {}, std::nullopt},   // 17 components
        {QStringLiteral("a/").repeated(15) + "b", {}, QStringList(15, "a") << "b"},
        {QString(4'097, u'a'), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference.left(40).toStdString());
        EXPECT_EQ(resolved(c.reference, c.base), c.expected);
    }
}

std::optional<QSize> openedSize(const QByteArray& data)
{
    try {
        PreviewPicture picture(data);
        return QSize(picture.width(), picture.height());
    } catch (const PreviewError&) {
        return std::nullopt;
    }
}

TEST(PreviewPicture, OpeningKeepsToItsLimits)
{
    struct Case {
        const char* name;
        QByteArray data;
        bool accepted;
    };
    // 10,000 × 4,000 is 40,000,000 pixels and passes; one more row is refused. Zero bytes after
    // the end of a picture do not stop it from opening, so the padded rows differ only in total
    // size: exactly the limit, then one byte over.
    const QByteArray small = test::encodedPicture(20, 10);
    const std::vector<Case> cases = {
        {"10,000×4,000", test::claimedPng(10'000, 4'000), true},
        {"10,000×4,001", test::claimedPng(10'000, 4'001), false},
        {"256 frames", test::gifFrames(256), true},
        {"257 frames", test::gifFrames(257), false},
        {"exactly the byte limit", small + QByteArray(qsizetype(PreviewPicture::byteLimit) - small.size(), '\0'), true},
        {"a byte more", small + QByteArray(qsizetype(PreviewPicture::byteLimit) - small.size() + 1, '\0'), false},
        {"no picture", QByteArray("not a picture"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openedSize(c.data).has_value(), c.accepted);
    }
}

TEST(PreviewPicture, ThumbnailsAreBoundedAndEncodingKeepsJpegOnly)
{
    PreviewPicture large(test::encodedPicture(3'000, 1'500));
    // The asked size is kept between 32 and 2,048, so 10 is raised and 5,000 lowered. A picture
    // smaller than the asked size is not enlarged.
    EXPECT_EQ(large.thumbnail(10).width(), 32);
    EXPECT_EQ(large.thumbnail(5'000).width(), 2'048);
    PreviewPicture small(test::encodedPicture(20, 10));
    EXPECT_EQ(small.thumbnail(500).size(), QSize(20, 10));

    // A JPEG starts with FF D8 and stays a JPEG; the other inputs, an animated GIF among them,
    // come out as PNG.
    EXPECT_TRUE(PreviewPicture(test::encodedPicture(64, 64, "JPEG")).encoded(64, 1 << 20).startsWith("\xff\xd8"));
    EXPECT_TRUE(small.encoded(64, 1 << 20).startsWith("\x89PNG"));
    EXPECT_TRUE(PreviewPicture(test::gifFrames(2)).encoded(64, 1 << 20).startsWith("\x89PNG"));
    // The PNG signature alone takes 8 bytes, so no picture fits in 10. A negative cap is refused
    // in the same way.
    EXPECT_THROW(small.encoded(64, 10), PreviewError);
    EXPECT_THROW(small.encoded(64, -1), PreviewError);
}

} // namespace
} // namespace vf
