/*
 * Checks the document the renderer builds from Markdown blocks: text, formats, frames,
 * placeholders and colours. The fixture keeps one renderer per test, so after render() a test can
 * also read the counters, budget and tables it left behind. Helpers first filter out Qt's spacer
 * blocks, which lets expectations index the written paragraphs directly. Tests that measure
 * geometry must set a text width and force a layout before they read any line or rectangle. Others
 * call the HTML reduction and the palette colours without rendering.
 */
#include "Markdown/MarkdownRenderer.h"

#include "Markdown/MarkdownMath.h"
#include "Previews/CodeTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Kind = MarkdownRenderer::FrameKind;

// Paragraphs the renderer wrote, without the empty spacer blocks Qt keeps around frames.
std::vector<QTextBlock> paragraphs(const QTextDocument& document)
{
    std::vector<QTextBlock> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Both conditions are needed: a paragraph written without text is kept, and only an empty
        // block with a fixed height of zero is dropped.
        const QTextBlockFormat format = block.blockFormat();
        const bool spacer = block.text().isEmpty() && format.lineHeightType() == QTextBlockFormat::FixedHeight
                            && format.lineHeight() == 0;
        if (!spacer)
            found.push_back(block);
    }
    return found;
}

QStringList texts(const QTextDocument& document)
{
    QStringList result;
    for (const QTextBlock& block : paragraphs(document))
        result.append(block.text());
    return result;
}

// The kind of the innermost renderer frame around a block; 0 for none.
int frameKind(const QTextBlock& block)
{
    // Climbs from the innermost frame outwards, passing frames that carry no kind, such as a
    // table's own. As 0 means none, no kind may have that value.
    QTextCursor cursor(block);
    for (QTextFrame* frame = cursor.currentFrame(); frame; frame = frame->parentFrame()) {
        if (frame->format().hasProperty(MarkdownAttributes::blockKind))
            return frame->format().intProperty(MarkdownAttributes::blockKind);
    }
    return 0;
}

QTextCharFormat firstFormat(const QTextBlock& block)
{
    return block.begin().fragment().charFormat();
}

// Gives -1 for a font sized in pixels, so the comparisons also prove that sizes were set in
// points.
double pointSize(const QFont& font)
{
    return font.pointSizeF();
}

class MarkdownRendererTest : public testing::Test {
protected:
    std::unique_ptr<QTextDocument> render(const std::vector<MarkdownBlock>& blocks)
    {
        return renderer.render(blocks);
    }

    // Shared by all render() calls of a test; diagrams, equations, budget and tables describe the
    // latest call.
    MarkdownRenderer renderer{URL::fileURL("/tmp/docs", true), QGuiApplication::palette()};
};

TEST_F(MarkdownRendererTest, HeadingsTakeTheirLevelsSizeWeightAndFrame)
{
    struct Case {
        int level;
        double size;
        QFont::Weight weight;
        bool underlined;
    };
    // Levels 0 and 7 lie outside Markdown's range and must look like 1 and 6. Levels 1 and 2 are
    // the ones that get an underline frame.
    const Case cases[] = {
        {0, 21, QFont::Bold, true},     {1, 21, QFont::Bold, true},     {2, 17, QFont::Bold, true},
        {3, 15, QFont::DemiBold, false}, {4, 13, QFont::DemiBold, false}, {5, 12, QFont::DemiBold, false},
        {6, 12, QFont::DemiBold, false}, {7, 12, QFont::DemiBold, false},
    };
    for (const Case& c : cases) {
        const auto document = render({MarkdownBlock::heading(c.level, QStringLiteral("T"))});
        const std::vector<QTextBlock> blocks = paragraphs(*document);
        // A wrong count ends the test here, before blocks[0] could be read out of range.
        ASSERT_EQ(blocks.size(), 1u) << c.level;
        const QFont font = firstFormat(blocks[0]).font();
        EXPECT_DOUBLE_EQ(pointSize(font), c.size) << c.level;
        EXPECT_EQ(font.weight(), c.weight) << c.level;
        EXPECT_EQ(frameKind(blocks[0]), c.underlined ? int(Kind::heading) : 0) << c.level;
    }
}

TEST_F(MarkdownRendererTest, OnlyLaterHeadingsHaveSpaceBeforeAndLevelSixIsAlwaysSecondary)
{
    const auto document = render({MarkdownBlock::heading(4, QStringLiteral("a")),
                                  MarkdownBlock::heading(4, QStringLiteral("b")),
                                  MarkdownBlock::heading(6, QStringLiteral("c"))});
    const std::vector<QTextBlock> blocks = paragraphs(*document);
    ASSERT_EQ(blocks.size(), 3u);
    // A heading that opens the document gets no space above; the same level further down gets 8.
    EXPECT_EQ(blocks[0].blockFormat().topMargin(), 0);
    EXPECT_EQ(blocks[1].blockFormat().topMargin(), 8);
    EXPECT_EQ(firstFormat(blocks[1]).intProperty(MarkdownAttributes::colorRole), int(MarkdownColorRole::label));
    EXPECT_EQ(firstFormat(blocks[2]).intProperty(MarkdownAttributes::colorRole), int(MarkdownColorRole::secondary));
    // A major heading's space before lies on its underline frame.
    const auto second = render({MarkdownBlock::paragraph(QStringLiteral("p")), MarkdownBlock::heading(1, QStringLiteral("H"))});
    const std::vector<QTextBlock> after = paragraphs(*second);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(QTextCursor(after[1]).currentFrame()->frameFormat().topMargin(), 12);
}

TEST_F(MarkdownRendererTest, OrderedListsNumberFromTheClampedStart)
{
    // An empty optional makes a plain item; true or false would make it a task item with a box.
    const auto items = [](int count) {
        std::vector<MarkdownListItem> made;
        for (int i = 0; i < count; ++i)
            made.push_back({std::nullopt, {MarkdownBlock::paragraph(QStringLiteral("x"))}});
        return made;
    };
    // A start of -5 is raised to 0 and counting goes on from there: 0, 1, 2. The other start,
    // 1,500,000,000, is lowered to nine digits. Each text is a tab, the marker, a tab and the
    // content.
    EXPECT_EQ(texts(*render({MarkdownBlock::list(true, -5, items(3))})),
              QStringList({QStringLiteral("\t0.\tx"), QStringLiteral("\t1.\tx"), QStringLiteral("\t2.\tx")}));
    EXPECT_EQ(texts(*render({MarkdownBlock::list(true, 1'500'000'000, items(1))})),
              QStringList({QStringLiteral("\t999999999.\tx")}));
}

TEST_F(MarkdownRendererTest, ListMarkersSitOnTabStopsBeforeTheTextIndent)
{
    std::vector<MarkdownListItem> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back({std::nullopt, {MarkdownBlock::paragraph(QStringLiteral("x"))}});
    const auto ordered = render({MarkdownBlock::list(true, 1, twelve)});
    const QTextBlockFormat numbered = paragraphs(*ordered)[0].blockFormat();
    // The column is as wide as the widest marker needs, so the first item is already indented for
    // "12.".
    const double column = numbered.leftMargin();
    EXPECT_GT(column, 20);   // "12." is wider than 12 points in the body font
    ASSERT_EQ(numbered.tabPositions().size(), 2);
    EXPECT_EQ(numbered.tabPositions()[0].type, QTextOption::RightTab);
    // The right tab makes numbers end 6 points before the text, so "9." and "12." line up at the
    // full stop.
    EXPECT_DOUBLE_EQ(numbered.tabPositions()[0].position, column - 6);
    EXPECT_DOUBLE_EQ(numbered.tabPositions()[1].position, column);
    // The negative indent pulls the first line back by the whole column to make room for the
    // marker, while wrapped lines stay at the margin.
    EXPECT_DOUBLE_EQ(numbered.textIndent(), -column);

    // A bullet list uses a constant column of 20 and centres its marker on a stop at 8.
    const auto bullets = render({MarkdownBlock::list(false, 0, {{std::nullopt, {MarkdownBlock::paragraph(QStringLiteral("x"))}}})});
    const QTextBlockFormat bulleted = paragraphs(*bullets)[0].blockFormat();
    EXPECT_DOUBLE_EQ(bulleted.leftMargin(), 20);
    EXPECT_EQ(bulleted.tabPositions()[0].type, QTextOption::CenterTab);
    EXPECT_DOUBLE_EQ(bulleted.tabPositions()[0].position, 8);
}

TEST_F(MarkdownRendererTest, LaidOutListTextStartsAtTheTextIndentAndMarkersEndOrCentreOnTheirStop)
{
    std::vector<MarkdownListItem> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back({std::nullopt, {MarkdownBlock::paragraph(QStringLiteral("xy"))}});
    struct Case {
        MarkdownBlock list;
        bool quoted;
    };
    const Case cases[] = {
        {MarkdownBlock::list(true, 1, twelve), false},
        {MarkdownBlock::list(false, 0, {twelve[0]}), false},
        {MarkdownBlock::list(false, 0, {twelve[0]}), true},
    };
    for (const Case& c : cases) {
        const auto document = render({c.quoted ? MarkdownBlock::quote({c.list}) : c.list});
        document->setTextWidth(600);
        // Asking for the size makes Qt lay out the whole document; the line read below needs that.
        document->documentLayout()->documentSize();
        // The last item of the ordered list has the widest marker, "12.", and so the tightest fit.
        const QTextBlock last = paragraphs(*document).back();
        const QTextBlockFormat format = last.blockFormat();
        const QTextLine line = last.layout()->lineAt(0);
        const int text = int(last.text().indexOf(QLatin1String("xy")));
        EXPECT_NEAR(line.cursorToX(text), format.leftMargin(), 0.5) << c.quoted;
        // Tab positions count from the start of the line, so the line's own x has to be added
        // before comparing.
        const double stop = line.x() + format.tabPositions().at(0).position;
        if (c.list.ordered) {
            // The text is "\t12.\txy", so "xy" starts at index 5 and index 4 is the right edge of
            // the number.
            EXPECT_NEAR(line.cursorToX(text - 1), stop, 0.5);   // "12." ends on its stop
        } else {
            // The bullet is character 1, between cursor positions 1 and 2; the mean of the two is
            // its centre.
            EXPECT_NEAR((line.cursorToX(1) + line.cursorToX(2)) / 2, stop, 0.5) << c.quoted;
        }
    }
}

TEST_F(MarkdownRendererTest, NestedBulletsChangeForThreeLevelsThenStayAndSpacingClosesEachList)
{
    // Four levels, each item a word and the next list.
    MarkdownBlock nested = MarkdownBlock::list(false, 0, {{std::nullopt, {MarkdownBlock::paragraph(QStringLiteral("d"))}}});
    // Built from the inside out: "d" exists already, then "c", "b" and "a" are wrapped around it,
    // which makes "a" the outermost level.
    for (const char* word : {"c", "b", "a"})
        nested = MarkdownBlock::list(false, 0, {{std::nullopt, {MarkdownBlock::paragraph(QString::fromLatin1(word)), nested}}});
    const auto document = render({nested, MarkdownBlock::paragraph(QStringLiteral("after"))});
    const std::vector<QTextBlock> blocks = paragraphs(*document);
    EXPECT_EQ(texts(*document), QStringList({QStringLiteral("\t\u2022\ta"), QStringLiteral("\t\u25E6\tb"),
                                             QStringLiteral("\t\u25AA\tc"), QStringLiteral("\t\u25AA\td"),
                                             QStringLiteral("after")}));
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[3].blockFormat().bottomMargin(), 10);   // the outermost list ends last
    // Inside a list items are 4 apart; the larger gap of 10 goes to the last paragraph of the
    // whole nest.
    EXPECT_EQ(blocks[0].blockFormat().bottomMargin(), 4);
    // Two levels of 20 each. The indent of -20 starts the first line at 20, and the stop 20
    // further on brings the text to 40.
    EXPECT_DOUBLE_EQ(blocks[1].blockFormat().leftMargin(), 40);
    EXPECT_DOUBLE_EQ(blocks[1].blockFormat().textIndent(), -20);
    // Tab stops count from the start of the first line.
    EXPECT_DOUBLE_EQ(blocks[1].blockFormat().tabPositions().at(1).position, 20);
}

TEST_F(MarkdownRendererTest, TaskItemsShowBoxesNamedForReaders)
{
    const auto document = render({MarkdownBlock::list(false, 0, {{true, {MarkdownBlock::paragraph(QStringLiteral("a"))}},
                                                                  {false, {MarkdownBlock::paragraph(QStringLiteral("b"))}},
                                                                  {true, {MarkdownBlock::code(QString(), QStringLiteral("c"))}}})});
    const std::vector<QTextBlock> blocks = paragraphs(*document);
    // Three items give four paragraphs, since the third splits into a line for the box and a line
    // for the code.
    ASSERT_EQ(blocks.size(), 4u);
    // Returns the first picture of a paragraph, or an empty format if there is none, so that a
    // missing box fails on its name.
    const auto box = [](const QTextBlock& block) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return it.fragment().charFormat().toImageFormat();
        }
        return QTextImageFormat();
    };
    EXPECT_EQ(box(blocks[0]).name(), MarkdownColors::taskBoxName(true));
    EXPECT_EQ(box(blocks[0]).property(QTextFormat::ImageAltText).toString(), QStringLiteral("Done"));
    EXPECT_EQ(box(blocks[1]).property(QTextFormat::ImageAltText).toString(), QStringLiteral("To do"));
    // The picture must be registered in the document itself, as the image format carries just a
    // name to look it up by.
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(MarkdownColors::taskBoxName(false))).isNull());
    // A box whose item starts with code stands on its own line, the code below at the text indent.
    EXPECT_EQ(blocks[2].text(), QStringLiteral("\t\uFFFC\t"));
    EXPECT_EQ(frameKind(blocks[3]), int(Kind::code));
    // The code frame's margin equals the bullet column, which puts the code under where the item's
    // text would start.
    EXPECT_EQ(QTextCursor(blocks[3]).currentFrame()->frameFormat().leftMargin(), 20);
}

TEST_F(MarkdownRendererTest, FenceWordsChoosePlaceholdersWhole)
{
    struct Case {
        const char* language;
        bool diagram;
        bool formula;
    };
    // Case does not matter, but the fence's whole info text must match: "mermaid x" stays ordinary
    // code.
    const Case cases[] = {
        {"mermaid", true, false}, {"Mermaid", true, false}, {"MERMAID", true, false}, {"mermaid x", false, false},
        {"math", false, true},    {"LaTeX", false, true},   {"Math", false, true},    {"latex x", false, false},
        {"cpp", false, false},
    };
    for (const Case& c : cases) {
        const auto document = render({MarkdownBlock::code(QString::fromLatin1(c.language), QStringLiteral("a\nb"))});
        const std::vector<QTextBlock> blocks = paragraphs(*document);
        // Every code line is a paragraph of its own, so the placeholder's properties have to be
        // repeated on both.
        ASSERT_EQ(blocks.size(), 2u) << c.language;
        for (const QTextBlock& block : blocks) {
            const QTextCharFormat format = firstFormat(block);
            EXPECT_EQ(frameKind(block), int(Kind::code)) << c.language;
            EXPECT_EQ(format.hasProperty(MarkdownRenderer::mermaidSource), c.diagram) << c.language;
            EXPECT_EQ(format.hasProperty(MarkdownMath::sourceKey), c.formula) << c.language;
            EXPECT_EQ(format.hasProperty(MarkdownRenderer::assetID), c.diagram || c.formula) << c.language;
            // The placeholder covers the fence's line ends too.
            EXPECT_EQ(block.charFormat().hasProperty(MarkdownRenderer::assetID), c.diagram || c.formula) << c.language;
        }
        const QTextCharFormat format = firstFormat(blocks[0]);
        if (c.diagram) {
            // The first line alone already carries the complete source, not just its own part.
            EXPECT_EQ(format.stringProperty(MarkdownRenderer::mermaidSource), QStringLiteral("a\nb"));
        }
        if (c.formula) {
            const auto equation = MarkdownMath::Equation::fromAttribute(format.property(MarkdownMath::sourceKey));
            ASSERT_TRUE(equation) << c.language;
            // The stored original is a display fence rebuilt around the code, with "$$" on lines
            // of their own, whichever word opened the fence.
            EXPECT_EQ(*equation, (MarkdownMath::Equation{QStringLiteral("a\nb"), QStringLiteral("$$\na\nb\n$$"), true}));
        }
        if (c.diagram || c.formula) {
            const QString id = format.stringProperty(MarkdownRenderer::assetID);
            EXPECT_EQ(id, id.toUpper());
            // 36 characters is a UUID with hyphens and without braces.
            EXPECT_EQ(id.size(), 36);
        }
    }
}

TEST_F(MarkdownRendererTest, DiagramPlaceholdersStopAtTwelve)
{
    // One fence more than the limit: the thirteenth is still rendered, but as plain code without a
    // placeholder.
    std::vector<MarkdownBlock> fences(13, MarkdownBlock::code(QStringLiteral("mermaid"), QStringLiteral("graph TD")));
    const auto document = render(fences);
    int placeholders = 0;
    for (const QTextBlock& block : paragraphs(*document))
        placeholders += firstFormat(block).hasProperty(MarkdownRenderer::mermaidSource) ? 1 : 0;
    EXPECT_EQ(placeholders, 12);
    EXPECT_EQ(renderer.diagrams, 12);
}

TEST_F(MarkdownRendererTest, FencedAndInlineFormulasShareSixtyFourPlaceholders)
{
    // The 63 fences leave one place, which "$a$" takes. "$b$" and the last fence come too late and
    // stay plain source.
    std::vector<MarkdownBlock> blocks(63, MarkdownBlock::code(QStringLiteral("math"), QStringLiteral("x")));
    blocks.push_back(MarkdownBlock::paragraph(QStringLiteral("$a$ and $b$")));
    blocks.push_back(MarkdownBlock::code(QStringLiteral("math"), QStringLiteral("y")));
    const auto document = render(blocks);
    EXPECT_EQ(renderer.equations, 64);
    int formulas = 0;
    for (const QTextBlock& block : paragraphs(*document)) {
        // Counts fragments rather than paragraphs, because the inline formula is just one part of
        // its line.
        for (auto it = block.begin(); !it.atEnd(); ++it)
            formulas += it.fragment().charFormat().hasProperty(MarkdownMath::sourceKey) ? 1 : 0;
    }
    EXPECT_EQ(formulas, 64);
    // The fences are one line each, so the paragraph has index 63. A placeholder shows its source
    // as text, which is why both formulas read the same here.
    EXPECT_EQ(texts(*document).at(63), QStringLiteral("$a$ and $b$"));
    EXPECT_FALSE(firstFormat(paragraphs(*document).back()).hasProperty(MarkdownMath::sourceKey));
}

TEST_F(MarkdownRendererTest, RunningTextKeepsItsInlineStyles)
{
    const auto document = render({MarkdownBlock::heading(3, QStringLiteral("a **b** `c`")),
                                  MarkdownBlock::table({QStringLiteral("`h`")}, {Qt::AlignLeft}, {})});
    const QTextBlock heading = paragraphs(*document)[0];
    std::vector<QTextCharFormat> formats;
    for (auto it = heading.begin(); !it.atEnd(); ++it)
        formats.push_back(it.fragment().charFormat());
    ASSERT_EQ(heading.text(), QStringLiteral("a b c"));
    ASSERT_GE(formats.size(), 3u);
    EXPECT_EQ(formats[1].fontWeight(), QFont::Bold);
    // The product 13.2 is rounded to a whole point size, as is the 10.56 of the table cell, which
    // goes up to 11.
    EXPECT_EQ(formats.back().fontPointSize(), 13);   // 15 × 0.88
    EXPECT_TRUE(formats.back().boolProperty(MarkdownAttributes::inlineCode));
    // The renderer keeps a cursor for each table, so the cell can be reached without searching the
    // document.
    const QTextBlock cell = renderer.tables.at(0).table()->cellAt(0, 0).firstCursorPosition().block();
    EXPECT_EQ(cell.begin().fragment().charFormat().fontPointSize(), 11);   // 12 × 0.88
}

TEST_F(MarkdownRendererTest, CodeIsMonospacedOnItsBackgroundAndHighlightedForKnownLanguages)
{
    const auto empty = render({MarkdownBlock::code(QString(), QString())});
    // An empty fence still writes a single space, so there is a line for the code background to
    // surround.
    ASSERT_EQ(texts(*empty), QStringList({QStringLiteral(" ")}));
    EXPECT_EQ(frameKind(paragraphs(*empty)[0]), int(Kind::code));

    const auto code = render({MarkdownBlock::code(QStringLiteral("cpp"), QStringLiteral("return 1;"))});
    const QTextBlock line = paragraphs(*code)[0];
    EXPECT_EQ(line.blockFormat().lineHeightType(), QTextBlockFormat::FixedHeight);
    EXPECT_EQ(line.blockFormat().lineHeight(), 16);
    bool keyword = false;
    for (auto it = line.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        EXPECT_DOUBLE_EQ(pointSize(format.font()), 11.5);
        // Needs a fragment that is exactly "return": if highlighting had not split the line, the
        // text would be "return 1;" and never match.
        keyword = keyword || (it.fragment().text() == QLatin1String("return") && format.hasProperty(CodeTheme::kindProperty));
    }
    EXPECT_TRUE(keyword);
    // One run would be the cost of plain text; having spent at least two shows that highlighted
    // pieces are charged as well.
    EXPECT_LT(renderer.budget.runs, MarkdownBudget().runs - 1);
}

TEST_F(MarkdownRendererTest, DrawnFramesLieInsideTheirMargins)
{
    const auto document = render({MarkdownBlock::paragraph(QStringLiteral("p")), MarkdownBlock::code(QString(), QStringLiteral("x")),
                                  MarkdownBlock::heading(1, QStringLiteral("H")), MarkdownBlock::paragraph(QStringLiteral("q"))});
    document->setTextWidth(600);
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // Forces the layout; the rectangles below are read from it.
    layout->documentSize();
    const std::vector<QTextBlock> blocks = paragraphs(*document);
    ASSERT_EQ(texts(*document), QStringList({QStringLiteral("p"), QStringLiteral("x"), QStringLiteral("H"), QStringLiteral("q")}));
    // Passes the frame's full rectangle, margins included, through contentFrame() to get the part
    // that is painted.
    const auto box = [&](const QTextBlock& block) {
        QTextFrame* frame = QTextCursor(block).currentFrame();
        return MarkdownRenderer::contentFrame(frame->frameFormat(), layout->frameBoundingRect(frame));
    };
    // The code fill is the padding around the code, 9 above its line and not the margin below.
    const QRectF code = layout->blockBoundingRect(blocks[1]);
    EXPECT_NEAR(box(blocks[1]).top(), code.top() - 9, 0.5);
    EXPECT_GT(box(blocks[1]).bottom(), code.bottom());
    // The upper bound catches a fill that runs on into the space below the code.
    EXPECT_LE(box(blocks[1]).bottom(), code.bottom() + 9.5);
    // The underline is drawn at the box's bottom: under the heading, the heading's space below it.
    const QRectF heading = layout->blockBoundingRect(blocks[2]);
    EXPECT_GE(box(blocks[2]).bottom(), heading.bottom() - 2);
    // The space below a heading, 10 points, lies between its underline and the next paragraph.
    EXPECT_NEAR(layout->blockBoundingRect(blocks[3]).top() - box(blocks[2]).bottom(), 10, 0.5);
}

TEST_F(MarkdownRendererTest, QuotesEndWithoutSpacingInsideTheirFrame)
{
    const auto document = render({MarkdownBlock::quote({MarkdownBlock::paragraph(QStringLiteral("a")),
                                                        MarkdownBlock::paragraph(QStringLiteral("b"))}),
                                  MarkdownBlock::paragraph(QStringLiteral("c"))});
    const std::vector<QTextBlock> blocks = paragraphs(*document);
    ASSERT_EQ(texts(*document), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(blocks[0].blockFormat().bottomMargin(), 10);
    // The last paragraph gives up its space and the frame carries it instead. Otherwise the quote
    // would reach 10 points below its text.
    EXPECT_EQ(blocks[1].blockFormat().bottomMargin(), 0);
    EXPECT_EQ(frameKind(blocks[1]), int(Kind::quote));
    EXPECT_EQ(QTextCursor(blocks[1]).currentFrame()->frameFormat().bottomMargin(), 10);
    EXPECT_EQ(firstFormat(blocks[0]).intProperty(MarkdownAttributes::colorRole), int(MarkdownColorRole::secondary));
    EXPECT_EQ(frameKind(blocks[2]), 0);
}

TEST_F(MarkdownRendererTest, AQuoteInAListItemStartsAtTheItemsTextIndent)
{
    const auto document = render({MarkdownBlock::list(
        false, 0, {{std::nullopt, {MarkdownBlock::paragraph(QStringLiteral("a")), MarkdownBlock::quote({MarkdownBlock::paragraph(QStringLiteral("q"))})}}})});
    const QTextBlock quoted = paragraphs(*document).back();
    ASSERT_EQ(quoted.text(), QStringLiteral("q"));
    EXPECT_EQ(frameKind(quoted), int(Kind::quote));
    // The frame starts at the bullet column of 20, and the text lies 12 further in from the
    // frame's edge, at 32 altogether.
    EXPECT_EQ(QTextCursor(quoted).currentFrame()->frameFormat().leftMargin(), 20);
    EXPECT_EQ(quoted.blockFormat().leftMargin(), 12);
}

TEST(MarkdownColorsTest, FillsTakeTheirOpacityFromTheAppearanceHighContrastFirst)
{
    struct Case {
        QColor window;
        QColor text;
        double inlineCode;
        double codeBlock;
        // Expected red channel of the fill: 0 for black over a light window, 255 for white over a
        // dark one.
        int fillWhite;
    };
    // Ordinary light and dark come first, then pure black and white in both directions. Those
    // extremes count as high contrast and take 0.22 and 0.15, whichever side is dark.
    const Case cases[] = {
        {QColor(0xEF, 0xEF, 0xEF), QColor(Qt::black), 0.06, 0.04, 0},
        {QColor(0x20, 0x20, 0x20), QColor(0xE0, 0xE0, 0xE0), 0.10, 0.06, 255},
        {QColor(Qt::white), QColor(Qt::black), 0.22, 0.15, 0},
        {QColor(Qt::black), QColor(Qt::white), 0.22, 0.15, 255},
    };
    for (const Case& c : cases) {
        QPalette palette;
        palette.setColor(QPalette::Window, c.window);
        palette.setColor(QPalette::WindowText, c.text);
        // The table header has no opacity of its own and is held to the code block's value.
        for (const auto& [role, alpha] : {std::pair{MarkdownColorRole::inlineCode, c.inlineCode},
                                          std::pair{MarkdownColorRole::codeBlock, c.codeBlock},
                                          std::pair{MarkdownColorRole::tableHeader, c.codeBlock}}) {
            const QColor fill = MarkdownColors::color(role, palette);
            EXPECT_NEAR(fill.alphaF(), alpha, 0.002) << c.window.name().toStdString();
            EXPECT_EQ(fill.red(), c.fillWhite) << c.window.name().toStdString();
        }
        EXPECT_EQ(MarkdownColors::color(MarkdownColorRole::label, palette), c.text);
    }
}

TEST_F(MarkdownRendererTest, HTMLBlocksAreReducedToAtMostOneBlock)
{
    struct Case {
        const char* html;
        // Empty when the HTML leaves nothing to show.
        std::optional<MarkdownBlock> block;
    };
    // The first heading with text wins and the rest is dropped: "<h2>Title</h2><p>x</p>" keeps
    // "Title" alone. An empty heading is passed over, so "<h1></h1>text" becomes a paragraph.
    // Without a heading, tags go, lines are trimmed and blank ones vanish, while entities such as
    // "&amp;" stay as written.
    const Case cases[] = {
        {"<!-- only a comment -->", std::nullopt},
        {"<h2>Title</h2><p>x</p>", MarkdownBlock::heading(2, QStringLiteral("Title"))},
        {"<p>before</p><H3> T </H3>", MarkdownBlock::heading(3, QStringLiteral("T"))},
        {"a<br>b", MarkdownBlock::paragraph(QStringLiteral("a\nb"))},
        {"a<BR/>b", MarkdownBlock::paragraph(QStringLiteral("a\nb"))},
        {"kept<!-- never closed\nlost", MarkdownBlock::paragraph(QStringLiteral("kept"))},
        {"1 < 2", MarkdownBlock::paragraph(QStringLiteral("1 < 2"))},
        {"<h1></h1>text", MarkdownBlock::paragraph(QStringLiteral("text"))},
        {"<!DOCTYPE html>", MarkdownBlock::paragraph(QStringLiteral("<!DOCTYPE html>"))},
        {"<div>\n  one  \n\n\ttwo\n</div>", MarkdownBlock::paragraph(QStringLiteral("one\ntwo"))},
        {"&amp; <b>x</b>", MarkdownBlock::paragraph(QStringLiteral("&amp; x"))},
    };
    for (const Case& c : cases) {
        const std::optional<MarkdownBlock> reduced = htmlBlocks(QString::fromUtf8(c.html));
        EXPECT_EQ(reduced.has_value(), c.block.has_value()) << c.html;
        // A mismatch has been reported by the line above; this keeps an empty optional from being
        // read.
        if (reduced && c.block) {
            EXPECT_EQ(describe(*reduced), describe(*c.block)) << c.html;
        }
    }
    // A block that reduces to nothing still costs its node.
    render({MarkdownBlock::html(QStringLiteral("<!-- x -->"))});
    // Charging for it keeps a long run of comments from getting past the node limit.
    EXPECT_EQ(renderer.budget.nodes, MarkdownBudget().nodes - 1);
}

TEST_F(MarkdownRendererTest, RulesAreOneLineFramesAndEmptyDocumentsStayEmpty)
{
    EXPECT_TRUE(render({})->isEmpty());
    const auto document = render({MarkdownBlock::rule()});
    const std::vector<QTextBlock> blocks = paragraphs(*document);
    ASSERT_EQ(blocks.size(), 1u);
    // The zero-width space gives the rule's paragraph some content, so paragraphs() does not take
    // it for a spacer.
    EXPECT_EQ(blocks[0].text(), QStringLiteral("\u200B"));
    EXPECT_EQ(frameKind(blocks[0]), int(Kind::rule));
    EXPECT_EQ(renderer.budget.lines, MarkdownBudget().lines - 1);
}

TEST_F(MarkdownRendererTest, TheBudgetEndsTheWholeRender)
{
    // Even empty paragraphs cost a node each, so 4096 just fit and the next one ends the render
    // with an exception instead of a shortened document.
    std::vector<MarkdownBlock> many(4096, MarkdownBlock::paragraph(QString()));
    EXPECT_NO_THROW(render(many));
    many.push_back(MarkdownBlock::paragraph(QString()));
    EXPECT_THROW(render(many), MarkdownLimitExceeded);
    // A second render on the same renderer starts afresh.
    EXPECT_NO_THROW(render({MarkdownBlock::rule()}));
}

TEST_F(MarkdownRendererTest, CancellationEndsTheRender)
{
    CancelSource source;
    source.cancel();
    // Needs a renderer of its own, because the token is given at construction and the fixture's
    // has none.
    MarkdownRenderer cancelled(URL::fileURL("/tmp"), QGuiApplication::palette(), source.token());
    EXPECT_THROW(cancelled.render({MarkdownBlock::paragraph(QStringLiteral("a"))}), Cancelled);
}

TEST_F(MarkdownRendererTest, RecolouringFollowsThePalette)
{
    const auto document = render({MarkdownBlock::quote({MarkdownBlock::paragraph(QStringLiteral("q"))}),
                                  MarkdownBlock::table({QStringLiteral("h")}, {Qt::AlignLeft}, {{QStringLiteral("c")}})});
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    // Works on the finished document without rendering again: text and cells take the new
    // palette's colour for the role they were given.
    MarkdownColors::recolor(*document, dark);
    const std::vector<QTextBlock> blocks = paragraphs(*document);
    EXPECT_EQ(firstFormat(blocks[0]).foreground().color(), MarkdownColors::color(MarkdownColorRole::secondary, dark));
    QTextTable* table = renderer.tables.at(0).table();
    ASSERT_NE(table, nullptr);
    const QColor header = table->cellAt(0, 0).format().background().color();
    // White at 0.06 is the dark appearance's code block opacity, which the header shares.
    EXPECT_EQ(header.rgba(), QColor::fromRgbF(1, 1, 1, 0.06f).rgba());
    // A body cell had no background before, and recolouring must not give it one.
    EXPECT_FALSE(table->cellAt(1, 0).format().hasProperty(QTextFormat::BackgroundBrush));
}

} // namespace
} // namespace vf
