/*
 * Checks the rules for building file names: cutting to a byte limit, adding a suffix, cleaning a
 * typed extension, choosing between a localized and an English name, and finding a free name. Most
 * cases are tables of input and expected result that need no disk. Only the last test makes files,
 * because the free name depends on what already exists in the folder. Limits count bytes, but cuts
 * fall between whole characters.
 */
#include "FileOpsFixture.h"

namespace vf::test {
namespace {

TEST(FileOpsNames, FittingNeverCutsACharacter)
{
    // Each character takes two bytes, so 5 bytes hold two of them and the odd byte stays unused.
    EXPECT_EQ(FileOps::fitting("\xC3\xA9\xC3\xA9\xC3\xA9", 5), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(FileOps::fitting("short", 10), "short");
    EXPECT_EQ(FileOps::fitting("\xC3\xA9", 1), "");
    // "e" + combining acute is one character.
    EXPECT_EQ(FileOps::fitting("ae\xCC\x81", 2), "a");
    // Bytes that are not UTF-8 count one each.
    EXPECT_EQ(FileOps::fitting("\xFF\xFE\xC3\xA9", 3), "\xFF\xFE");
}

TEST(FileOpsNames, SuffixesGoBeforeTheExtensionWithinTheByteLimit)
{
    // A leading dot does not start an extension, and 65 letters after a dot are too many for one,
    // so both suffixes go at the end. In the last case the name is already 255 bytes, so the stem
    // gives up two for " 2": 249 + 2 + 4 = 255.
    const struct {
        std::string name;
        std::string adding;
        bool keepingExtension;
        std::string expected;
    } cases[] = {
        {"Report.pdf", " 2", true, "Report 2.pdf"},
        {"Report.pdf", " 2", false, "Report.pdf 2"},
        {"Photos.2024", " 2", false, "Photos.2024 2"},
        {"archive.tar.gz", " copy", true, "archive.tar copy.gz"},
        {"noext", " 2", true, "noext 2"},
        {".hidden", " 2", true, ".hidden 2"},
        {"x." + std::string(65, 'e'), " 2", true, "x." + std::string(65, 'e') + " 2"},
        {std::string(251, 's') + ".txt", " 2", true, std::string(249, 's') + " 2.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileOps::name(c.name, c.adding, c.keepingExtension), c.expected) << c.name;
    // A multi-byte stem loses whole characters only.
    std::string stem;
    // The stem is 252 bytes. Beside " 2.txt" there is room for 249, which 124 characters fill only
    // to 248, so the result has 254 bytes.
    for (int i = 0; i < 126; ++i)
        stem += "\xC3\xA9";
    const std::string cut = FileOps::name(stem + ".txt", " 2", true);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(isValidUTF8(cut));
    EXPECT_TRUE(cut.ends_with(" 2.txt"));
}

TEST(FileOpsNames, NewFileExtensionsAreCleaned)
{
    // Null means the extension is refused, while an empty string means the file gets none. Outer
    // spaces and a leading dot are dropped, an inner dot or space is refused, and 32 characters is
    // the longest accepted.
    const struct {
        QString typed;
        std::optional<std::string> expected;
    } cases[] = {
        {QStringLiteral(" .md "), "md"},
        {QStringLiteral(".tar.gz"), std::nullopt},
        {QString(33, QLatin1Char('x')), std::nullopt},
        {QString(32, QLatin1Char('x')), std::string(32, 'x')},
        {QStringLiteral("."), ""},
        {QString(), ""},
        {QStringLiteral("c++"), "c++"},
        {QStringLiteral("a b"), std::nullopt},
        {QStringLiteral("\u00e9t\u00e9"), "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileOps::newFileExtension(c.typed), c.expected) << c.typed.toStdString();
    EXPECT_EQ(FileOps::newFileName(""), "untitled");
    EXPECT_EQ(FileOps::newFileName("txt"), "untitled.txt");
    EXPECT_EQ(FileOps::newFileName("md", "notes"), "notes.md");
}

TEST(FileOpsNames, LocalizedNamesAreUsedOnlyWhenUsable)
{
    // The English name is the fallback. A usable name comes back unchanged, spaces included, but "
    // .hidden" shows that leading spaces do not make a dot name usable.
    const QString english = QStringLiteral("untitled folder");
    const struct {
        QString localized;
        bool usable;
    } cases[] = {
        {QStringLiteral("neuer Ordner"), true},
        {QStringLiteral(" padded "), true},
        {QStringLiteral("a:b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral(" .hidden"), false},
        {QStringLiteral("~home"), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("tab\there"), false},
        {QString(101, QLatin1Char('x')), false},
        {QString(100, QLatin1Char('x')), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileOps::nameText(c.localized, english), c.usable ? c.localized : english) << c.localized.toStdString();
}

TEST(FileOpsNames, TheFirstFreeNameBesideAnItem)
{
    TempTree tree;
    const auto at = [&](std::string_view name) { return URL::fileURL(tree.path(name)); };
    EXPECT_EQ(FileOps::available(at("free.pdf"), false), at("free.pdf"));
    tree.file("Report.pdf");
    EXPECT_EQ(FileOps::available(at("Report.pdf"), false), at("Report 2.pdf"));
    EXPECT_EQ(FileOps::available(at("Report.pdf"), true), at("Report copy.pdf"));
    tree.file("Report copy.pdf");
    EXPECT_EQ(FileOps::available(at("Report.pdf"), true), at("Report copy 2.pdf"));
    tree.folder("Photos.2024");
    // This one is a folder, so ".2024" is not kept as an extension and the number follows the
    // whole name.
    EXPECT_EQ(FileOps::available(at("Photos.2024"), false), at("Photos.2024 2"));
    // A dangling link counts as taken.
    tree.symlink("untitled folder", "nowhere");
    tree.symlink("untitled folder 2", "nowhere");
    EXPECT_EQ(FileOps::available(at("untitled folder"), false), at("untitled folder 3"));
}

} // namespace
} // namespace vf::test
