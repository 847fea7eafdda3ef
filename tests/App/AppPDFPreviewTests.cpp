#include "PreviewWebView/PDFPreviewView.h"

#include "TestSupport/ColouredPDF.h"
#include "WebPreviewFixture.h"

#include <QWebEngineSettings>
#include <QWebEngineView>

namespace vf {
namespace {

constexpr QRgb pageColour = 0xFF1060C0;

// A real window over a folder with one PDF, its list focused; Space goes where the keyboard is.
class AppPDFPreview : public AppWebPreview {};

// Space on a PDF shows it in the engine's own viewer, streamed from the file.
TEST_F(AppPDFPreview, SpaceOnAPDFShowsItInTheEnginesViewer)
{
    const std::string path = tree.file("papers/colour.pdf", test::colouredPDF(QColor::fromRgb(pageColour)).toStdString());
    BrowserViewController& pane = open(tree.path("papers"), 1);
    pane.select({URL::fileURL(path)}, true);
    pressSpace();

    PDFPreviewView* view = shown<PDFPreviewView>([](PDFPreviewView& candidate) { return candidate.page()->isShowing(); });
    ASSERT_NE(view, nullptr);
    QWebEngineView* web = view->web();
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(web->page()->settings()->testAttribute(QWebEngineSettings::PdfViewerEnabled));
    EXPECT_EQ(web->url().path(), QStringLiteral("/document.pdf"));
    // The viewer draws the page: a good part of the view has its colour.
    EXPECT_TRUE(test::waitUntil([&] {
        const QImage image = web->grab().toImage();
        int coloured = 0;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8)
                coloured += image.pixel(x, y) == pageColour;
        return coloured > image.width() * image.height() / 64 / 5;
    }));
}

} // namespace
} // namespace vf
