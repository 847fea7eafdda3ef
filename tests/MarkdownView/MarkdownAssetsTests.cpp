/*
 * Follows formulas and diagrams from marked runs in a text document to pictures in the preview.
 * The early tests take the steps singly: finding placeholders, drawing them within a pixel budget,
 * and placing a formula on its line. The later ones open a whole preview on a temporary file and
 * wait for picturesApplied, which counts finished passes, before they look at the document. Fake
 * renderers read the picture's size from the source and note what they were asked in a shared
 * Calls, so order, colours and darkness can be checked without a web page.
 */
#include "MarkdownView/MarkdownAsset.h"
#include "MarkdownView/MarkdownAssetRenderers.h"
#include "MarkdownView/MarkdownPreviewView.h"
#include "MarkdownView/MarkdownTextView.h"
#include "MarkdownView/MathTextAttachment.h"

#include "Markdown/MarkdownAttributes.h"
#include "Markdown/MarkdownMath.h"
#include "Markdown/MarkdownRenderer.h"
#include "Previews/PreviewError.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Ends at once, which does no harm here: the fake makers ignore the time limit they are given.
QCoro::Task<void> noLimit(CancelToken)
{
    co_return;
}

// What the stand-in renderers were asked, in order.
struct Calls {
    // Formulas and diagrams together, including those that turn out not to be drawable.
    QStringList drawn;
    // One entry for each formula asked for. It lines up with drawn by index only when no diagram
    // was asked for in between.
    QList<QList<double>> colors;
    // One entry for each diagram asked for.
    QList<bool> dark;
    int formulaMakers = 0;
    int diagramMakers = 0;
};

// Formulas "WxH" or "WxH@descent" become pictures of that size in points with twice the pixels;
// anything else cannot be drawn.
class FakeFormulas final : public MarkdownAssetRenderers::Formulas {
public:
    explicit FakeFormulas(std::shared_ptr<Calls> calls) : m_calls(std::move(calls)) {}
    // Notes the request before reading the size, so a refused formula still counts as asked.
    // "4x3@1" gives 4 x 3 points, a bitmap of 8 x 6 pixels, a cost of 48 and a descent of 1;
    // without "@" the descent is 0.
    QCoro::Task<MathRenderer::Image> render(QString source, bool, double, QList<double> color, CancelToken) override
    {
        m_calls->drawn << source;
        m_calls->colors << color;
        const QStringList parts = source.split(u'@');
        const QStringList sides = parts[0].split(u'x');
        // toInt gives 0 for text that is not a number, so one test covers letters, zero and
        // negative sides.
        if (sides.size() != 2 || sides[0].toInt() <= 0 || sides[1].toInt() <= 0)
            throw PreviewError::unsupported();
        const QSize points(sides[0].toInt(), sides[1].toInt());
        QImage image(points * 2, QImage::Format_ARGB32_Premultiplied);
        // Filled with the colour asked for, so a test can find the text ink again in the shown
        // page.
        image.fill(QColor::fromRgbF(float(color[0]), float(color[1]), float(color[2])));
        MathRenderer::Image picture{image, QSizeF(points), qint64(image.width()) * image.height(),
                                    parts.size() > 1 ? parts[1].toDouble() : 0};
        co_return picture;
    }
    void close() override {}

private:
    std::shared_ptr<Calls> m_calls;
};

// Diagrams "WxH" become bitmaps of that many pixels; anything else cannot be drawn.
class FakeDiagrams final : public MarkdownAssetRenderers::Diagrams {
public:
    explicit FakeDiagrams(std::shared_ptr<Calls> calls) : m_calls(std::move(calls)) {}
    // Here the size is in pixels, unlike a formula's, and is not doubled: "200x100" gives a bitmap
    // of just that.
    QCoro::Task<QImage> render(QString source, bool dark, CancelToken) override
    {
        m_calls->drawn << source;
        m_calls->dark << dark;
        const QStringList sides = source.trimmed().split(u'x');
        if (sides.size() != 2 || sides[0].toInt() <= 0 || sides[1].toInt() <= 0)
            throw PreviewError::unsupported();
        QImage image(sides[0].toInt(), sides[1].toInt(), QImage::Format_ARGB32_Premultiplied);
        image.fill(dark ? Qt::white : Qt::black);
        co_return image;
    }
    void close() override {}

private:
    std::shared_ptr<Calls> m_calls;
};

// The makers count their calls, which shows whether a renderer is made anew for each picture. The
// captured pointer lives in the lambda and not in the coroutine's frame, so a wait added before
// its last use would require the lambda to outlive that wait.
MarkdownAssetRenderers::Makers fakeMakers(const std::shared_ptr<Calls>& calls)
{
    return {[calls](MarkdownAssetRenderers::TimeLimit) -> QCoro::Task<std::unique_ptr<MarkdownAssetRenderers::Formulas>> {
                ++calls->formulaMakers;
                co_return std::make_unique<FakeFormulas>(calls);
            },
            [calls]() -> QCoro::Task<std::unique_ptr<MarkdownAssetRenderers::Diagrams>> {
                ++calls->diagramMakers;
                co_return std::make_unique<FakeDiagrams>(calls);
            }};
}

// Marks a run as a formula the way the finder expects it. The source goes in bare and once more
// between single dollar signs, and the latter stays so for a display formula too.
QTextCharFormat formulaFormat(const QString& source, bool display, double pointSize = 13)
{
    QTextCharFormat format;
    format.setFontPointSize(pointSize);
    return MarkdownMath::placeholderFormat(format, {source, QLatin1Char('$') + source + QLatin1Char('$'), display});
}

// A diagram run carries both its source and an asset ID. The ID is built from the source, so a
// test can tell which run a placeholder came from.
QTextCharFormat diagramFormat(const QString& source)
{
    QTextCharFormat format;
    format.setProperty(MarkdownRenderer::mermaidSource, source);
    format.setProperty(MarkdownAttributes::assetID, QStringLiteral("D-") + source);
    return format;
}

// For tests that go straight to the renderers: the ID and the range are fixed, as no document
// stands behind them.
MarkdownAsset::Placeholder formula(const QString& source)
{
    return {QStringLiteral("F"), {0, 1}, MarkdownMath::Equation{source, source, false}};
}

MarkdownAsset::Placeholder diagram(const QString& source)
{
    return {QStringLiteral("D"), {0, 1}, MarkdownAsset::Diagram{source}};
}

// Null means nothing failed and gives false.
bool isUnsupported(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const PreviewError& e) {
        return e.kind() == PreviewError::Kind::unsupported;
    } catch (...) {
        return false;
    }
}

// The picture, or the error the drawing ended with.
std::pair<std::optional<MarkdownAsset::Image>, std::exception_ptr> draw(MarkdownAssetRenderers& renderers,
                                                                       MarkdownAsset::Placeholder placeholder)
{
    try {
        return {runTask(renderers.render(std::move(placeholder), false)), {}};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

// Placeholders come back from the last in the text to the first, with what to draw them at; a
// run with an asset ID but no usable source is none.
TEST(MarkdownAssets, PlaceholdersComeBackFromTheLastToTheFirst)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    // Pads with unformatted dots up to an absolute position, so each run begins at a known place
    // whatever the length of the one before it.
    const auto filler = [&](int upTo) { cursor.insertText(QString(upTo - cursor.position(), u'.'), {}); };
    filler(10);
    // 17 points, unlike the body's 13, so the sizes found below show which of the two was used.
    QTextCharFormat inlineFormula = formulaFormat(QStringLiteral("a"), false, 17);
    inlineFormula.setForeground(QColor(255, 0, 0));
    cursor.insertText(QStringLiteral("$a$"), inlineFormula);
    filler(30);
    cursor.insertText(QStringLiteral("8x8"), diagramFormat(QStringLiteral("8x8")));
    filler(40);
    QTextCharFormat sourceless;
    // Has an ID but neither a formula nor a diagram source, so it must be missing from the result.
    sourceless.setProperty(MarkdownAttributes::assetID, QStringLiteral("NONE"));
    cursor.insertText(QStringLiteral("???"), sourceless);
    filler(50);
    cursor.insertText(QStringLiteral("$$b$$"), formulaFormat(QStringLiteral("b"), true, 17));
    cursor.insertText(QStringLiteral(" end"), {});

    const std::vector<MarkdownAsset::Placeholder> found = MarkdownAsset::placeholders(document, QColor(Qt::white));
    ASSERT_EQ(found.size(), 3u);
    // Going from the back lets a run be replaced by a single character without moving those still
    // to come: changing the five characters at 50 leaves 30 and 10 where they are.
    EXPECT_EQ(found[0].range, (PreviewTextRange{50, 5}));
    EXPECT_EQ(found[1].range, (PreviewTextRange{30, 3}));
    EXPECT_EQ(found[2].range, (PreviewTextRange{10, 3}));
    EXPECT_TRUE(found[0].isEquation() && found[0].isBlock());
    EXPECT_EQ(std::get<MarkdownAsset::Diagram>(found[1].asset).source, QStringLiteral("8x8"));
    EXPECT_EQ(found[1].id, QStringLiteral("D-8x8"));
    EXPECT_TRUE(found[2].isEquation() && !found[2].isBlock());
    EXPECT_EQ(found[0].pointSize, 13) << "a display formula is drawn at the body size";
    EXPECT_EQ(found[2].pointSize, 17) << "an inline formula at its text's";
    EXPECT_EQ(found[2].color, (QList<double>{1, 0, 0}));
    EXPECT_EQ(found[0].color, (QList<double>{1, 1, 1})) << "a run without a colour takes the view's text colour";

    EXPECT_TRUE(MarkdownAsset::placeholders(QTextDocument(QStringLiteral("plain")), QColor(Qt::black)).empty());
}

// The formula budget: a picture of exactly what is left is drawn and leaves nothing; then formulas
// fail at once without reaching the renderer, diagrams still draw, each renderer made once.
TEST(MarkdownAssets, FormulasSpendTheirPixelBudgetAndDiagramsDoNot)
{
    auto calls = std::make_shared<Calls>();
    // The last argument is the pixel budget that all formulas share.
    MarkdownAssetRenderers renderers(&noLimit, fakeMakers(calls), 3000);
    // The formula renderer is made on first need, not along with this object.
    EXPECT_FALSE(renderers.hasFormulas());

    // 12 × 50 points at twice the density: 2,400 pixels.
    const auto [first, firstError] = draw(renderers, formula(QStringLiteral("12x50@4")));
    ASSERT_TRUE(first) << "a formula within the budget draws";
    EXPECT_EQ(first->size, QSizeF(12, 50));
    EXPECT_EQ(first->descent, 4);
    // 24 x 100 pixels are 2,400, which leaves 600 of the 3,000.
    EXPECT_EQ(renderers.pixels(), 600);

    const auto [tooLarge, tooLargeError] = draw(renderers, formula(QStringLiteral("13x12")));
    EXPECT_TRUE(isUnsupported(tooLargeError)) << "624 pixels are more than the 600 left";
    EXPECT_EQ(renderers.pixels(), 600) << "a refused picture costs nothing";

    // 20 x 30 pixels are exactly the 600 left, so the limit itself is still allowed.
    const auto [exact, exactError] = draw(renderers, formula(QStringLiteral("10x15")));
    ASSERT_TRUE(exact) << "exactly what is left draws";
    EXPECT_EQ(renderers.pixels(), 0);

    // Taken before the next request, so an unchanged count proves that the fake was not reached.
    const qsizetype asked = calls->drawn.size();
    EXPECT_TRUE(isUnsupported(draw(renderers, formula(QStringLiteral("1x1"))).second));
    EXPECT_EQ(calls->drawn.size(), asked) << "a spent budget fails before any drawing";

    const auto [shown, shownError] = draw(renderers, diagram(QStringLiteral("200x100")));
    ASSERT_TRUE(shown) << "diagrams have no pixel budget";
    EXPECT_EQ(shown->size, QSizeF(100, 50)) << "a bitmap at twice the size shows at half";
    EXPECT_EQ(shown->descent, 0);
    EXPECT_TRUE(draw(renderers, diagram(QStringLiteral("4x4"))).first);
    // Four formulas and two diagrams were asked for, failures included, yet one renderer of each
    // sort served them.
    EXPECT_EQ(calls->formulaMakers, 1);
    EXPECT_EQ(calls->diagramMakers, 1);
}

// A formula picture needs a finite, positive size and a descent within its height; shown narrower,
// its descent shrinks with it.
TEST(MarkdownAssets, MathAttachmentTakesOnlyDescentsWithinItsHeight)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A descent may be anything from 0 to the full height, both ends included: 20 of 20 passes and
    // 21 does not. NaN has rows of its own because it compares false with everything, so a check
    // for values outside the range would let it through.
    const struct {
        QSizeF size;
        double descent;
        bool made;
    } cases[] = {
        {{30, 20}, 0, true},   {{30, 20}, 20, true}, {{30, 20}, -1, false}, {{30, 20}, 21, false},
        {{30, 20}, nan, false}, {{0, 20}, 0, false},  {{30, nan}, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MathTextAttachment::make(c.size, c.descent, QStringLiteral("x")).has_value(), c.made)
            << c.size.width() << " x " << c.size.height() << " descent " << c.descent;
    }
    QTextCharFormat format = *MathTextAttachment::make({30, 20}, 8, QStringLiteral("x"));
    EXPECT_EQ(MathTextAttachment::shownDescent(format), 8);
    // Half the width means half of everything: the height goes from 20 to 10 and the descent from
    // 8 to 4.
    MathTextAttachment::setShownWidth(format, 15);
    EXPECT_EQ(MathTextAttachment::shownDescent(format), 4);
    EXPECT_EQ(format.doubleProperty(QTextFormat::ImageHeight), 10);
}

// Laid out in a line of text, the picture's descent hangs below the baseline: its lowest row is
// that far under the line's baseline, and its top that far above less its height.
TEST(MarkdownAssets, MathAttachmentSitsOnTheBaseline)
{
    // The picture is 20 high, so these put it wholly above the baseline, partly below it and
    // wholly below it.
    for (const double descent : {0.0, 6.0, 20.0}) {
        QTextDocument document;
        // Without a margin, positions in the layout are positions on the painted page.
        document.setDocumentMargin(0);
        MathTextAttachment::install(document);
        QImage red(60, 40, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        // 60 x 40 pixels at a ratio of 2 are the 30 x 20 points given to the attachment below.
        red.setDevicePixelRatio(2);
        // The name must be the one the attachment is made with, since the text finds the picture
        // by it.
        document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("vellfiles-asset:f")), red);
        QTextCursor cursor(&document);
        QTextCharFormat text;
        text.setFontPointSize(13);
        cursor.insertText(QStringLiteral("x "), text);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                          *MathTextAttachment::make({30, 20}, descent, QStringLiteral("vellfiles-asset:f"), text));
        const QTextLine line = document.begin().layout()->lineAt(0);
        const double baseline = document.documentLayout()->blockBoundingRect(document.begin()).top() + line.y()
            + line.ascent();

        QImage page(200, 100, QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        QPainter painter(&page);
        document.drawContents(&painter);
        painter.end();
        int top = -1;
        int bottom = -1;
        // "x " takes up two characters, so position 2 is the picture's left edge, and 15 more is
        // the middle of its 30 points.
        const int column = int(line.cursorToX(2)) + 15;
        // top becomes the first red row and bottom the row after the last, so their difference is
        // the height. Both stay -1 if nothing red is painted, which fails the checks below.
        for (int y = 0; y < page.height(); ++y) {
            if (page.pixelColor(column, y) == QColor(Qt::red)) {
                top = top < 0 ? y : top;
                bottom = y + 1;
            }
        }
        // One pixel of tolerance, as the baseline may fall between two rows.
        EXPECT_NEAR(bottom, baseline + descent, 1) << "descent " << descent;
        EXPECT_NEAR(top, baseline + descent - 20, 1) << "descent " << descent;
    }
}

// The fakes go in before the view is shown. The view has a fixed size and is really shown, because
// one test grabs its pixels.
std::unique_ptr<MarkdownPreviewView> preview(const std::string& path, const std::shared_ptr<Calls>& calls)
{
    auto view = std::make_unique<MarkdownPreviewView>(URL::fileURL(path), &noLimit, nullptr);
    view->setAssetMakers(fakeMakers(calls));
    view->resize(640, 480);
    view->show();
    return view;
}

// A picture stands in the text as one object replacement character, so this is the number of
// pictures put in.
int objectCount(const QTextDocument& document)
{
    return int(document.toRawText().count(QChar::ObjectReplacementCharacter));
}

// The pass draws every placeholder of the shown text, puts the pictures in together, keeps the
// text of what failed, and copying a selection with a formula picture gives its source.
TEST(MarkdownAssets, PicturesReplaceTheirPlaceholdersAndCopyBackAsSource)
{
    // Declared before the view, so the file is still there for as long as the view lives.
    test::TempTree tree;
    auto calls = std::make_shared<Calls>();
    auto view = preview(tree.file("doc.md", "Area $4x3@1$ here.\n\n```mermaid\n40x20\n```\n\n"
                                            "```mermaid\nbroken\n```\n\nEnd $bad$.\n"),
                        calls);
    // The counter goes up once for a whole pass, not once for a picture, so at 1 the failures have
    // been dealt with too.
    ASSERT_TRUE(waitUntil([&] { return view->picturesApplied() == 1; }));
    const QTextDocument& document = *view->textView()->document();
    EXPECT_EQ(calls->drawn, (QStringList{QStringLiteral("bad"), QStringLiteral("broken"), QStringLiteral("40x20"),
                                         QStringLiteral("4x3@1")}))
        << "drawn from the last to the first";
    // Four were asked for and two could be drawn; the failed ones leave no empty picture behind.
    EXPECT_EQ(objectCount(document), 2);
    EXPECT_EQ(view->textView()->assets.size(), 2u);
    const QString text = document.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("broken"))) << "a diagram that fails keeps its code";
    EXPECT_TRUE(text.contains(QStringLiteral("$bad$"))) << "a formula that fails keeps its source";
    EXPECT_FALSE(text.contains(QStringLiteral("40x20")));

    // Selects everything, so the copy crosses both pictures. The formula must return with its
    // dollar signs and the diagram with its fence, neither as an object character.
    view->textView()->selectAll();
    view->textView()->copy();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("Area $4x3@1$ here."))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("```mermaid\n40x20\n```"))) << copied.toStdString();
}

// A new palette draws every picture again, in its colours, over the pictures of the last pass,
// which are found again as placeholders: the text does not grow.
TEST(MarkdownAssets, APaletteChangeRedrawsThePicturesLightOnDark)
{
    test::TempTree tree;
    auto calls = std::make_shared<Calls>();
    auto view = preview(tree.file("doc.md", "Area $4x3$ here.\n\n```mermaid\n40x20\n```\n\n$$\n6x5@2\n$$\n"), calls);
    ASSERT_TRUE(waitUntil([&] { return view->picturesApplied() == 1; }));
    const QTextDocument& document = *view->textView()->document();
    // Taken after the first pass, when the pictures are already in, as the measure for the second.
    const int blocks = document.blockCount();
    const qint64 length = view->textView()->textLength();
    EXPECT_EQ(objectCount(document), 3);
    ASSERT_EQ(calls->dark.size(), 1);
    EXPECT_FALSE(calls->dark[0]);
    // The darkness list is left alone on purpose: its second entry then belongs to the second
    // pass.
    calls->drawn.clear();
    calls->colors.clear();

    QPalette dark = view->palette();
    // Sets the colours of the window and of text fields alike, so ground and text turn over
    // together in whichever of them a widget uses.
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::white);
    view->setPalette(dark);
    ASSERT_TRUE(waitUntil([&] { return view->picturesApplied() == 2; }));
    EXPECT_EQ(calls->drawn, (QStringList{QStringLiteral("6x5@2"), QStringLiteral("40x20"), QStringLiteral("4x3")}));
    ASSERT_EQ(calls->dark.size(), 2);
    EXPECT_TRUE(calls->dark[1]) << "the diagram is drawn dark";
    // Drawing runs from the back, so the last colour noted belongs to the first formula in the
    // text.
    EXPECT_EQ(calls->colors.back(), (QList<double>{1, 1, 1})) << "the inline formula in the new text colour";
    // Each new picture takes the place of an old one. Had it been inserted beside it, the count of
    // objects and the length would have grown.
    EXPECT_EQ(objectCount(document), 3);
    EXPECT_EQ(document.blockCount(), blocks);
    EXPECT_EQ(view->textView()->textLength(), length);
}

// The application's palette while it lives, then the one it had.
class ApplicationPalette {
public:
    // The old palette is kept first, as members are initialised before the body sets the new one.
    explicit ApplicationPalette(const QPalette& palette) : m_kept(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ApplicationPalette() { QApplication::setPalette(m_kept); }
    // A copy would set the kept palette back a second time, at a moment of its own.
    ApplicationPalette(const ApplicationPalette&) = delete;
    ApplicationPalette& operator=(const ApplicationPalette&) = delete;

private:
    QPalette m_kept;
};

// The longest run of pixels of exactly `ink` in one row of the image.
int longestRun(const QImage& image, QRgb ink)
{
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is masked away on both sides. A pixel of another colour sets the run back to
            // 0, and a new row starts from 0 as well.
            run = (image.pixel(x, y) & 0xffffff) == (ink & 0xffffff) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// Dark before the preview opens: every formula, inline, between $$ and in a math fence, is drawn
// in the text's light ink, none in black; the pictures show that ink on the dark page.
TEST(MarkdownAssets, FormulasOpenedInDarkAreDrawnInTheTextInk)
{
    // Greys and not plain black and white, so a picture drawn in black can be told from both the
    // page and the ink.
    const QColor page(0x2a, 0x2a, 0x2a);
    const QColor ink(0xe6, 0xe6, 0xe6);
    QPalette dark = QApplication::palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        dark.setColor(role, page);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        dark.setColor(role, ink);
    // In force before the preview is made, so the very first pass must already use it. Declared
    // before the view, it also outlives it.
    const ApplicationPalette chosen(dark);

    test::TempTree tree;
    auto calls = std::make_shared<Calls>();
    auto view = preview(tree.file("doc.md", "Area $4x3$ here.\n\n$$\n60x20\n$$\n\n```math\n50x18\n```\n"), calls);
    ASSERT_TRUE(waitUntil([&] { return view->picturesApplied() == 1; }));
    // Stops here on a wrong count, which would make the loop below compare too few colours or
    // none.
    ASSERT_EQ(calls->colors.size(), 3);
    const QList<double> light{ink.redF(), ink.greenF(), ink.blueF()};
    // The document has no diagrams, so the colours and the sources share their index.
    for (qsizetype at = 0; at < calls->colors.size(); ++at)
        EXPECT_EQ(calls->colors[at], light) << calls->drawn[at].toStdString();

    const QImage shown = view->textView()->viewport()->grab().toImage();
    // The fakes fill their pictures with the ink, and the display formulas are 60 and 50 points
    // wide. A row of 50 such pixels therefore comes from a picture and not from the strokes of the
    // text.
    EXPECT_GE(longestRun(shown, ink.rgb()), 50) << "a display formula's picture in the text ink";
    // A longest run of 0 means not a single black pixel anywhere in the view.
    EXPECT_EQ(longestRun(shown, qRgb(0, 0, 0)), 0) << "nothing is drawn in black on the dark page";
}

} // namespace
} // namespace vf
