/*
 * Checks how rich text documents turn into plain text, a title and a truncation flag, and which
 * error comes back when they cannot. Inputs reach WQDocumentReader by three routes: raw bytes
 * through richData, a package folder through richDirectory, and an already extracted part with
 * optional metadata through richMember. Two tests also call RTFTextReader and WQXMLReader
 * directly, to pin down limits that apply before the final text is cut.
 */
#include "NativeReaders/RTFTextReader.h"
#include "NativeReaders/WQDocumentReader.h"
#include "NativeReaders/WQXMLReader.h"
#include "Samples.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vf {
namespace {

using Type = WQDocumentReader::Type;

TEST(WQDocumentReader, RTFText)
{
    struct Case {
        const char* name;
        QByteArray rtf;
        QString text;
        std::optional<QString> title;
    };
    const std::vector<Case> cases = {
        {"paragraphs and tabs", "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 One\\par Two\\tab 2\\line end}",
         QStringLiteral("One\nTwo\t2\nend"), std::nullopt},
        {"code page bytes", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'93q\\'94}", QStringLiteral("café “q”"),
         std::nullopt},
        {"unicode with fallback", "{\\rtf1\\uc1 A\\u8364?B\\u-10179?\\u-8704?}", QString::fromUtf8("A€B\xF0\x9F\x98\x80"),
         std::nullopt},
        {"skipped destinations", "{\\rtf1{\\*\\generator Writer;}{\\colortbl;\\red0;}{\\pict\\bin4 {}{}x}Body}",
         QStringLiteral("Body"), std::nullopt},
        {"title only from the information", "{\\rtf1{\\info{\\title My \\'e9crit}{\\author Me}}Text}",
         QStringLiteral("Text"), QStringLiteral("My écrit")},
        {"escaped braces", "{\\rtf1 a\\{b\\}c\\\\}", QStringLiteral("a{b}c\\"), std::nullopt},
        {"field shows its result", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}",
         QStringLiteral("link"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = WQDocumentReader::richData(c.rtf, Type::rtf, 1000);
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->text, c.text);
        EXPECT_EQ(doc->title, c.title);
        EXPECT_FALSE(doc->truncated);
        EXPECT_EQ(doc->pageCount, 0);
        EXPECT_TRUE(doc->pageStarts.empty());
    }
}

// Limits count UTF-16 units. The emoji takes units 3 and 4, so a limit of 3 would split it; the
// text ends at "ab" instead, and the later "cd" does not fill the gap.
TEST(WQDocumentReader, RTFTruncationKeepsWholeCharacters)
{
    const auto doc = WQDocumentReader::richData("{\\rtf1 ab\\u-10179?\\u-8704?cd}", Type::rtf, 3);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->text, QStringLiteral("ab"));
    EXPECT_TRUE(doc->truncated);

    // Far more text than asked for: reading stops early and says so.
    const QByteArray big = "{\\rtf1 " + QByteArray(1 << 20, 'z') + "}";
    const auto cut = WQDocumentReader::richData(big, Type::rtf, 10);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->text, QString(10, u'z'));
    EXPECT_TRUE(cut->truncated);
}

TEST(RTFTextReader, ALongRunOfTextStopsAtTheLimitInsteadOfBeingGatheredWhole)
{
    // Plain text with no control word to break it.
    const QByteArray rtf = "{\\rtf1 " + QByteArray(8 << 20, 'z') + "}";
    const auto read = RTFTextReader::read(rtf, 10);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->stoppedEarly);
    // The reader may overshoot the limit of 10, but must stay under 8 KiB for 8 MiB of input;
    // richData is where the exact length is checked.
    EXPECT_LT(read->text.size(), 8 * 1024);
}

TEST(WQDocumentReader, RTFThatIsNotOrNestsTooDeep)
{
    EXPECT_EQ(WQDocumentReader::richData("plain text", Type::rtf, 100).error(),
              NativeReadError::file(NativeReadError::fileCorrupt));
    // The opening group counts as a level: this is depthLimit + 2 deep, while the allowed text
    // below is exactly depthLimit. Neither closes its groups, so an unclosed group alone is no
    // error.
    const QByteArray deep = "{\\rtf1 " + QByteArray(RTFTextReader::depthLimit + 1, '{') + "x";
    EXPECT_EQ(WQDocumentReader::richData(deep, Type::rtf, 100).error(), NativeReadError::file(NativeReadError::fileCorrupt));
    const QByteArray allowed = "{\\rtf1 " + QByteArray(RTFTextReader::depthLimit - 1, '{') + "x";
    EXPECT_EQ(WQDocumentReader::richData(allowed, Type::rtf, 100)->text, QStringLiteral("x"));
}

TEST(WQDocumentReader, RTFDPackage)
{
    test::TempTree tree;
    tree.file("Note.rtfd/TXT.rtf", "{\\rtf1 Inside the package\\par}");
    // Both link targets exist and hold valid RTF, so the errors below come from refusing the
    // links: one stands for the package folder itself, the other for the text inside a real
    // folder.
    tree.file("Elsewhere/TXT.rtf", "{\\rtf1 secret}");
    tree.symlink("Link.rtfd", "Elsewhere");
    tree.symlink("Inner.rtfd/TXT.rtf", "../Elsewhere/TXT.rtf");

    const auto doc = WQDocumentReader::richDirectory(URL::fileURL(tree.path("Note.rtfd")), Type::rtfd, 100);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->text, QStringLiteral("Inside the package\n"));
    // Linux answers a folder opened without following a link with ENOTDIR.
    EXPECT_EQ(WQDocumentReader::richDirectory(URL::fileURL(tree.path("Link.rtfd")), Type::rtfd, 100).error(),
              NativeReadError::posix(ENOTDIR));
    EXPECT_EQ(WQDocumentReader::richDirectory(URL::fileURL(tree.path("Inner.rtfd")), Type::rtfd, 100).error(),
              NativeReadError::posix(ELOOP));
    EXPECT_EQ(WQDocumentReader::richDirectory(URL::fileURL(tree.path("Missing.rtfd")), Type::rtfd, 100).error(),
              NativeReadError::posix(ENOENT));
}

TEST(WQDocumentReader, WordML)
{
    const QByteArray xml = R"(<?xml version="1.0"?>
<w:wordDocument xmlns:w="http://schemas.microsoft.com/office/word/2003/wordml"
                xmlns:o="urn:schemas-microsoft-com:office:office">
  <o:DocumentProperties><o:Title>Report</o:Title></o:DocumentProperties>
  <w:body>
    <w:p><w:r><w:t>First</w:t><w:tab/><w:t>second</w:t></w:r></w:p>
    <w:p><w:r><w:t>Line</w:t><w:br/><w:t>break &amp; more</w:t></w:r></w:p>
  </w:body>
</w:wordDocument>)";
    const auto doc = WQDocumentReader::richData(xml, Type::wordML, 1000);
    ASSERT_TRUE(doc.has_value());
    // Each paragraph ends in a newline, the last one included; the line breaks and indentation
    // between elements add nothing.
    EXPECT_EQ(doc->text, QStringLiteral("First\tsecond\nLine\nbreak & more\n"));
    EXPECT_EQ(doc->title, QStringLiteral("Report"));

    const auto cut = WQDocumentReader::richData(xml, Type::wordML, 4);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->text, QStringLiteral("Firs"));
    EXPECT_TRUE(cut->truncated);

    // Well-formed XML with another root and XML that breaks off in a tag give the same error.
    EXPECT_EQ(WQDocumentReader::richData("<html><body>x</body></html>", Type::wordML, 100).error(),
              NativeReadError::file(NativeReadError::fileCorrupt));
    EXPECT_EQ(WQDocumentReader::richData("<w:wordDocument", Type::wordML, 100).error(),
              NativeReadError::file(NativeReadError::fileCorrupt));
}

// A part holding one paragraph of 300,000 attributes: refused before a parser sees it, with the
// readers' own message (parsed, it would keep a core busy for minutes).
TEST(WQDocumentReader, AStartTagOfTooManyAttributesIsRefusedBeforeParsing)
{
    // Ends inside the paragraph's start tag, so generated attributes can be put between it and
    // `tail`.
    const QByteArray head = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                            "<w:body><w:p";
    const QByteArray tail = "><w:r><w:t>text</w:t></w:r></w:p></w:body></w:document>";
    // Each name is different (a0, a1, ...), since repeated attributes would make the XML
    // ill-formed and fail for that reason.
    const auto many = [](int count) {
        QByteArray attributes;
        for (int i = 0; i < count; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"1\"";
        return attributes;
    };
    const auto paragraph = [&](int count) { return head + many(count) + tail; };
    // Exactly attributeLimit attributes are accepted; the loop below starts one above.
    const auto read = WQDocumentReader::richMember(paragraph(WQXMLReader::attributeLimit), std::nullopt,
                                                   Type::officeOpenXML, 100);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->text, QStringLiteral("text\n"));
    const NativeReadError refused(NativeReadError::Domain::nativeRead, NativeReadError::limitsExceeded);
    for (const int count : {WQXMLReader::attributeLimit + 1, 300'000}) {
        SCOPED_TRACE(count);
        const QByteArray bomb = paragraph(count);
        // prescan refuses on its own, and richMember must hand on that same error rather than one
        // from parsing.
        EXPECT_EQ(WQXMLReader::prescan(bomb).error(), refused);
        const auto read = WQDocumentReader::richMember(bomb, std::nullopt, Type::officeOpenXML, 100);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), refused);
        EXPECT_EQ(read.error().message(), QStringLiteral("The document exceeds the reading limits."));
    }
    // In the metadata part it costs the title only.
    const QByteArray core = "<cp:coreProperties xmlns:cp=\"urn:c\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                            "<dc:title" + many(300'000) + ">T</dc:title></cp:coreProperties>";
    const auto untitled = WQDocumentReader::richMember(paragraph(1), core, Type::officeOpenXML, 100);
    ASSERT_TRUE(untitled.has_value());
    EXPECT_EQ(untitled->title, std::nullopt);
}

// richData takes neither containers nor binary Word files: the error is featureUnsupported, not
// fileCorrupt, which tells a format it does not handle from bad content.
TEST(WQDocumentReader, ContainerAndBinaryWordFormatsAreUnsupported)
{
    for (const Type type : {Type::doc, Type::officeOpenXML, Type::openDocumentText, Type::rtfd}) {
        SCOPED_TRACE(int(type));
        EXPECT_EQ(WQDocumentReader::richData("PK\x03\x04", type, 100).error(),
                  NativeReadError::file(NativeReadError::featureUnsupported));
    }
}

} // namespace
} // namespace vf
