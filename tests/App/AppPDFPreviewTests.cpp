#include "PreviewWebView/PDFPreviewView.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/ColouredPDF.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WebPreviewFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <filesystem>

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
    // The viewer's header names an untitled PDF after the address: the file's own name.
    EXPECT_EQ(web->url().path(), QStringLiteral("/colour.pdf"));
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

// Space on a PDF cut short (the first part of one Qt's writer made, as `head -c` leaves it) shows
// the program's "No Preview Available" with "Try Again", not the engine viewer's failure page;
// once the file is whole again, a click on "Try Again" shows it, named after the file.
TEST_F(AppPDFPreview, APDFCutShortShowsNoPreviewAvailableAndTryAgainShowsItOnceWhole)
{
    const std::string whole = tree.file("made/whole.pdf", test::colouredPDF(QColor::fromRgb(pageColour)).toStdString());
    tree.folder("papers");
    const std::string path = tree.path("papers/Annual report.pdf");
    ASSERT_TRUE(test::shell("head -c " + std::to_string(std::filesystem::file_size(whole) * 3 / 4) + " '" + whole
                            + "' > '" + path + "'"));
    BrowserViewController& pane = open(tree.path("papers"), 1);
    pane.select({URL::fileURL(path)}, true);
    pressSpace();

    PDFPreviewView* view = shown<PDFPreviewView>(
        [](PDFPreviewView& candidate) { return candidate.retryButton()->isVisible(); });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->page()->problem()->text(), QStringLiteral("No Preview Available"));
    EXPECT_TRUE(view->page()->problem()->isVisible());
    EXPECT_EQ(view->retryButton()->text(), QStringLiteral("Try Again"));
    EXPECT_EQ(view->web(), nullptr) << "the engine's viewer never got the file";
    view->window()->grab().save(test::screenshotFolder() + QStringLiteral("/pdf-cut-short.png"));

    ASSERT_TRUE(test::shell("cp '" + whole + "' '" + path + "'"));
    click(view->retryButton());
    ASSERT_TRUE(test::waitUntil([&] { return view->page()->isShowing(); }));
    EXPECT_FALSE(view->retryButton()->isVisible());
    EXPECT_EQ(view->web()->url().path(), QStringLiteral("/Annual report.pdf"));
}

} // namespace
} // namespace vf
