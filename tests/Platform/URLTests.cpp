#include "Platform/URL.h"

#include <gtest/gtest.h>

#include <set>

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
        // Past runs of ASCII checked word by word, and across their edges.
        {std::string(16, 'a') + "\xFF" + std::string(16, 'b'), QString(16, u'a') + "\\xFF" + QString(16, u'b')},
        {std::string(7, 'a') + "\xC3\xA9" + std::string(8, 'b'),
         QString(7, u'a') + QString::fromUtf8("\xC3\xA9") + QString(8, u'b')},
        {std::string(15, 'a') + "\xE2\x82", QString(15, u'a') + "\\xE2\\x82"},
        {std::string(8, 'a') + "\xED\xA0\x80" + std::string(8, 'b'), QString(8, u'a') + "\\xED\\xA0\\x80" + QString(8, u'b')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vf::displayString(c.bytes), c.shown) << c.bytes;
        EXPECT_EQ(vf::isValidUTF8(c.bytes), !c.shown.contains(QLatin1String("\\x"))) << c.bytes;
    }
}

// Names that would look alike, or hide and reorder text, are shown apart, and the shown form
// is read back to the same bytes.
TEST(URL, ShownNamesAreOneToOneAndReadBackToTheirBytes)
{
    const struct {
        std::string bytes;
        QString shown;
    } cases[] = {
        {"caf\xE9.txt", QStringLiteral("caf\\xE9.txt")},
        {"caf\\xE9.txt", QStringLiteral("caf\\\\xE9.txt")},            // the literal text
        {"a\\b", QStringLiteral("a\\\\b")},
        {"rtl-\xE2\x80\xAEgpj.exe", QStringLiteral("rtl-\\u202Egpj.exe")},
        {"rtl-\\u202Egpj.exe", QStringLiteral("rtl-\\\\u202Egpj.exe")},
        {"\xE2\x81\xA6x\xE2\x81\xA9", QStringLiteral("\\u2066x\\u2069")},  // isolates
        {"a\xE2\x80\x8B" "b", QStringLiteral("a\\u200Bb")},              // zero-width space
        {"a\xE2\x80\x8D" "b", QStringLiteral("a\\u200Db")},              // zero-width joiner
        {"\xEF\xBB\xBFname", QStringLiteral("\\uFEFFname")},             // byte order mark
        {"\xD8\x9C", QStringLiteral("\\u061C")},                         // Arabic letter mark
        {"\xE3\x85\xA4", QStringLiteral("\\u3164")},                     // Hangul filler
        {"line\nbreak\t", QStringLiteral("line\\x0Abreak\\x09")},
        {"\xC2\x85", QStringLiteral("\\u0085")},                         // next line
        {"\xE2\x80\xA8", QStringLiteral("\\u2028")},                     // line separator
        {"flag\xF3\xA0\x80\x81", QStringLiteral("flag\\U000E0001")},     // a tag
        {"\xC3\xA9\xF0\x9F\x98\x80", QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80")},
        {"tail\\", QStringLiteral("tail\\\\")},
    };
    std::set<QString> seen;
    for (const auto& c : cases) {
        EXPECT_EQ(vf::displayString(c.bytes), c.shown) << c.bytes;
        EXPECT_EQ(vf::bytesOfShown(c.shown), c.bytes) << c.bytes;
        EXPECT_TRUE(seen.insert(c.shown).second) << c.bytes;
    }
}

// A backslash that starts no escape is kept as typed; escapes may be typed in either case.
TEST(URL, TypedTextThatIsNoEscapeIsKept)
{
    const struct {
        QString typed;
        std::string bytes;
    } cases[] = {
        {QStringLiteral("a\\b"), "a\\b"},
        {QStringLiteral("a\\xZ1"), "a\\xZ1"},
        {QStringLiteral("a\\x4"), "a\\x4"},
        {QStringLiteral("\\uD800"), "\\uD800"},                 // a surrogate is no scalar
        {QStringLiteral("\\U00110000"), "\\U00110000"},         // past the last scalar
        {QStringLiteral("end\\"), "end\\"},
        {QStringLiteral("caf\\xe9"), "caf\xE9"},
        {QStringLiteral("\\u00e9"), "\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vf::bytesOfShown(c.typed), c.bytes) << c.typed.toStdString();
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

    // Paths already standard come back as they are; each near miss is still folded.
    const struct {
        const char* in;
        bool isDirectory;
        const char* out;
    } locations[] = {
        {"/a/b", false, "/a/b"},    {"/a/b/", true, "/a/b/"},        {"/a/b//", true, "/a/b/"},
        {"//", true, "/"},          {"/", true, "/"},                {"/a/.", false, "/a"},
        {"/a/..", true, "/"},       {"/a/..b/.c", false, "/a/..b/.c"}, {"/x/./y", false, "/x/y"},
        {"/a//b", false, "/a/b"},   {"/a/b/", false, "/a/b/"},
    };
    for (const auto& c : locations)
        EXPECT_EQ(URL::fileURL(c.in, c.isDirectory).lexicallyStandardized().rawPath(), c.out) << c.in;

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

// Every byte value: the sixteen digits of either case and nothing else, including the neighbours
// of the ranges ("/", ":", "@", "G", "`", "g") and bytes above 127, which are negative as char.
TEST(HexDigit, ValuesOfEveryByte)
{
    const std::string digits = "0123456789abcdef";
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const std::size_t lower = digits.find(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
        const int expected = lower != std::string::npos ? static_cast<int>(lower) : -1;
        EXPECT_EQ(vf::hexDigitValue(c), expected) << "byte " << byte;
    }
    static_assert(vf::hexDigitValue('F') == 15 && vf::hexDigitValue('g') == -1);
}
