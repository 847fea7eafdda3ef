/*
 * Exercises the reading of text files from raw bytes to finished result: the binary check,
 * decoding, whitespace clean-up, title search and the cut to a length limit. The stages are tested
 * one by one through readPlain, normalizeWhitespace and markdownTitle, then together through
 * extractNow and the asynchronous extract. Files are written into a TempTree, and their extension
 * decides how they are treated. A file that can't or shouldn't be read gives nullopt, not an
 * exception. The last tests cover page lookup and source names in ExtractedText.
 */
#include "AI/TextExtractor.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QMimeDatabase>

#include <string>

namespace vf {
namespace {

using test::TempTree;
using Source = ExtractedText::Source;

// Extracts on the calling thread without a cancel token, so a nullopt seen through this helper
// comes from the file or the options.
std::optional<ExtractedText> extractFile(const std::string& path, TextExtractor::Options options = {})
{
    return TextExtractor::extractNow(URL::fileURL(path), options);
}

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

TEST(PlainTextExtraction, BinaryContentIsJudgedByTheFirst8192BytesOnly)
{
    TempTree tree;
    struct Case {
        std::size_t zeroAt;
        bool isText;
    };
    // Offsets count from zero, so 8'191 is the last byte inspected and 8'192 the first one
    // ignored. A zero byte inside that range makes the file binary.
    for (const Case& c : {Case{8'000, false}, Case{8'191, false}, Case{8'192, true}, Case{9'000, true}}) {
        std::string bytes = repeated('a', 10'000);
        bytes[c.zeroAt] = '\0';
        const std::string path = tree.file("zero-" + std::to_string(c.zeroAt) + ".txt", bytes);
        // The limit of 20'000 is above the 10'000 bytes written, so the position of the zero byte
        // is the only thing that differs between cases.
        EXPECT_EQ(TextExtractor::readPlain(URL::fileURL(path), 20'000).has_value(), c.isText) << c.zeroAt;
    }
}

TEST(PlainTextExtraction, DecodingFollowsTheMarkThenUtf8ThenTheReplacementThresholds)
{
    TempTree tree;
    // The lengths are given explicitly because building a string from a plain literal would stop
    // at the first zero byte.
    const std::string hello16le("\xFF\xFEh\0i\0", 6);
    const std::string hello16be("\xFE\xFF\0h\0i", 6);
    // Without a mark nothing announces UTF-16, and the zero bytes make the content count as
    // binary.
    const std::string hello16bare("h\0i\0", 4);
    // These four inputs sit on both sides of one bad byte in a hundred. 9 of 1000 is 0.9 percent
    // and stays UTF-8 with replacement characters; 10 of 1000 is exactly 1 percent and switches to
    // Windows-1252, where 0xFF is U+00FF. 3 of 399 is about 0.75 percent and stays, 4 of 399 is
    // just over 1 percent and switches. The odd total of 399 would expose a threshold rounded down
    // to 3.
    const std::string ninety = repeated('a', 991) + repeated('\xFF', 9);
    const std::string ten = repeated('a', 990) + repeated('\xFF', 10);
    const std::string three = repeated('b', 396) + repeated('\xFF', 3);
    const std::string four = repeated('b', 395) + repeated('\xFF', 4);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"utf16 little-endian with mark", hello16le, QStringLiteral("hi")},
        {"utf16 big-endian with mark", hello16be, QStringLiteral("hi")},
        {"utf16 without mark", hello16bare, std::nullopt},
        {"utf8", "caf\xC3\xA9", QStringLiteral("caf\u00E9")},
        {"9 bad in 1000 kept", ninety, QString(991, QLatin1Char('a')) + QString(9, QChar(0xFFFD))},
        {"10 bad in 1000 read as Windows-1252", ten, QString(990, QLatin1Char('a')) + QString(10, QChar(0x00FF))},
        {"3 bad in 399 kept", three, QString(396, QLatin1Char('b')) + QString(3, QChar(0xFFFD))},
        {"4 bad in 399 read as Windows-1252", four, QString(395, QLatin1Char('b')) + QString(4, QChar(0x00FF))},
        // The five bytes Windows-1252 leaves unassigned read as replacement characters.
        {"Windows-1252 by its table", "\x80\x81\x93\x94", QStringLiteral("\u20AC\uFFFD\u201C\u201D")},
        {"empty", "", std::nullopt},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = tree.file("case" + std::to_string(i++) + ".txt", c.bytes);
        EXPECT_EQ(TextExtractor::readPlain(URL::fileURL(path), 1'000'000), c.expected) << c.name;
    }
}

TEST(PlainTextExtraction, ALongFileIsReadToTwiceTheLimitAndCutToTheLimit)
{
    TempTree tree;
    // Longer than twice the default limit of 120'000 characters, so the file is neither read whole
    // nor returned whole, and truncated must say so.
    const std::string path = tree.file("letters.txt", repeated('x', 300'000));
    const std::optional<ExtractedText> read = extractFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, QString(120'000, QLatin1Char('x')));
    EXPECT_TRUE(read->truncated);
    EXPECT_EQ(read->source, Source::plain);
    // Plain text has neither title nor pages, and the absence is told by nullopt and an empty
    // list, not by a page count of 0.
    EXPECT_EQ(read->title, std::nullopt);
    EXPECT_TRUE(read->pageStarts.empty());
    EXPECT_EQ(read->pageCount, std::nullopt);

    // A cut counts user-perceived characters: an accented letter written as two code points is one.
    const std::string accents = tree.file("accents.txt", "ae\xCC\x81" "bc");
    // The three characters are a, e with its combining accent, and b, which makes four code
    // points; the c is cut. The literal above is split before "bc" because a hex escape would take
    // those letters as further digits.
    const std::optional<ExtractedText> three = extractFile(accents, {.maxCharacters = 3});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->text, QStringLiteral("ae\u0301b"));
    EXPECT_TRUE(three->truncated);
}

TEST(PlainTextExtraction, WhitespaceIsNormalised)
{
    struct Case {
        QString input;
        QString expected;
    };
    // Runs of blanks shrink to one space, blanks around a line break vanish, and at most two line
    // breaks in a row remain. A carriage return and a line feed count as a break each, so "a\r\nb"
    // comes out with an empty line between. U+2028 and U+2029 become line breaks, while vertical
    // tab and form feed become spaces.
    const Case cases[] = {
        {QStringLiteral("  a \t b  "), QStringLiteral("a b")},
        {QStringLiteral("a  \n  b"), QStringLiteral("a\nb")},
        {QStringLiteral("a\n\n\nb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a\u00A0b\u000Bc\u000Cd"), QStringLiteral("a b c d")},
        {QStringLiteral("a\u2028b\u2029\u2029c"), QStringLiteral("a\nb\n\nc")},
        {QStringLiteral("\n\n a"), QStringLiteral("a")},
        // Other spaces and NEL are ordinary characters here.
        {QStringLiteral("a\u3000b\u0085c\u2003d"), QStringLiteral("a\u3000b\u0085c\u2003d")},
        {QStringLiteral("x \U0001F600 y"), QStringLiteral("x \U0001F600 y")},
        {QStringLiteral(" \t\n "), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextExtractor::normalizeWhitespace(c.input), c.expected) << c.input.toStdString();
}

TEST(PlainTextExtraction, MarkdownTitlesComeFromALevelOneHeadingAmongTheFirstTwelveLines)
{
    // Twelve lines of text with a blank line after each, so the heading appended below lies beyond
    // the twelfth line whether or not blank lines are counted.
    QString twelve;
    for (int i = 0; i < 12; ++i)
        twelve += QStringLiteral("line %1\n\n").arg(i);
    struct Case {
        QString text;
        std::optional<QString> title;
    };
    // A heading may be indented, but its mark needs a space after it. A second-level heading is
    // passed over without ending the search, so "# First" is still found below it.
    const Case cases[] = {
        {QStringLiteral("intro\n\nmore\n   #  Spaced Title  \t\n"), QStringLiteral("Spaced Title")},
        {QStringLiteral("## Second level\n# First"), QStringLiteral("First")},
        {QStringLiteral("## Second level only"), std::nullopt},
        {QStringLiteral("#NoSpace"), std::nullopt},
        {twelve + QStringLiteral("# Thirteenth"), std::nullopt},
        {QStringLiteral("line\n") + QStringLiteral("# Second"), QStringLiteral("Second")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextExtractor::markdownTitle(c.text), c.title) << c.text.toStdString();
}

TEST(PlainTextExtraction, KindsComeFromTheLowerCasedExtension)
{
    TempTree tree;
    struct Case {
        const char* name;
        Source source;
        std::optional<QString> title;
    };
    // The content is the same for each name, so "# Plan" becomes a title only where the extension
    // says markdown; in code and plain text it is just a line.
    const Case cases[] = {
        {"NOTES.MD", Source::markdown, QStringLiteral("Plan")},
        {"notes.markdown", Source::markdown, QStringLiteral("Plan")},
        {"server.LOG", Source::plain, std::nullopt},
        {"data.csv", Source::plain, std::nullopt},
        {"main.cpp", Source::code, std::nullopt},
        {"config.yaml", Source::code, std::nullopt},
        {"layout.xml", Source::code, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string path = tree.file(c.name, "# Plan\n\nsome words\n");
        ASSERT_TRUE(TextExtractor::canExtract(URL::fileURL(path))) << c.name;
        const std::optional<ExtractedText> read = extractFile(path);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->source, c.source) << c.name;
        EXPECT_EQ(read->title, c.title) << c.name;
        // The heading stays in the text even when it also serves as the title; only the line break
        // at the end is dropped.
        EXPECT_EQ(read->text, QStringLiteral("# Plan\n\nsome words")) << c.name;
    }
}

TEST(PlainTextExtraction, TheCallersContentTypeOnlyAnswersWhetherAFileCanBeRead)
{
    TempTree tree;
    const std::string odd = tree.file("notes.zzunknown", "plain words");
    const ContentType plain = ContentType::named(QStringLiteral("text/plain"));
    // A content type handed in by the caller lets an unknown extension pass this question, but it
    // isn't remembered. A yes here is therefore no promise that a later extraction gives text.
    EXPECT_TRUE(TextExtractor::canExtract(URL::fileURL(odd), plain));
    EXPECT_FALSE(TextExtractor::canExtract(URL::fileURL(odd)));
    EXPECT_EQ(extractFile(odd), std::nullopt) << "extraction classifies by the extension alone";

    const std::string picture = tree.file("scan.png", "not really a picture");
    EXPECT_FALSE(TextExtractor::canExtract(URL::fileURL(picture)));
    // Pictures are accepted only when the options ask for ocr, and the default options used
    // elsewhere in this test don't.
    EXPECT_TRUE(TextExtractor::canExtract(URL::fileURL(picture), std::nullopt, {.ocr = true}));
    EXPECT_EQ(extractFile(picture), std::nullopt);

    // None of these files is written to the tree, so the answer has to come from the name alone.
    for (const char* name : {"a.pdf", "a.rtf", "a.docx", "a.odt", "a.wordml", "a.rtfd", "a.htm", "a.XHTML"})
        EXPECT_TRUE(TextExtractor::canExtract(URL::fileURL(tree.path(name)))) << name;
    for (const char* name : {"a.zip", "a.mp4", "a", "a.heic"})
        EXPECT_FALSE(TextExtractor::canExtract(URL::fileURL(tree.path(name)))) << name;
}

TEST(PlainTextExtraction, LimitsAndEmptyResultsGiveNoText)
{
    TempTree tree;
    const std::string ten = tree.file("ten.txt", "0123456789");
    // A limit of zero characters or a negative file size gives no result at all, not an empty
    // text.
    EXPECT_EQ(extractFile(ten, {.maxCharacters = 0}), std::nullopt);
    EXPECT_EQ(extractFile(ten, {.maxFileBytes = -1}), std::nullopt);
    EXPECT_TRUE(extractFile(ten, {.maxFileBytes = 10})) << "a file exactly at the limit is read";
    EXPECT_EQ(extractFile(ten, {.maxFileBytes = 9}), std::nullopt);

    // A file whose text is empty after whitespace clean-up counts as having none.
    EXPECT_EQ(extractFile(tree.file("blank.txt", " \t\n\r\n ")), std::nullopt);
    // Two ideographic spaces. normalizeWhitespace keeps this character as an ordinary one, yet a
    // text made of nothing else still counts as blank.
    EXPECT_EQ(extractFile(tree.file("ideographic.txt", "\xE3\x80\x80\xE3\x80\x80")), std::nullopt);
    EXPECT_EQ(extractFile(tree.path("missing.txt")), std::nullopt);
    EXPECT_EQ(extractFile(tree.fifo("pipe.txt")), std::nullopt) << "a FIFO is never waited on";
    // The name ends in .txt, but a folder has no content to read.
    EXPECT_EQ(extractFile(tree.folder("folder.txt")), std::nullopt);

    // The token is cancelled before the call, and the file is the one read successfully above, so
    // the nullopt is due to the cancellation.
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(TextExtractor::extractNow(URL::fileURL(ten), {}, cancelled.token()), std::nullopt);
}

TEST(PlainTextExtraction, TitlesAreTrimmedAndKeptBelow200Characters)
{
    TempTree tree;
    // A title of 200 characters is dropped, not shortened, while the file itself is still read.
    // The blanks around it must go before the length is taken: with them even the 199 letters
    // would measure 204.
    for (int length : {199, 200}) {
        const std::string title(std::size_t(length), 't');
        const std::string path = tree.file("t" + std::to_string(length) + ".md", "#   " + title + "  \nbody\n");
        const std::optional<ExtractedText> read = extractFile(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->title.has_value(), length == 199) << length;
    }
}

TEST(PlainTextExtraction, ExtractionRunsOffTheCallingThreadAndHonoursCancellation)
{
    TempTree tree;
    const std::string path = tree.file("a.txt", "async words");
    // runTask waits for the asynchronous extraction, which must give the same text as a direct
    // call.
    const std::optional<ExtractedText> read = test::runTask(TextExtractor::extract(URL::fileURL(path)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, QStringLiteral("async words"));

    // Cancellation ends the task with nullopt; an exception coming out of runTask would fail the
    // test.
    CancelSource source;
    source.cancel();
    EXPECT_EQ(test::runTask(TextExtractor::extract(URL::fileURL(path), {}, source.token())), std::nullopt);
}

TEST(ExtractedText, PagesAreFoundByTheirStartOffsets)
{
    // Without page starts there is no page to name, so the answer is nullopt and not page 1.
    ExtractedText none;
    EXPECT_EQ(none.page(5), std::nullopt);
    ExtractedText one;
    one.pageStarts = {0};
    EXPECT_EQ(one.page(1'000), 1);
    ExtractedText three;
    // The page is the number, counted from one, of the last start at or before the offset: 29 lies
    // after 20 but before 30 and gives 2. Offset 0 comes before the first start and still belongs
    // to page 1, and anything past 30 stays on page 3.
    three.pageStarts = {10, 20, 30};
    struct Case {
        std::int64_t offset;
        std::int64_t page;
    };
    for (const Case& c : {Case{0, 1}, Case{10, 1}, Case{19, 1}, Case{20, 2}, Case{29, 2}, Case{30, 3}, Case{99, 3}})
        EXPECT_EQ(three.page(c.offset), c.page) << c.offset;
}

TEST(ExtractedText, SourcesAreNamedByTheirRawValues)
{
    // Both directions are checked, so a source turned into its name can be turned back. The match
    // is exact: other case or a leading space finds nothing.
    const std::pair<Source, const char*> names[] = {{Source::plain, "plain"}, {Source::markdown, "markdown"},
                                                    {Source::code, "code"},   {Source::rich, "rich"},
                                                    {Source::html, "html"},   {Source::pdf, "pdf"},
                                                    {Source::ocr, "ocr"}};
    for (const auto& [source, name] : names) {
        EXPECT_EQ(ExtractedText::rawValue(source), QLatin1String(name));
        EXPECT_EQ(ExtractedText::sourceNamed(QLatin1String(name)), source);
    }
    for (const char* other : {"PDF", "", " plain", "text"})
        EXPECT_EQ(ExtractedText::sourceNamed(QLatin1String(other)), std::nullopt) << other;
}

} // namespace
} // namespace vf
