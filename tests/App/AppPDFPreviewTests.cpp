#include "PreviewWebView/PDFPreviewView.h"
#include "PreviewsView/PreviewItemView.h"
#include "PreviewsView/PreviewPanel.h"

#include "PreviewKeyFixture.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace vf {
namespace {

constexpr QRgb pageColour = 0xFF1060C0;

// A one-page PDF filled with one colour.
QByteArray colouredPDF()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRect(QPoint(0, 0), painter.viewport().size()), QColor::fromRgb(pageColour));
    painter.end();
    return bytes;
}

// A real window over a folder with one PDF, its list focused; Space goes where the keyboard is.
class AppPDFPreview : public AppPreviewKey {
protected:
    PDFPreviewView* pdfView() const
    {
        PreviewPanel* panel = previewPanel();
        return panel && panel->isVisible() ? dynamic_cast<PDFPreviewView*>(panel->itemView()->richView()) : nullptr;
    }
};

// Space on a PDF shows it in the engine's own viewer, streamed from the file.
TEST_F(AppPDFPreview, SpaceOnAPDFShowsItInTheEnginesViewer)
{
    const std::string path = tree.file("papers/colour.pdf", colouredPDF().toStdString());
    BrowserViewController& pane = open(tree.path("papers"), 1);
    pane.select({URL::fileURL(path)}, true);
    pressSpace();

    PDFPreviewView* view = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        view = pdfView();
        return view && view->page()->isShowing();
    }));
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
