/*
 * Checks how text, title and limits come out of word processor documents, at two levels. The
 * fixture tests have pandoc turn one Markdown source into real DOCX, ODT and RTF files in a
 * temporary tree and read them through TextExtractor. The last test needs no pandoc: it hands
 * small XML parts straight to WQDocumentReader::richMember and compares the exact characters.
 */
#include "AI/TextExtractor.h"
#include "NativeReaders/WQDocumentReader.h"

#include "TestSupport/RunQuietly.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vf {
namespace {

using test::TempTree;

// The block between the dashes is metadata, which pandoc stores as the document title. The
// asterisks are markup, so the extracted text must hold "emphasis" without them.
constexpr char kSource[] = "---\ntitle: Garden Notes\n---\n\n"
                           "First paragraph about tomatoes.\n\n"
                           "Second paragraph with *emphasis* and more words.\n";

class RichTextExtraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test goes on with an empty
        // m_source.
        if (!test::runQuietly({"pandoc", "--version"}))
            GTEST_SKIP() << "pandoc is not installed";
        m_source = m_tree.file("notes.md", kSource);
    }

    // The document pandoc makes from the one Markdown source.
    std::string made(const std::string& name)
    {
        const std::string path = m_tree.path(name);
        // The -s option asks for a complete document instead of a fragment. The check is an EXPECT
        // because gtest's ASSERT macros only work in functions that return void, and this one
        // returns the path.
        EXPECT_TRUE(test::runQuietly({"pandoc", "-s", m_source, "-o", path})) << name;
        return path;
    }

    TempTree m_tree;
    std::string m_source;
};

TEST_F(RichTextExtraction, WordProcessorDocumentsGiveTheirParagraphs)
{
    struct Case {
        const char* name;
        std::optional<QString> title;
    };
    // RTF keeps no document title of pandoc's.
    for (const Case& c : {Case{"notes.docx", QStringLiteral("Garden Notes")},
                          Case{"notes.odt", QStringLiteral("Garden Notes")}, Case{"notes.rtf", std::nullopt}}) {
        const std::string path = made(c.name);
        ASSERT_TRUE(TextExtractor::canExtract(URL::fileURL(path))) << c.name;
        const std::optional<ExtractedText> read = TextExtractor::extractNow(URL::fileURL(path));
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->source, ExtractedText::Source::rich) << c.name;
        // The blank line between the source paragraphs becomes a single line break. The check uses
        // contains, so other text in the document, such as a printed title, does not matter.
        EXPECT_TRUE(read->text.contains(QStringLiteral(
            "First paragraph about tomatoes.\nSecond paragraph with emphasis and more words.")))
            << c.name << ": " << read->text.toStdString();
        EXPECT_EQ(read->title, c.title) << c.name;
        EXPECT_FALSE(read->truncated) << c.name;
    }
}

TEST_F(RichTextExtraction, LimitsApplyToRichDocuments)
{
    const std::string docx = made("notes.docx");
    const auto size = std::int64_t(std::filesystem::file_size(docx));
    // One byte under the real size is the largest limit that must still refuse the file.
    EXPECT_EQ(TextExtractor::extractNow(URL::fileURL(docx), {.maxFileBytes = size - 1}), std::nullopt);
    EXPECT_EQ(TextExtractor::rich(URL::fileURL(docx), TextExtractor::RichType::officeOpenXML, size - 1), std::nullopt)
        << "refused by the read itself when the size gate is not asked";
    // The two limits act differently: too many bytes gives no result at all, while too many
    // characters gives the first part of the text with truncated set.
    const std::optional<ExtractedText> cut = TextExtractor::extractNow(URL::fileURL(docx), {.maxCharacters = 10});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->text.size(), 10);
    EXPECT_TRUE(cut->truncated);

    const std::string rtf = made("notes.rtf");
    EXPECT_EQ(TextExtractor::rich(URL::fileURL(rtf), TextExtractor::RichType::rtf,
                                  std::int64_t(std::filesystem::file_size(rtf)) - 1),
              std::nullopt);
}

TEST_F(RichTextExtraction, PackagesAndOddDocumentsAreJudgedByWhatTheyHold)
{
    const std::string rtf = made("notes.rtf");
    // An .rtfd document is a folder whose text lives in TXT.rtf, so one is built here by copying
    // pandoc's RTF file into a new folder.
    const std::string package = m_tree.folder("Notes.rtfd");
    std::filesystem::copy_file(rtf, package + "/TXT.rtf");
    const std::optional<ExtractedText> read = TextExtractor::extractNow(URL::fileURL(package));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->text.contains(QStringLiteral("First paragraph about tomatoes.")));
    EXPECT_EQ(TextExtractor::extractNow(URL::fileURL(package), {.maxFileBytes = 10}), std::nullopt)
        << "a package is measured with everything inside";
    // The package itself was read above, so the refusal here comes from the link and not from what
    // it points to.
    EXPECT_EQ(TextExtractor::extractNow(URL::fileURL(m_tree.symlink("Link.rtfd", package))), std::nullopt);

    // Where a picture stood, the reader leaves an object mark; the text has a space there.
    const std::string picture = m_tree.file("picture.rtf", "{\\rtf1\\ansi Before\\u65532?after}");
    const std::optional<ExtractedText> marked = TextExtractor::extractNow(URL::fileURL(picture));
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->text, QStringLiteral("Before after"));

    EXPECT_EQ(TextExtractor::extractNow(URL::fileURL(m_tree.file("old.doc", "\xD0\xCF\x11\xE0 binary"))),
              std::nullopt);
    // The name alone promises a document here and in the next check, but the contents are not a
    // readable zip package. Both must end in no result instead of empty text.
    EXPECT_EQ(TextExtractor::extractNow(URL::fileURL(m_tree.file("fake.docx", "not a zip at all"))), std::nullopt);
    EXPECT_EQ(TextExtractor::extractNow(URL::fileURL(m_tree.file("fake.odt", "PK\x03\x04 cut short"))),
              std::nullopt);
}

TEST(WordDocumentParts, RunsTabsBreaksAndParagraphsAreReadAndDeletedRunsAndNoteMarksLeftOut)
{
    // Escapes are not processed inside raw string literals, so the three UTF-8 bytes of U+FFFC
    // come from an ordinary literal placed between two raw ones.
    const QByteArray document = R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:body><w:p><w:r><w:t>Before</w:t></w:r><w:r><w:t>)"
                                "\xEF\xBF\xBC"
                                R"(</w:t></w:r><w:r><w:t>after</w:t><w:tab/><w:t>tabbed</w:t></w:r></w:p>
<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:r><w:t xml:space="preserve">kept </w:t><w:br/><w:t>line</w:t></w:r></w:p>
</w:body></w:document>)";
    const auto read = WQDocumentReader::richMember(document, std::nullopt, WQDocumentReader::Type::officeOpenXML, 1000);
    ASSERT_TRUE(read);
    // Every paragraph ends in a line break, w:tab gives a tab and w:br a line break, hence "kept
    // ", break, "line". The w:delText run is missing, and the object mark is still there:
    // richMember does not turn it into a space.
    EXPECT_EQ(read->text, QStringLiteral("Before\uFFFCafter\ttabbed\nkept \nline\n"));
    EXPECT_EQ(read->title, std::nullopt);

    const QByteArray content = R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>
<text:h>Head</text:h><text:p>a<text:s text:c="3"/>b<text:tab/>c<text:line-break/>d<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>note</text:p></text:note-body></text:note></text:p>
</office:text></office:body></office:document-content>)";
    const QByteArray meta = R"(<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"><office:meta><dc:title>Odd &amp; Even</dc:title></office:meta></office:document-meta>)";
    const auto odt = WQDocumentReader::richMember(content, meta, WQDocumentReader::Type::openDocumentText, 1000);
    ASSERT_TRUE(odt);
    // The text:s element with a count of 3 gives three spaces. The note's citation "1" is dropped
    // but its body stays in place, so "d" runs into "note". Two line breaks follow because the
    // inner and the outer paragraph each add their own.
    EXPECT_EQ(odt->text, QStringLiteral("Head\na   b\tc\ndnote\n\n"));
    // The title comes from the separate metadata part, with the XML entity already decoded.
    EXPECT_EQ(odt->title, QStringLiteral("Odd & Even"));

    EXPECT_FALSE(WQDocumentReader::richMember("<x/>", std::nullopt, WQDocumentReader::Type::officeOpenXML, 10));
    EXPECT_FALSE(WQDocumentReader::richMember(document, std::nullopt, WQDocumentReader::Type::openDocumentText, 10))
        << "a Word part is not an OpenDocument part";
}

} // namespace
} // namespace vf
