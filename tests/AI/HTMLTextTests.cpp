/*
 * Feeds small HTML pages to the text extractor and compares the text, title and decoded character
 * references that come back. Most cases call the scanner directly, where spacing is still raw; the
 * visible helper adds whitespace normalisation, and one test goes through real files and the
 * complete extraction. The tables also fix how malformed markup is treated, such as unclosed
 * elements and tags without an end. A last test runs pages of many megabytes.
 */
#include "AI/TextExtractor.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

// The page's text as extraction gives it: scanned, then normalised.
QString visible(const QString& page)
{
    // The scanner puts separators where markup stood, so its raw text has runs of them;
    // normalising makes the expected strings short and stable.
    return TextExtractor::normalizeWhitespace(TextExtractor::html(page).text);
}

TEST(HTMLText, MarkupBecomesSeparatorsAndHiddenElementsAreDropped)
{
    struct Case {
        const char* name;
        QString page;
        QString text;
    };
    // Each inline tag leaves one space, hence "E=mc 2 !". Between One and Two stand three block
    // tags, yet two line feeds remain; the single li tag before Three leaves one. An element whose
    // content is dropped and that is never closed takes the rest of the page with it, and a
    // self-closing svg counts as never closed.
    const Case cases[] = {
        {"inline tags are spaces", QStringLiteral("E=mc<sup>2</sup>!"), QStringLiteral("E=mc 2 !")},
        {"block tags are line feeds", QStringLiteral("<p>One</p><ul><li>Two<li>Three</ul>"),
         QStringLiteral("One\n\nTwo\nThree")},
        {"mixed-case script dropped", QStringLiteral("a<SCRIPT>if (x < y) go();</ScRiPt>b"), QStringLiteral("a b")},
        {"unclosed script drops the rest", QStringLiteral("a<script>b c d"), QStringLiteral("a")},
        {"self-closing svg drops the rest", QStringLiteral("a<svg/> b <p>c</p>"), QStringLiteral("a")},
        {"head dropped", QStringLiteral("<head><title>T</title></head><body>x</body>"), QStringLiteral("x")},
        {"comment is a space", QStringLiteral("a<!-- hidden -->b"), QStringLiteral("a b")},
        {"unclosed comment drops the rest", QStringLiteral("a<!-- b c"), QStringLiteral("a")},
        {"less-than before space or digit is text", QStringLiteral("1 < 2 and 3 <4"), QStringLiteral("1 < 2 and 3 <4")},
        {"declarations stay as typed", QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE html>x"),
         QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE html>x")},
        {"first > ends a tag inside quotes", QStringLiteral("<a title=\"x>y\">z</a>"), QStringLiteral("y\">z")},
        {"stray closing tag of a dropped element", QStringLiteral("a</script>b"), QStringLiteral("a b")},
        {"tag without > is text", QStringLiteral("a <b c"), QStringLiteral("a <b c")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visible(c.page), c.text) << c.name;
}

TEST(HTMLText, CharacterReferencesDecodeOnceAndUnknownOnesStayAsTyped)
{
    struct Case {
        const char* input;
        QString decoded;
    };
    // Decoding makes a single pass, so an escaped ampersand followed by "lt;" does not become a
    // less-than sign. Zero, surrogates and numbers past 0x10FFFF stay as typed, as does
    // 4294967296, which would wrap to 0 in 32 bits. References 128 and 150 follow Windows-1252,
    // giving the euro sign and an en dash; 129 has no character there and stays.
    const Case cases[] = {
        {"&amp;lt;", QStringLiteral("&lt;")},
        {"&AMP; &Amp; &amp &x1;", QStringLiteral("& &Amp; &amp &x1;")},
        {"&#65;&#x41;&#X41;", QStringLiteral("AAA")},
        {"&#0; &#x110000; &#xD800; &#xDFFF;", QStringLiteral("&#0; &#x110000; &#xD800; &#xDFFF;")},
        {"&#4294967296; &#x;", QStringLiteral("&#4294967296; &#x;")},
        {"&#150;&#128;&#129;", QStringLiteral("\u2013\u20AC&#129;")},
        {"a&nbsp;b", QStringLiteral("a b")},
        {"&copy;&TRADE;&hellip;&euro;", QStringLiteral("\u00A9\u2122\u2026\u20AC")},
        {"at the end &amp", QStringLiteral("at the end &amp")},
        {"&#x1F600;", QStringLiteral("\U0001F600")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextExtractor::decodeEntities(QString::fromUtf8(c.input)), c.decoded) << c.input;
        // The scanner must decode exactly as the function does on its own, in text without tags.
        EXPECT_EQ(TextExtractor::html(QString::fromUtf8(c.input)).text, c.decoded) << c.input;
    }
}

TEST(HTMLText, TheTitleIsTheTitleElementElseTheFirstHeading)
{
    struct Case {
        const char* name;
        QString page;
        std::optional<QString> title;
    };
    // Titles are untrimmed at this stage and each inner tag turns into a space: "A ", a space, "B"
    // and a space make "A  B ". A title element wins even when blank, so the heading is used only
    // if there is no title element.
    const Case cases[] = {
        {"title with inner tag", QStringLiteral("<title>A <b>B</b></title>"), QStringLiteral("A  B ")},
        {"blank title wins over h1", QStringLiteral("<title> </title><h1>Heading</h1>"), QStringLiteral(" ")},
        {"first h1 without title", QStringLiteral("<h1 class=x>Big <i>News</i></h1><h1>Other</h1>"),
         QStringLiteral("Big  News ")},
        {"titlebar is no title", QStringLiteral("<titlebar>No</titlebar><TITLE>Yes &amp; yes</TITLE>"),
         QStringLiteral("Yes & yes")},
        {"no title at all", QStringLiteral("<p>text</p>"), std::nullopt},
        {"unclosed title runs to the end", QStringLiteral("<title>Open"), QStringLiteral("Open")},
        {"unclosed tag in title stays", QStringLiteral("<title>a <b</title>"), QStringLiteral("a <b")},
    };
    for (const Case& c : cases) {
        const ExtractedText page = TextExtractor::html(c.page);
        EXPECT_EQ(page.title, c.title) << c.name;
        EXPECT_EQ(page.source, ExtractedText::Source::html);
        EXPECT_FALSE(page.truncated);
    }
}

TEST(HTMLText, HTMLFilesAreReadThroughExtraction)
{
    test::TempTree tree;
    // The upper-case extension must be recognised as HTML too.
    const std::string path = tree.file(
        "page.HTM", "<html><head><title>  Report  </title><style>p{}</style></head>"
                    "<body><h1>Heading</h1><p>First&nbsp;paragraph.</p><p>Second</p></body></html>");
    const std::optional<ExtractedText> read = TextExtractor::extractNow(URL::fileURL(path));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->source, ExtractedText::Source::html);
    EXPECT_EQ(read->title, QStringLiteral("Report")) << "finishing trims the title";
    EXPECT_EQ(read->text, QStringLiteral("Heading\n\nFirst paragraph.\n\nSecond"));

    // A page that leaves no text and has no title gives no result at all, not an empty one.
    const std::string scripts = tree.file("only-script.html", "<script>var a = 1;</script>");
    EXPECT_EQ(TextExtractor::extractNow(URL::fileURL(scripts)), std::nullopt);
}

TEST(HTMLText, HugePagesOfMarkupAreScannedInOnePass)
{
    // 20 MB of nested tags, and 10 MB of "<" with no ">" anywhere after them.
    QString nested;
    nested.reserve(20'000'000);
    while (nested.size() < 20'000'000)
        nested += QStringLiteral("<div><span>w</span>");
    const QString text = visible(nested);
    // Neither tag name contains a w, so equal counts mean that no piece of text was lost or
    // repeated.
    EXPECT_EQ(text.count(QLatin1Char('w')), nested.count(QLatin1Char('w')));

    // Looking for the closing sign afresh from each of the 10 million openings would take
    // trillions of steps. Without any closing sign, the whole input is plain text and comes back
    // unchanged.
    const QString opens = QString(10'000'000, QLatin1Char('<')) + QStringLiteral("<a");
    EXPECT_EQ(TextExtractor::html(opens).text, opens);
    EXPECT_EQ(TextExtractor::html(opens).title, std::nullopt);
}

} // namespace
} // namespace vf
