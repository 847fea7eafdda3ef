#include "Platform/URL.h"

#include <gtest/gtest.h>

using vf::URL;

TEST(URL, KeepsNamesThatAreNotUTF8)
{
    const std::string name = "caf\xE9-\xFF.txt";
    const URL url = URL::fileURL("/tmp/x").appendingPathComponent(name);
    EXPECT_EQ(url.path(), "/tmp/x/" + name);
    EXPECT_EQ(url.lastPathComponent(), name);
    EXPECT_EQ(url.pathExtension(), "txt");
    // The byte path survives the trip through a QUrl.
    EXPECT_EQ(URL::fromQUrl(url.toQUrl()), url);
    EXPECT_EQ(url.displayName(), QStringLiteral("caf\\xE9-\\xFF.txt"));
    EXPECT_NE(URL::fileURL("/a\xE9"), URL::fileURL("/a\xC3\xA9"));
}

TEST(URL, DisplayStringEscapesOnlyInvalidBytes)
{
    const struct {
        std::string bytes;
        QString shown;
    } cases[] = {
        {"plain", QStringLiteral("plain")},
        {"\xC3\xA9t\xC3\xA9", QString::fromUtf8("\xC3\xA9t\xC3\xA9")},
        {"\xC0\xAF", QStringLiteral("\\xC0\\xAF")},            // overlong "/"
        {"\xED\xA0\x80", QStringLiteral("\\xED\\xA0\\x80")},     // a surrogate
        {"ok\xE2\x82", QStringLiteral("ok\\xE2\\x82")},          // cut short
        {"\xF0\x9F\x98\x80", QString::fromUtf8("\xF0\x9F\x98\x80")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vf::displayString(c.bytes), c.shown) << c.bytes;
        EXPECT_EQ(vf::isValidUTF8(c.bytes), !c.shown.contains(QLatin1String("\\x"))) << c.bytes;
    }
}

TEST(URL, PathVocabulary)
{
    const URL folder = URL::fileURL("/home/me/docs", true);
    EXPECT_TRUE(folder.hasDirectoryPath());
    EXPECT_EQ(folder.path(), "/home/me/docs");
    EXPECT_EQ(folder.lastPathComponent(), "docs");
    EXPECT_EQ(folder.deletingLastPathComponent().path(), "/home/me");
    EXPECT_EQ(URL::fileURL("/a").deletingLastPathComponent().path(), "/");
    EXPECT_EQ(URL::fileURL("/").lastPathComponent(), "/");
    EXPECT_EQ(URL::fileURL("/").deletingLastPathComponent().path(), "/");
    EXPECT_EQ(URL::fileURL("/a/.bashrc").pathExtension(), "");
    EXPECT_EQ(URL::fileURL("/a/b.tar.gz").pathExtension(), "gz");
    EXPECT_EQ(URL::fileURL("/a/b.tar.gz").deletingPathExtension().path(), "/a/b.tar");
    EXPECT_EQ(URL::fileURL("/a/b").appendingPathExtension("txt").path(), "/a/b.txt");
    EXPECT_EQ(URL::fileURL("/a/b/c").pathComponents(), (std::vector<std::string>{"/", "a", "b", "c"}));
}

TEST(URL, LexicalFolding)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/./b/../c//", "/a/c"}, {"/..", "/"}, {"/../../x", "/x"}, {"//", "/"}, {"/a/b/..", "/a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URL::lexicalPath(c.in), c.out) << c.in;

    const URL standardized = URL::fileURL("/tmp//x/./", true).lexicallyStandardized();
    EXPECT_EQ(standardized, URL::fileURL("/tmp/x", true));
    EXPECT_TRUE(standardized.hasDirectoryPath());

    const URL web = URL::fromString(QStringLiteral("https://example.org/a/../b"));
    EXPECT_EQ(web.lexicallyStandardized(), web);
    EXPECT_FALSE(web.isFileURL());
}

TEST(URL, RelativePathsAreMadeAbsolute)
{
    const URL url = URL::fileURL("rel/x");
    EXPECT_EQ(url.path().front(), '/');
    EXPECT_TRUE(url.path().ends_with("/rel/x"));
}

TEST(URL, OtherAddressesHidePasswordsWhenShown)
{
    const URL url = URL::fromString(QStringLiteral("sftp://ann:secret@host/home/ann"));
    EXPECT_FALSE(url.displayPath().contains(QLatin1String("secret")));
    EXPECT_EQ(url.path(), "/home/ann");
    EXPECT_EQ(url.lastPathComponent(), "ann");
}
