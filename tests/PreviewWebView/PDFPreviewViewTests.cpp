/*
 * Runs PDFPreviewView on files made for each test and checks both ends a load can have: the
 * engine's viewer showing the document, or a problem text with a Try Again button. The tests write
 * a file, put the view in a window, wait for one of these states and often click the button to
 * start another round. Comparing document addresses between rounds shows whether the view kept its
 * document or opened a new one.
 */
#include "Platform/Error.h"
#include "PreviewWeb/PDFPreviewDocument.h"
#include "PreviewWebView/PDFPreviewView.h"
#include "TestSupport/ColouredPDF.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"
#include "TestSupport/TempTree.h"
#include "WebHostFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace vf {
namespace {

using test::TempTree;
using test::waitUntil;

// A two-page PDF whose first page is mostly one colour.
QByteArray pdfOf(const QColor& colour)
{
    return test::colouredPDF(colour, {QStringLiteral("Page one"), QStringLiteral("Page two")});
}

void write(const std::string& path, const QByteArray& bytes)
{
    // Truncating keeps the same file and changes its contents, unlike replace below. The stream
    // closes on return, so a view opened afterwards finds the bytes in place.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
}

// Puts new bytes in place under the same name: another file.
void replace(const std::string& path, const QByteArray& bytes)
{
    // The new file is made in the same folder, so the rename stays within one file system and
    // swaps the name over in a single step.
    write(path + ".new", bytes);
    std::filesystem::rename(path + ".new", path);
}

// A time limit already over when the load starts.
QCoro::Task<void> noTime(CancelToken)
{
    // Completion of the task is what reports the limit as reached, so returning at once leaves the
    // load no time.
    co_return;
}

// The view in a window of its own, as a preview panel holds it.
struct Shown {
    // Declared before the view and made its parent in the constructor, so its destructor deletes
    // the view. A test that moves the view away has to bring it back.
    QWidget window;
    PDFPreviewView* view;
    explicit Shown(const std::string& path, PreviewWebPage::TimeLimit limit = &PreviewWebPage::usualTimeLimit)
        : view(new PDFPreviewView(URL::fileURL(path), std::move(limit)))
    {
        window.resize(800, 900);
        // The view is built without a parent, so it has to join the window before that is shown;
        // it then appears along with it and not as a window of its own.
        view->setParent(&window);
        view->setGeometry(window.rect());
        window.show();
    }
    bool failedWith(const QString& text) const
    {
        // Demands the whole failure state at once: loading over, the exact text on screen and the
        // button offered. This keeps a wait from ending halfway through a change.
        return !view->isLoading() && view->page()->problem()->isVisible() && view->page()->problem()->text() == text
            && view->retryButton()->isVisible();
    }
    bool showing() const { return view->page()->isShowing() && !view->retryButton()->isVisible(); }
};

// How many pixels of the web view have the colour.
int pixelsOf(const PDFPreviewView& view, QRgb colour)
{
    // No web view means nothing drawn, so a caller can poll this from the start.
    if (!view.web())
        return 0;
    const QImage image = view.web()->grab().toImage();
    int count = 0;
    // Looks at every fourth pixel in both directions, about one in sixteen. An 800 × 900 picture
    // gives 200 × 225 = 45,000 samples, so a count of 5,000 stands for some 80,000 pixels. The
    // colour must match exactly.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            count += image.pixel(x, y) == colour;
    return count;
}

// `make` puts the file at the path it is given, or leaves it absent, and `text` is the message the
// view must then show.
struct FailureCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    QString text;
};

class PDFPreviewViewFailureTests : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PDFPreviewViewFailureTests, ShowsTheTextWithTryAgainAndStreamsNothing)
{
    TempTree tree;
    const std::string path = tree.path("file.pdf");
    GetParam().make(path);
    Shown shown(path);
    ASSERT_TRUE(waitUntil([&] { return shown.failedWith(GetParam().text); }))
        << shown.view->page()->problem()->text().toStdString();
    // A file refused while it is being opened leaves neither a document nor a web view behind.
    EXPECT_EQ(shown.view->document(), nullptr);
    EXPECT_EQ(shown.view->web(), nullptr);
    // Centred under the text.
    const QRect button = shown.view->retryButton()->geometry();
    const QRect content = shown.view->contentView()->rect();
    // Centres are whole numbers, so an odd and an even width can differ by one.
    EXPECT_NEAR(button.center().x(), content.center().x(), 1);
    // The button starts 32 below the middle: with a content height of 900 that is 450 + 32 = 482.
    EXPECT_EQ(button.top(), content.height() / 2 + 32);
}

// In HeaderTooLate the PDF begins after 1,020 spaces, so its five-character %PDF- mark ends at
// byte 1,025, just past the first 1,024. Missing creates no file and takes its text from the
// view's own description of ENOENT, so the test follows that wording. GoogleTest builds test names
// from the last function, so the names must be unique and plain letters or digits.
INSTANTIATE_TEST_SUITE_P(
    Files, PDFPreviewViewFailureTests,
    ::testing::Values(
        FailureCase {"Empty", [](const std::string& path) { write(path, {}); }, QStringLiteral("This file is empty.")},
        FailureCase {"TooLarge",
                     [](const std::string& path) {
                         // A proper header first, so that size is the reason for the refusal. The
                         // truncate then extends the file to one byte over the limit without
                         // writing the rest.
                         write(path, "%PDF-1.4\n");
                         ASSERT_EQ(::truncate(path.c_str(), PDFPreviewDocument::byteLimit + 1), 0);
                     },
                     QStringLiteral("This file is too large to preview.")},
        FailureCase {"HeaderTooLate",
                     [](const std::string& path) { write(path, QByteArray(1'020, ' ') + pdfOf(Qt::red)); },
                     QStringLiteral("No Preview Available")},
        // The engine's viewer would show its own failure page for a file cut short.
        FailureCase {"CutShort",
                     [](const std::string& path) {
                         // Keeps the first nine tenths, so 1,000 bytes would become 900. The
                         // header is intact, but the end, where a PDF keeps its trailer, is gone.
                         const QByteArray whole = pdfOf(Qt::red);
                         write(path, whole.left(whole.size() * 9 / 10));
                     },
                     QStringLiteral("No Preview Available")},
        FailureCase {"Missing", [](const std::string&) {},
                     PreviewView::describe(std::make_exception_ptr(PosixError(ENOENT))).text}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PDFPreviewView, TryAgainShowsTheFileOnceItIsFilled)
{
    TempTree tree;
    const std::string path = tree.path("file.pdf");
    write(path, {});
    Shown shown(path);
    ASSERT_TRUE(waitUntil([&] { return shown.failedWith(QStringLiteral("This file is empty.")); }));
    // Fills the same file in place; the click below makes the same view read it again.
    write(path, pdfOf(Qt::red));
    QTest::mouseClick(shown.view->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown.showing(); }));
    EXPECT_FALSE(shown.view->page()->problem()->isVisible());
}

TEST(PDFPreviewView, ShowsPageOneInTheEnginesViewer)
{
    TempTree tree;
    const std::string path = tree.path("file.pdf");
    write(path, pdfOf(QColor(0xE0, 0x20, 0x20)));
    Shown shown(path);
    ASSERT_TRUE(waitUntil([&] { return shown.showing(); }));
    // The viewer draws the page some time after the stream ends: a page's worth of its colour.
    ASSERT_TRUE(waitUntil([&] { return pixelsOf(*shown.view, qRgb(0xE0, 0x20, 0x20)) > 5'000; }));
    // The picture is taken once the colour has appeared, so it shows the drawn page and not an
    // empty viewer.
    const QString picture = test::screenshotFolder() + QStringLiteral("/pdf-preview-page-one.png");
    EXPECT_TRUE(shown.view->web()->grab().save(picture));
    std::printf("screenshot: %s\n", qPrintable(picture));
}

TEST(PDFPreviewView, AFileReplacedSinceOpeningFailsItsShowingAndTryAgainOpensTheNewOne)
{
    TempTree tree;
    const std::string path = tree.path("file.pdf");
    write(path, pdfOf(Qt::red));
    // Only the stream can fail this showing.
    Shown shown(path, test::endlessLimit());
    ASSERT_TRUE(waitUntil([&] { return shown.showing(); }));
    // Kept to tell later whether the view still has this document or has opened another.
    const QUrl first = shown.view->document()->url();

    replace(path, pdfOf(Qt::blue));
    // Leaving the window and coming back streams the same document again.
    QWidget other;
    // The two moves happen with no events between them, and the view is hidden by a change of
    // parent, hence the explicit show. The second move also gives the view back to the window that
    // deletes it.
    shown.view->setParent(&other);
    shown.view->setParent(&shown.window);
    shown.view->show();
    ASSERT_TRUE(waitUntil([&] { return shown.failedWith(QStringLiteral("No Preview Available")); }));
    // The failed showing keeps the old document, although its name now leads to another file.
    // Opening the new file is left to the button.
    EXPECT_EQ(shown.view->document()->url(), first);

    QTest::mouseClick(shown.view->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown.showing(); }));
    EXPECT_NE(shown.view->document()->url(), first);
    EXPECT_EQ(shown.view->document()->source()->size(), pdfOf(Qt::blue).size());
}

TEST(PDFPreviewView, TheTimeLimitShowsNoPreviewAvailableAndTryAgainOpensAfresh)
{
    TempTree tree;
    const std::string path = tree.path("file.pdf");
    write(path, pdfOf(Qt::red));
    Shown shown(path, &noTime);
    ASSERT_TRUE(waitUntil([&] { return shown.failedWith(QStringLiteral("No Preview Available")); }));
    // The document was opened before the limit struck, so it exists here, unlike after an empty or
    // oversized file.
    ASSERT_NE(shown.view->document(), nullptr);
    const QUrl first = shown.view->document()->url();
    EXPECT_EQ(shown.view->web(), nullptr);

    QTest::mouseClick(shown.view->retryButton(), Qt::LeftButton);
    // The click takes the old failure off the screen at once. Otherwise the next wait could be met
    // by the first failure and prove nothing about the second.
    EXPECT_FALSE(shown.view->retryButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return shown.failedWith(QStringLiteral("No Preview Available")); }));
    EXPECT_NE(shown.view->document()->url(), first);
}

} // namespace
} // namespace vf
