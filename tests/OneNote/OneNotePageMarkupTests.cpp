/*
 * Checks the HTML written for a page's content: its exact text, list marks, links, pictures,
 * attached files and where it is cut when a byte limit is reached. Small builders make page
 * content in memory, markupOf turns it into markup, and body drops the fixed head and style block
 * so that tests compare only what the page itself adds. Pictures are ranges of data judged by a
 * callback, so no real picture is needed. The last tests lower the limit step by step and require
 * well-formed output at each one.
 */
#include "OneNote/OneNotePageMarkup.h"

#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewWeb/HTMLPreviewMarkup.h"
#include "Support/Format.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace vf {
namespace {

using namespace Qt::StringLiterals;

// In bytes: 403 for the shared head and 967 for the style block. The helpers skip this many bytes
// and the limit tests count from it, so a change to either block must change this number too.
constexpr qsizetype headAndStyle = 1'370;

OneNoteRun plain(const QString& text)
{
    OneNoteRun run;
    run.text = text;
    return run;
}

// One element with a single text item. Without a list it gets no mark, and it interrupts the
// numbering of its siblings.
OneNoteElement paragraph(std::vector<OneNoteRun> runs, std::optional<OneNoteList> list = std::nullopt,
                         std::vector<OneNoteElement> children = {})
{
    OneNoteElement element;
    element.content = {OneNoteText{std::move(runs)}};
    element.list = std::move(list);
    element.children = std::move(children);
    return element;
}

// For content other than text: a table, a picture or a file, with no list and no children.
OneNoteElement holding(OneNoteContent item)
{
    OneNoteElement element;
    element.content = {std::move(item)};
    return element;
}

// The elements become one outline, and the title stays empty, in which case no header is written.
OneNotePageContent outline(std::vector<OneNoteElement> elements)
{
    OneNotePageContent page;
    page.outlines = {std::move(elements)};
    return page;
}

OneNoteList bullet(const QString& text)
{
    return OneNoteBullet{text};
}

// Accepts each range unseen, so tests that are not about the picture check need no picture bytes.
const OneNotePageMarkup::RasterTest everyPicture = [](const OneNoteData&) { return true; };

// The limits come here in the opposite order to the constructor's: bytes first, then pictures.
// Both are integers, so swapping them would still compile.
OneNotePageMarkup markupOf(const OneNotePageContent& content, std::int64_t limit = OneNotePageMarkup::byteLimit,
                           int pictureLimit = 63, const OneNotePageMarkup::RasterTest& isRaster = everyPicture)
{
    return OneNotePageMarkup(content, pictureLimit, limit, isRaster);
}

// The page's own markup, after the head and style block.
QString body(const OneNotePageMarkup& markup)
{
    return QString::fromUtf8(markup.html().mid(headAndStyle));
}

QString bodyOf(const OneNotePageContent& content)
{
    return body(markupOf(content));
}

// What one outline of one element holding `item` becomes, without the item itself.
QString inOutline(const QString& inner)
{
    return R"(<section><div class="item"><div class="body">)" + inner + "</div></div></section>";
}

QStringList marksOf(const QString& html)
{
    // Marks come in document order, so those of children follow their parent's. The captured text
    // is still escaped, and the match ends at the first closing span.
    static const QRegularExpression mark(R"(<span class="mark">(.*?)</span>)");
    QStringList marks;
    for (const QRegularExpressionMatch& match : mark.globalMatch(html))
        marks.append(match.captured(1));
    return marks;
}

// Every opened element is closed, in order; the image is the only void element written.
::testing::AssertionResult balanced(const QString& html)
{
    // A tag is taken to end at the first '>', so this relies on attribute values having theirs
    // escaped.
    static const QRegularExpression tag(R"(<(/?)([a-z]+)[^>]*>)");
    // Names of the elements still open, innermost last. For "<p><b></p>" it holds p and b when the
    // closing p arrives, and the check fails because b is innermost.
    std::vector<QString> open;
    for (const QRegularExpressionMatch& match : tag.globalMatch(html)) {
        const QString name = match.captured(2);
        if (name == u"img")
            continue;
        if (match.captured(1).isEmpty()) {
            open.push_back(name);
        } else if (open.empty() || open.back() != name) {
            return ::testing::AssertionFailure() << "</" << name.toStdString() << "> closes "
                                                 << (open.empty() ? "nothing" : open.back().toStdString());
        } else {
            open.pop_back();
        }
    }
    if (!open.empty())
        return ::testing::AssertionFailure() << "<" << open.back().toStdString() << "> is left open";
    return ::testing::AssertionSuccess();
}

TEST(OneNotePageMarkup, BeginsWithTheSharedHeadAndTheStyleBlockAlone)
{
    // An empty page writes no header, no section and no note, so its size is exactly the fixed
    // prefix.
    const OneNotePageMarkup markup = markupOf({});
    const QByteArray& html = markup.html();
    ASSERT_EQ(HTMLPreviewDocument::head().size(), 403);
    EXPECT_TRUE(html.startsWith(HTMLPreviewDocument::head()));
    EXPECT_EQ(html.size(), headAndStyle);
    const QByteArray style = html.mid(403);
    EXPECT_TRUE(style.startsWith(R"(<meta name="color-scheme" content="light dark"><style>)" "\n"));
    EXPECT_TRUE(style.endsWith("\n.size, .note { color: GrayText; }\n</style>"));
    EXPECT_EQ(style.count('\n'), 17);
    EXPECT_FALSE(markup.isTruncated());
    EXPECT_TRUE(markup.pictures().empty());
}

TEST(OneNotePageMarkup, WritesTheExamplePageExactly)
{
    // Both runs share one paragraph, and only the second is wrapped. The title goes into a header
    // of its own before the sections, and the stored middle dot is shown as a round bullet.
    OneNoteRun bold = plain("b");
    bold.bold = true;
    OneNotePageContent page = outline({paragraph({plain("a"), bold}, bullet(u"\u00B7"_s))});
    page.title = {paragraph({plain("T")})};
    const OneNotePageMarkup markup = markupOf(page);
    EXPECT_EQ(body(markup),
              QString::fromUtf8(R"(<header><div class="item"><div class="body"><p>T</p></div></div></header>)"
                                R"(<section><div class="item"><span class="mark">•</span><div class="body">)"
                                R"(<p>a<b>b</b></p></div></div></section>)"));
    EXPECT_FALSE(markup.isTruncated());
}

TEST(OneNotePageMarkup, EmptyListsWriteNothingOfTheirOwnAndTablesKeepTheirShape)
{
    struct Case {
        const char* what;
        OneNotePageContent page;
        QString body;
    };
    const OneNoteElement x = paragraph({plain("x")});
    const QString xItem = R"(<div class="item"><div class="body"><p>x</p></div></div>)";
    // An empty outline still writes its section. Rows of a table are not padded to equal length,
    // so the second row keeps its single cell, and an empty cell stays as an empty td. A child
    // goes inside its parent's body, after the parent's paragraph.
    const Case cases[] = {
        {"an empty outline", outline({}), "<section></section>"},
        {"a title element without runs", OneNotePageContent{{paragraph({})}, {}},
         R"(<header><div class="item"><div class="body"><p></p></div></div></header>)"},
        {"a ragged table with an empty cell", outline({holding(OneNoteTable{{{{x}, {x}, {}}, {{x}}}})}),
         inOutline("<table><tr><td>" + xItem + "</td><td>" + xItem + "</td><td></td></tr><tr><td>" + xItem
                   + "</td></tr></table>")},
        {"a child", outline({paragraph({plain("p")}, std::nullopt, {x})}),
         inOutline(R"(<p>p</p><div class="item"><div class="body"><p>x</p></div></div>)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(c.page), c.body) << c.what;
}

TEST(OneNotePageMarkup, CountsNumberedSiblingsAndShowsBulletsAsTheyAreMeant)
{
    using N = OneNoteNumbering;
    const auto item = [](OneNoteList list, std::vector<OneNoteElement> children = {}) {
        return paragraph({plain("x")}, std::move(list), std::move(children));
    };
    struct Case {
        std::vector<OneNoteElement> elements;
        QStringList marks;
    };
    // The count runs over neighbouring numbered siblings whatever their style, so a decimal after
    // two roman items is 3. A bullet or an element without a list ends the run, and the next
    // number starts at 1 again. The middle dot and the section sign are replaced only when they
    // are the whole bullet, so two middle dots stay as they are.
    const Case cases[] = {
        {{item(N::lowerRoman), item(N::lowerRoman), item(N::decimal)}, {"i.", "ii.", "3."}},
        {{item(N::lowerRoman), item(N::lowerRoman), item(bullet("o")), item(N::decimal)}, {"i.", "ii.", "o", "1."}},
        {{item(N::decimal), paragraph({plain("x")}), item(N::upperRoman)}, {"1.", "I."}},
        {{item(bullet(u"\u00B7"_s)), item(bullet(u"\u00A7"_s)), item(bullet(u"\u00B7\u00B7"_s))},
         {u"\u2022"_s, u"\u25AA"_s, u"\u00B7\u00B7"_s}},
        // Children count on their own and leave their parent's count alone.
        {{item(N::decimal, {item(N::lowerLetter), item(N::lowerLetter)}), item(N::decimal)}, {"1.", "a.", "b.", "2."}},
        // A bullet is display text on one line, escaped.
        {{item(bullet("<\n>"))}, {"&lt; &gt;"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(marksOf(bodyOf(outline(c.elements))), c.marks) << c.marks.join(' ').toStdString();

    // The 27th item is the first that needs two letters.
    std::vector<OneNoteElement> letters(27, item(N::upperLetter));
    EXPECT_EQ(marksOf(bodyOf(outline(letters))).back(), "AA.");
}

TEST(OneNotePageMarkup, NumeralsInEveryStyle)
{
    using N = OneNoteNumbering;
    struct Case {
        N style;
        std::int64_t n;
        const char* numeral;
    };
    // Roman numerals cover 1 to 3,999; outside that range the number is written in decimal, as for
    // 0 and 4,000. Letters count without a zero digit: 26 is z, 27 = 1 × 26 + 1 is aa, 52 = 1 × 26
    // + 26 is AZ, and 702 = 26 × 26 + 26 is zz, the last with two letters. Zero has no letter and
    // gives an empty string.
    const Case cases[] = {
        {N::decimal, 42, "42"},           {N::upperRoman, 1'994, "MCMXCIV"}, {N::upperRoman, 3'999, "MMMCMXCIX"},
        {N::upperRoman, 4'000, "4000"},   {N::upperRoman, 0, "0"},           {N::lowerRoman, 4, "iv"},
        {N::lowerRoman, 49, "xlix"},      {N::lowerLetter, 1, "a"},          {N::lowerLetter, 26, "z"},
        {N::lowerLetter, 27, "aa"},       {N::lowerLetter, 28, "ab"},        {N::lowerLetter, 702, "zz"},
        {N::lowerLetter, 703, "aaa"},     {N::lowerLetter, 0, ""},           {N::upperLetter, 27, "AA"},
        {N::upperLetter, 52, "AZ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OneNotePageMarkup::numeral(c.style, c.n), QString::fromLatin1(c.numeral)) << c.n;
}

TEST(OneNotePageMarkup, CleansAndEscapesRunText)
{
    struct Case {
        QString text;
        QString written;
    };
    // Each kind of line break becomes one newline, with CR LF taken as a pair, so "\r\r\n" gives
    // two. Other control characters and Unicode noncharacters are dropped, while the tab and the
    // zero-width joiner stay. Half a surrogate pair cannot be written as UTF-8 and becomes U+FFFD.
    // The string with a NUL is built with its length, because the NUL would otherwise end it.
    const Case cases[] = {
        {"a\r\nb", "a\nb"},
        {QString::fromUtf16(u"a\0b", 3), "ab"},
        {"a\tb", "a\tb"},
        {"a\rb\r\r\nc", "a\nb\n\nc"},
        {u"1\u000B2\u000C3\u00854\u20285\u20296"_s, "1\n2\n3\n4\n5\n6"},
        {u"a\u0007\u007F\u009Fb"_s, "ab"},
        {u"a\uFDD0\uFFFE\U0001FFFFb"_s, "ab"},
        {u"\U0001F600\u200D"_s, u"\U0001F600\u200D"_s},
        {QString(QChar(0xD800)) + "x", u"\uFFFDx"_s},
        {R"(<&"'>)", HTMLPreviewMarkup::escaped(R"(<&"'>)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(outline({paragraph({plain(c.text)})})), inOutline("<p>" + c.written + "</p>"))
            << c.text.toStdString();
}

TEST(OneNotePageMarkup, OnlyWebLinksBecomeAnchorsAroundTheFormatting)
{
    struct Case {
        std::optional<QString> link;
        bool bold = false;
        bool all = false;
        QString written;
    };
    // A link needs http or https, a host and no user name, and a space refuses it instead of being
    // percent-encoded. A refused link loses only its anchor: the text is still written. The
    // ampersand in an accepted address is escaped in the attribute. Tags nest in a fixed order,
    // from the outside a, b, i, u, s.
    const Case cases[] = {
        {"https://a.example/x?a=1&b=2", false, false, R"(<a href="https://a.example/x?a=1&amp;b=2">t</a>)"},
        {"http://a.example/", true, false, R"(<a href="http://a.example/"><b>t</b></a>)"},
        {"file:///etc/passwd", false, false, "t"},
        {"ftp://a.example/", false, false, "t"},
        {"mailto:someone@a.example", false, false, "t"},
        {"https://user@a.example/", false, false, "t"},
        {"https:///path", false, false, "t"},
        {"a.example", false, false, "t"},
        {"https://a.example/x y", false, false, "t"},
        {std::nullopt, false, true, "<b><i><u><s>t</s></u></i></b>"},
    };
    for (const Case& c : cases) {
        OneNoteRun run = plain("t");
        run.link = c.link;
        run.bold = c.bold || c.all;
        run.italic = run.underline = run.strikethrough = c.all;
        EXPECT_EQ(bodyOf(outline({paragraph({run})})), inOutline("<p>" + c.written + "</p>"))
            << c.link.value_or("none").toStdString();
    }
}

OneNoteImage picture(std::uint64_t offset, std::optional<QSizeF> size = std::nullopt,
                     std::optional<QString> altText = std::nullopt, std::optional<QString> name = std::nullopt)
{
    // The length is the same for each picture made here, so the offset alone tells two of them
    // apart.
    return OneNoteImage{OneNoteData{offset, 100}, size, altText, name};
}

TEST(OneNotePageMarkup, PicturesCarryTheirLabelAndAWidthOnlyWhenItIsSensible)
{
    struct Case {
        OneNoteImage image;
        QString written;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The width is multiplied by 4/3: 300 gives 400px, 99,999 gives 133332px, and 0.375 comes to
    // 0.5 and is written as 1px. A width of 0, of 100,000, NaN or infinity leaves the style out,
    // and the height is not written. The label is the alt text, then the name, then "Picture",
    // where a text of only white space or zero-width characters counts as missing. A line break in
    // the label becomes a space. Without data there is nothing to load, so the label stands in a
    // chip.
    const Case cases[] = {
        {picture(0, QSizeF(300, 200), "A"), R"(<img src="pictures/0" alt="A" style="width: 400px">)"},
        {picture(0, QSizeF(0.375, 1), "A"), R"(<img src="pictures/0" alt="A" style="width: 1px">)"},
        {picture(0, QSizeF(99'999, 1), "A"), R"(<img src="pictures/0" alt="A" style="width: 133332px">)"},
        {picture(0, QSizeF(0, 1), "A"), R"(<img src="pictures/0" alt="A">)"},
        {picture(0, QSizeF(100'000, 1), "A"), R"(<img src="pictures/0" alt="A">)"},
        {picture(0, QSizeF(nan, 1), "A"), R"(<img src="pictures/0" alt="A">)"},
        {picture(0, QSizeF(infinity, 1), "A"), R"(<img src="pictures/0" alt="A">)"},
        {picture(0, std::nullopt, " \n", "n.png"), R"(<img src="pictures/0" alt="n.png">)"},
        {picture(0, std::nullopt, std::nullopt, u"\u200B\u3000"_s), R"(<img src="pictures/0" alt="Picture">)"},
        {picture(0, std::nullopt, "a\"b\nc"), R"(<img src="pictures/0" alt="a&quot;b c">)"},
        {OneNoteImage{std::nullopt, QSizeF(1, 1), std::nullopt, "n.png"}, R"(<span class="chip">n.png</span>)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(outline({holding(c.image)})), inOutline(c.written)) << c.written.toStdString();
}

// Offsets are 100 apart and each range is 100 long, so no two are equal. The alt text p0, p1 and
// so on tells in the output which picture was written.
std::vector<OneNoteElement> distinctPictures(std::uint64_t count)
{
    std::vector<OneNoteElement> elements;
    for (std::uint64_t i = 0; i < count; ++i)
        elements.push_back(holding(picture(i * 100, std::nullopt, "p" + QString::number(i))));
    return elements;
}

TEST(OneNotePageMarkup, TestsEachRangeOnceAndOnlyWhileAPictureCouldStillBeShown)
{
    std::vector<OneNoteData> tested;
    // The answer is captured by value because the returned callback outlives this call; the list
    // is captured by reference so that the test sees what was asked.
    const auto counting = [&](bool answer) {
        return [&tested, answer](const OneNoteData& data) {
            tested.push_back(data);
            return answer;
        };
    };

    // 64 different pictures against a limit of 63, then the first one again. The 64th becomes a
    // chip without being tested, while the repeat is still shown because it already has a number.
    std::vector<OneNoteElement> elements = distinctPictures(64);
    elements.push_back(elements.front());
    const OneNotePageMarkup shown = markupOf(outline(elements), OneNotePageMarkup::byteLimit, 63, counting(true));
    EXPECT_EQ(tested.size(), 63u);
    ASSERT_EQ(shown.pictures().size(), 63u);
    // The 63rd picture starts at 62 × 100 = 6,200.
    EXPECT_EQ(shown.pictures()[62], (OneNoteData{6'200, 100}));
    EXPECT_EQ(body(shown).count(R"(<img src="pictures/0" alt="p0">)"), 2);
    EXPECT_TRUE(body(shown).contains(R"(<span class="chip">p63</span>)"));

    tested.clear();
    // Refused ranges do not use up the 63 places, so a separate bound stops the testing after 252
    // of them. The 253rd becomes a chip untested, and the repeated first one uses its remembered
    // refusal.
    std::vector<OneNoteElement> refusedTwice = distinctPictures(253);
    refusedTwice.push_back(refusedTwice.front());
    const OneNotePageMarkup refused = markupOf(outline(refusedTwice), OneNotePageMarkup::byteLimit, 63, counting(false));
    EXPECT_EQ(tested.size(), 252u);
    std::set<std::uint64_t> offsets;
    for (const OneNoteData& data : tested)
        offsets.insert(data.offset);
    EXPECT_EQ(offsets.size(), tested.size());
    EXPECT_TRUE(refused.pictures().empty());
    // 253 different pictures and the repeat.
    EXPECT_EQ(body(refused).count(R"(<span class="chip">)"), 254);
    EXPECT_EQ(body(refused).count("<img"), 0);
}

TEST(OneNotePageMarkup, NumbersPicturesInOrderOfFirstAppearance)
{
    int tests = 0;
    // Offsets 0, 100, 200 and 300 divide to 0, 1, 2 and 3, so p1 and p3 are accepted.
    const auto onlyOdd = [&tests](const OneNoteData& data) {
        ++tests;
        return data.offset / 100 % 2 == 1;
    };
    std::vector<OneNoteElement> elements = distinctPictures(4);
    elements.push_back(elements[0]);
    elements.push_back(elements[3]);
    const OneNotePageMarkup markup = markupOf(outline(elements), OneNotePageMarkup::byteLimit, 63, onlyOdd);
    EXPECT_EQ(tests, 4);
    // The number counts accepted pictures only: p3 is the second of them, so its address ends in 1
    // and matches its place in pictures().
    EXPECT_EQ(body(markup).count(R"(<img src="pictures/1" alt="p3">)"), 2);
    EXPECT_EQ(body(markup).count(R"(<span class="chip">p0</span>)"), 2);
    EXPECT_EQ(markup.pictures(), (std::vector<OneNoteData>{{100, 100}, {300, 100}}));
    EXPECT_TRUE(body(markup).contains(R"(<img src="pictures/1" alt="p3">)"));
    EXPECT_TRUE(body(markup).contains(R"(<span class="chip">p2</span>)"));
}

TEST(OneNotePageMarkup, AttachedFilesAreChipsWithTheirSize)
{
    struct Case {
        OneNoteFile file;
        QString written;
    };
    const QString clip = u"<span class=\"chip\">\U0001F4CE "_s;
    // The expected size brings its own leading space, so a file without data ends right after its
    // name.
    const auto size = [](std::int64_t count) {
        return R"( <span class="size">)" + HTMLPreviewMarkup::escaped(Format::bytes(count)) + "</span>";
    };
    // Data of zero length still shows a size, unlike missing data. A length beyond the signed
    // 64-bit range is shown as the largest signed value instead of turning negative. An empty name
    // leaves the space after the clip and the one before the size side by side.
    const Case cases[] = {
        {OneNoteFile{"notes.txt", OneNoteData{0, 12'000}}, clip + "notes.txt" + size(12'000) + "</span>"},
        {OneNoteFile{"a<b>.txt", std::nullopt}, clip + "a&lt;b&gt;.txt</span>"},
        {OneNoteFile{"", OneNoteData{0, 0}}, clip + size(0) + "</span>"},
        {OneNoteFile{"huge", OneNoteData{0, std::numeric_limits<std::uint64_t>::max()}},
         clip + "huge" + size(std::numeric_limits<std::int64_t>::max()) + "</span>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(outline({holding(c.file)})), inOutline(c.written)) << c.written.toStdString();
}

const QString note = R"(<p class="note">This page is too long to show in full.</p>)";

TEST(OneNotePageMarkup, CutsALongPageWithTheNoteAndClosesEverything)
{
    // 600 paragraphs of 1,000 bytes in a table cell under a numbered item: past the usual limit.
    OneNoteRun run = plain(QString(999, u'x') + "&");
    run.bold = true;
    run.link = "https://a.example/";
    const OneNoteElement element = paragraph({run}, OneNoteNumbering::decimal);
    const std::vector<OneNoteElement> cell(600, element);
    OneNotePageContent page = outline({paragraph({plain("t")}, std::nullopt, {holding(OneNoteTable{{{cell}}})})});
    // Comes after the cut, so it must not even open its section; the count below stays at 1.
    page.outlines.push_back({element});

    const OneNotePageMarkup markup = markupOf(page);
    EXPECT_TRUE(markup.isTruncated());
    const QString html = body(markup);
    EXPECT_TRUE(html.endsWith(note));
    EXPECT_TRUE(balanced(html));
    EXPECT_EQ(html.count("<section>"), 1);
    // Closings are written past the limit. A cut inside the text needs 76 bytes of them: 12 for b,
    // a and p, 12 for the item, 18 for the table, 24 for the two outer items and 10 for the
    // section. The upper bound of 100 leaves room for that.
    const qsizetype cut = markup.html().size() - note.size();
    EXPECT_GT(cut, OneNotePageMarkup::byteLimit - 1'100);
    EXPECT_LT(cut, OneNotePageMarkup::byteLimit + 100);
}

TEST(OneNotePageMarkup, WritesAPieceOnlyWhenItFitsWhole)
{
    // Before the text: "<section>" 9, the item 18, the body 18, "<p>" 3.
    constexpr std::int64_t beforeText = headAndStyle + 48;
    const QString item = R"(<section><div class="item">)";
    const QString opened = item + R"(<div class="body">)";
    struct Case {
        QString text;
        std::int64_t limit;
        QString written;
        bool truncated = true;
    };
    // Tags are written whole or not at all, while text can end after any character, an escape
    // counting as one. "&amp;" takes 5 bytes, so after "a" it needs a limit of 6, and the emoji's
    // 4 bytes need 5. The first piece that does not fit ends the writing, even if a later one is
    // smaller: with 5 bytes for "a&b" the b is not written. Closings do not count, which is why
    // "abcdef" is complete with exactly 6 bytes of text.
    const Case cases[] = {
        {"abcdef", beforeText + 6, opened + "<p>abcdef</p></div></div></section>", false},
        {"abcdef", beforeText + 5, opened + "<p>abcde</p></div></div></section>"},
        {"abcdef", beforeText, opened + "<p></p></div></div></section>"},
        {"abcdef", beforeText - 1, opened + "</div></div></section>"},
        {"abcdef", beforeText - 3, opened + "</div></div></section>"},
        {"abcdef", beforeText - 4, item + "</div></section>"},
        {"abcdef", headAndStyle + 26, "<section></section>"},
        {"abcdef", headAndStyle + 8, ""},
        {"a&b", beforeText + 5, opened + "<p>a</p></div></div></section>"},
        {"a&b", beforeText + 6, opened + "<p>a&amp;</p></div></div></section>"},
        {u"a\U0001F600"_s, beforeText + 4, opened + "<p>a</p></div></div></section>"},
        {u"a\U0001F600"_s, beforeText + 5, opened + u"<p>a\U0001F600</p></div></div></section>"_s, false},
    };
    for (const Case& c : cases) {
        const OneNotePageMarkup markup = markupOf(outline({paragraph({plain(c.text)})}), c.limit);
        // The failure message gives the limit relative to the start of the text, as the rows do.
        EXPECT_EQ(body(markup), c.written + (c.truncated ? note : QString())) << c.limit - beforeText;
        EXPECT_EQ(markup.isTruncated(), c.truncated) << c.limit - beforeText;
    }
}

TEST(OneNotePageMarkup, EveryLimitGivesAWellFormedPrefixWithinTheLimit)
{
    // Mixes characters of 1, 2 and 4 bytes with two that need escaping, so some limits fall inside
    // each of them.
    OneNoteRun link = plain(u"l\u00E9\U0001F600&<"_s);
    link.link = "https://a.example/?q=1&r=2";
    link.italic = true;
    const OneNoteElement cellItem = paragraph({plain("c")}, bullet(u"\u00B7"_s));
    // Holds a title, nested lists, a ragged table, a picture, a file and an empty outline, so that
    // limits fall within each kind of markup.
    OneNotePageContent page;
    page.title = {paragraph({plain("Title")}), paragraph({plain("2026")})};
    page.outlines = {
        {paragraph({plain("one"), link}, OneNoteNumbering::lowerRoman,
                   {paragraph({plain("child")}, OneNoteNumbering::decimal)}),
         holding(OneNoteTable{{{{cellItem}, {}}, {{cellItem}}}}), holding(picture(0, QSizeF(30, 30), "pic")),
         holding(OneNoteFile{"f.txt", OneNoteData{0, 5}})},
        {},
        {paragraph({plain("last")})},
    };
    const OneNotePageMarkup whole = markupOf(page);
    ASSERT_FALSE(whole.isTruncated());
    ASSERT_TRUE(balanced(body(whole)));
    const QByteArray full = whole.html();

    static const QRegularExpression trailingClosings(R"((</[a-z]+>)+$)");
    // Matches an ampersand that does not begin one of the five listed references, which is what a
    // cut inside an escape would leave.
    static const QRegularExpression brokenReference(R"(&(?!(quot|amp|#39|lt|gt);))");
    for (std::int64_t limit = 0; limit <= full.size(); ++limit) {
        const OneNotePageMarkup markup = markupOf(page, limit);
        const QString html = QString::fromUtf8(markup.html());
        ASSERT_TRUE(balanced(html.mid(headAndStyle))) << limit;
        ASSERT_EQ(html.endsWith(note), markup.isTruncated()) << limit;
        // Limits a little below the full size can already give the whole page, since the last
        // closings are not counted.
        if (!markup.isTruncated()) {
            ASSERT_EQ(markup.html(), full) << limit;
            continue;
        }
        // Only closings and the note may pass the limit, and a cut is never inside a character.
        QString written = html.chopped(note.size());
        // The pattern also removes the closing tag of the style block when nothing follows it. The
        // size then falls below the prefix, and the clamp to 0 below covers that. For limits under
        // 1,370 the right side is 0 too, so no body may be written.
        written.remove(trailingClosings);
        ASSERT_LE(std::max<std::int64_t>(written.toUtf8().size() - headAndStyle, 0),
                  std::max<std::int64_t>(limit - headAndStyle, 0))
            << limit;
        // A character cut in half would decode to U+FFFD and come back as different bytes.
        ASSERT_EQ(QString::fromUtf8(markup.html()).toUtf8(), markup.html()) << limit;
        ASSERT_FALSE(html.contains(brokenReference)) << limit;
        // The page has one picture, which is missing when the cut comes before it.
        ASSERT_LE(markup.pictures().size(), 1u);
    }
}

} // namespace
} // namespace vf
