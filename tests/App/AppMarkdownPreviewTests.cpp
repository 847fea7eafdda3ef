#include "MarkdownView/MarkdownPreviewView.h"

#include "Markdown/MarkdownAttributes.h"
#include "MarkdownView/MarkdownAssetRenderers.h"
#include "MarkdownView/MarkdownTextView.h"
#include "MarkdownView/MathRenderer.h"
#include "MarkdownView/MathTextAttachment.h"
#include "MarkdownView/MermaidRenderer.h"
#include "Platform/Sleep.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewTextSearch.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WindowSheets/ElidedLabel.h"
#include "WebPreviewFixture.h"

#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>

#include <optional>

namespace vf {
namespace {

// As long as the tests wait for a drawing: the usual two seconds also take in loading a fresh page
// with KaTeX, which a loaded machine can spend, and a formula whose drawing runs out of time keeps
// its picture of the pass before (the other palette's ink).
QCoro::Task<void> patientMathTimeLimit(CancelToken token)
{
    QCoro::Task<void> sleeping = sleepFor(60s, std::move(token));
    co_await sleeping;
}

class AppMarkdownPreview : public AppWebPreview {
protected:
    // The offscreen renderers, the formulas' with the patient time limit.
    static MarkdownAssetRenderers::Makers patientMakers()
    {
        MarkdownAssetRenderers::Makers makers = MarkdownAssetRenderers::offscreen();
        makers.formulas = [formulas = makers.formulas](MarkdownAssetRenderers::TimeLimit) {
            return formulas(&patientMathTimeLimit);
        };
        return makers;
    }

    // A fixture file copied into the test's tree.
    void copyFixture(const char* name, const std::string& folder)
    {
        QFile fixture(QStringLiteral(VF_MARKDOWN_FIXTURES "/") + QLatin1String(name));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << name;
        tree.file(folder + "/" + name, fixture.readAll().toStdString());
    }

    // Where a user clicks on the text at `position`: the middle of that character, through the window.
    static void clickText(MarkdownTextView* text, int position)
    {
        QTextCursor at(text->document());
        at.setPosition(position);
        const QRect place = text->cursorRect(at);
        QWidget* window = text->window();
        const QPoint inViewport(place.center().x() + 2, place.center().y());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, text->viewport()->mapTo(window, inViewport));
    }

    // Whether the program carries KaTeX and Mermaid (scripts/setup fetched them).
    static bool hasWebLibraries()
    {
        try {
            MathRenderer::scriptNow();
            MermaidRenderer::scriptNow();
            return true;
        } catch (const PreviewError&) {
            return false;
        }
    }

    // The format of the picture drawn for the asset whose source property holds `property`.
    static std::optional<QTextCharFormat> picture(const QTextDocument& document, int property)
    {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
                const QTextCharFormat format = piece.fragment().charFormat();
                if (format.hasProperty(property) && format.hasProperty(QTextFormat::ImageName))
                    return format;
            }
        }
        return std::nullopt;
    }

    static QImage imageOf(const QTextDocument& document, const QTextCharFormat& format)
    {
        return document.resource(QTextDocument::ImageResource, QUrl(format.stringProperty(QTextFormat::ImageName)))
            .value<QImage>();
    }

    // The picture's pixel (1, 1): a diagram's ground.
    static QColor corner(const QTextDocument& document, const QTextCharFormat& format)
    {
        const QImage image = imageOf(document, format);
        return image.width() > 1 && image.height() > 1 ? image.pixelColor(1, 1) : QColor();
    }

    // The mean lightness of the picture's drawn (not transparent) pixels, 0 to 255.
    static int inkLightness(const QTextDocument& document, const QTextCharFormat& format)
    {
        const QImage image = imageOf(document, format).convertToFormat(QImage::Format_ARGB32);
        qint64 sum = 0;
        qint64 count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > 200) {
                    sum += pixel.lightness();
                    ++count;
                }
            }
        }
        return count ? int(sum / count) : -1;
    }
};

// Space on the tour shows it rendered with its word count; Ctrl+F finds a word; a click on a
// relative link to another Markdown file reveals that file in the browser.
TEST_F(AppMarkdownPreview, SpaceShowsTheTourCtrlFFindsAWordAndALinkClickRevealsItsFile)
{
    copyFixture("tour.md", "docs");
    copyFixture("notes.md", "docs");
    BrowserViewController& pane = open(tree.path("docs"), 2);
    pane.select({URL::fileURL(tree.path("docs/tour.md"))}, true);
    pressSpace();

    MarkdownPreviewView* view = shown<MarkdownPreviewView>(
        [](MarkdownPreviewView& candidate) { return !candidate.isLoading() && candidate.textView()->textLength() > 0; });
    ASSERT_NE(view, nullptr);
    const QString footer = view->footer()->leading()->text();
    EXPECT_TRUE(footer.startsWith(QStringLiteral("Markdown · ")) && footer.endsWith(QStringLiteral(" words")))
        << footer.toStdString();
    EXPECT_FALSE(footer.contains(QStringLiteral("Source")));
    MarkdownTextView* text = view->textView();
    const QString shownText = text->string();
    EXPECT_TRUE(shownText.contains(QStringLiteral("A Tour of Markdown")));
    EXPECT_FALSE(shownText.contains(QStringLiteral("**strong**")));
    EXPECT_TRUE(shownText.contains(QStringLiteral("$x^2$")));
    EXPECT_TRUE(shownText.contains(QStringLiteral("graph TD")));
    EXPECT_EQ(text->tables().size(), 1u);

    // Into the text first, as a user would, then find.
    clickText(text, int(shownText.indexOf(QStringLiteral("Tour"))));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == text; }));
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == view->findField(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pelican"));
    ASSERT_TRUE(test::waitUntil([&] { return view->textSearch()->matches().size() == 1; }));
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("pelican"));
    // The end of the tour with the match, for a reviewer: code, the table, the diagram as text.
    EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/markdown-tour-end.png"));

    // Escape closes the find bar and gives the text the keys; Ctrl+Home goes back to the top,
    // where the link is.
    press(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == text && !view->findBar()->isVisible(); }));
    press(Qt::Key_Home, Qt::ControlModifier);
    const qsizetype link = shownText.indexOf(QStringLiteral("link to the notes"));
    ASSERT_GE(link, 0);
    ASSERT_TRUE(test::waitUntil([&] {
        QTextCursor at(text->document());
        at.setPosition(int(link));
        return text->viewport()->rect().contains(text->cursorRect(at));
    }));
    // The tour as the preview shows its top, for a reviewer.
    EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/markdown-tour.png"));
    clickText(text, int(link) + 3);
    const URL notes = URL::fileURL(tree.path("docs/notes.md"));
    // The preview window has the keys, so the reveal shows the file in a browser window of its own.
    const auto revealed = [&] {
        for (BrowserWindowController* window : delegate->windowControllers()) {
            if (window != m_window && window->pane().browser().selectedURLs() == std::vector<URL>{notes})
                return true;
        }
        return false;
    };
    EXPECT_TRUE(test::waitUntil(revealed));
    EXPECT_EQ(pane.selectedURLs(), std::vector<URL>{URL::fileURL(tree.path("docs/tour.md"))});
}

// Space on the tour draws its formula and its diagram into pictures: the formula on the line's
// baseline, the diagram centred on a line of its own; copying gives their sources back; a dark
// palette draws both again light on dark.
TEST_F(AppMarkdownPreview, SpaceOnTheTourDrawsItsFormulaAndDiagramAndADarkPaletteRedrawsThem)
{
    if (!hasWebLibraries()) {
        GTEST_SKIP() << "KaTeX and Mermaid are not among the program's resources: scripts/setup could not fetch them";
    }
    copyFixture("tour.md", "docs");
    BrowserViewController& pane = open(tree.path("docs"), 1);
    pane.select({URL::fileURL(tree.path("docs/tour.md"))}, true);
    pressSpace();

    // The first drawing starts the web engine: long on a loaded machine.
    MarkdownPreviewView* view = shown<MarkdownPreviewView>(
        [](MarkdownPreviewView& candidate) { return candidate.picturesApplied() >= 1; }, 60s);
    ASSERT_NE(view, nullptr);
    MarkdownTextView* text = view->textView();
    const QTextDocument& document = *text->document();
    const QString shownText = text->string();
    EXPECT_FALSE(shownText.contains(QStringLiteral("$x^2$"))) << "the formula is a picture";
    EXPECT_FALSE(shownText.contains(QStringLiteral("graph TD"))) << "the diagram is a picture";
    EXPECT_EQ(text->assets.size(), 2u);

    const std::optional<QTextCharFormat> formula = picture(document, MarkdownAttributes::mathSource);
    ASSERT_TRUE(formula);
    EXPECT_EQ(formula->objectType(), MathTextAttachment::objectType) << "a formula sits on the baseline";
    EXPECT_EQ(formula->verticalAlignment(), QTextCharFormat::AlignMiddle);
    const double height = formula->doubleProperty(QTextFormat::ImageHeight);
    EXPECT_GT(height, 5);
    EXPECT_GE(MathTextAttachment::shownDescent(*formula), 0);
    EXPECT_LT(MathTextAttachment::shownDescent(*formula), height);
    const int lightFormula = inkLightness(document, *formula);
    ASSERT_TRUE(picture(document, MarkdownAttributes::mermaidSource));
    EXPECT_EQ(corner(document, *picture(document, MarkdownAttributes::mermaidSource)), QColor(Qt::white));
    EXPECT_LT(lightFormula, 100) << "dark ink on a light palette";

    const std::optional<QTextCharFormat> diagram = picture(document, MarkdownAttributes::mermaidSource);
    ASSERT_TRUE(diagram);
    EXPECT_TRUE(diagram->isImageFormat());
    const qsizetype diagramAt = shownText.indexOf(QChar::ObjectReplacementCharacter, shownText.indexOf(QStringLiteral("KB")));
    ASSERT_GT(diagramAt, 0);
    QTextCursor atDiagram(text->document());
    atDiagram.setPosition(int(diagramAt));
    EXPECT_EQ(atDiagram.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << "the diagram is centred";
    // For a reviewer: the formula on its line, then the diagram.
    EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/markdown-tour-pictures.png"));
    text->centerCharacterAtIndex(diagramAt);
    EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/markdown-tour-diagram.png"));

    text->selectAll();
    text->copy();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("The formula $x^2$ sits"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("```mermaid\ngraph TD; A-->B;\n```"))) << copied.toStdString();

    text->setTextCursor(QTextCursor(text->document()));
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    // The palette's redraw draws with the patient time limit.
    view->setAssetMakers(patientMakers());
    QApplication::setPalette(dark);
    const bool redrawn = test::waitUntil([&] { return view->picturesApplied() >= 2; }, 60s);
    const std::optional<QTextCharFormat> darkFormula = picture(document, MarkdownAttributes::mathSource);
    const std::optional<QTextCharFormat> darkDiagram = picture(document, MarkdownAttributes::mermaidSource);
    const int darkInk = darkFormula ? inkLightness(document, *darkFormula) : -1;
    const QColor darkGround = darkDiagram ? corner(document, *darkDiagram) : QColor();
    const bool saved = !redrawn || view->window()->grab().save(test::screenshotFolder() + "/markdown-tour-pictures-dark.png");
    QApplication::setPalette(light);
    ASSERT_TRUE(redrawn);
    EXPECT_TRUE(saved);
    EXPECT_GT(darkInk, 155) << "light ink on a dark palette";
    EXPECT_LT(darkGround.lightness(), 60) << "the diagram on a dark ground";
    EXPECT_EQ(text->assets.size(), 2u) << "the pictures of the last pass are replaced, not added to";
}

} // namespace
} // namespace vf
