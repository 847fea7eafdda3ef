/*
 * Tests the host widget that shows a file as a card, first through its life across windows and
 * then through the pictures its card ends up with. The host only accepts a file while it sits in a
 * window, and it makes the card itself. The card starts in a loading state and settles later, so
 * the tests wait on the event loop before judging the picture.
 */
#include "PreviewsView/FallbackPreview.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "TestSupport/PictureBytes.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace vf {
namespace {

using test::waitUntil;
using Picture = FallbackPreview::Picture;

// A shown top-level widget for the host to live in. It owns its children as any QWidget does,
// which matters for hosts built on the stack.
struct Window {
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    Window()
    {
        widget->resize(600, 500);
        widget->show();
    }
};

// Moves one host from no window to a first and a second one, then closes it. The count of closed
// cards shows that each card is closed once.
TEST(QuickLookPreview, TheHostFollowsItsWindow)
{
    test::TempTree tree;
    const URL file = URL::fileURL(tree.file("a.txt", "hello"));
    QuickLookPreviewView host(QuickLookPreviewView::Style::normal);
    EXPECT_FALSE(host.show(file));

    Window first;
    host.setParent(first.widget.get());
    // Qt hides a widget when its parent changes, so it must be shown again. The call is qualified
    // because the host's own show, which takes a file, hides the one from QWidget.
    host.QWidget::show();
    EXPECT_EQ(host.card(), nullptr);   // the early file was not remembered
    ASSERT_TRUE(host.show(file));
    // A QPointer turns null when the card is destroyed, which lets the test see that the move
    // really dropped it.
    QPointer<FallbackPreview> firstCard = host.card();
    ASSERT_NE(firstCard, nullptr);
    EXPECT_EQ(host.previewItem(), file);
    ASSERT_TRUE(waitUntil([&] { return firstCard->picture() == Picture::icon; }));
    EXPECT_EQ(firstCard->nameText(), QStringLiteral("a.txt"));
    EXPECT_TRUE(firstCard->kindText().endsWith(QStringLiteral(" · 5 bytes"))) << firstCard->kindText().toStdString();

    Window second;
    host.setParent(second.widget.get());
    host.QWidget::show();
    ASSERT_NE(host.card(), nullptr);
    EXPECT_TRUE(firstCard.isNull());   // closed, dropped and made afresh
    EXPECT_EQ(host.previewItem(), file);
    EXPECT_EQ(host.closedCards(), 1);

    second.widget->close();
    EXPECT_TRUE(host.isClosed());
    EXPECT_FALSE(host.show(URL::fileURL(tree.file("b.txt"))));
    // The host is closed already, so this must not count again: one card from each window makes 2.
    host.close();
    EXPECT_EQ(host.closedCards(), 2);
    // The windows are destroyed before the host, being declared later. Still a child, the
    // stack-built host would be deleted by its parent.
    host.setParent(nullptr);
}

// A PDF of one landscape page (3:2), painted blue.
std::string landscapePdf(const std::string& path)
{
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QSizeF(600, 400), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), Qt::blue);
    // Ending the painter completes the page before the path is handed to the card.
    painter.end();
    return path;
}

TEST(QuickLookPreview, PicturesAreDecodedWithinLimitsAndOddFilesShowTheirIcon)
{
    test::TempTree tree;
    struct Case {
        const char* name;
        std::string path;
        Picture expected;
    };
    // The sizes lie on both sides of a limit: 24,000,000 pixels are decoded, 40,010,000 claimed in
    // a header are not. The link points to the picture that decodes, so its icon is due to the
    // link itself.
    const std::vector<Case> cases = {
        {"6000×4000 PNG", tree.file("big.png", test::bytes(test::encodedPicture(6000, 4000))), Picture::decoded},
        {"header claiming 10,000×4,001", tree.file("claim.png", test::bytes(test::claimedPng(10'000, 4'001))), Picture::icon},
        {"FIFO named like a picture", tree.fifo("x.png"), Picture::icon},
        {"link to a picture", tree.symlink("link.png", tree.path("big.png")), Picture::icon},
        {"picture without extension", tree.file("photo", test::bytes(test::encodedPicture(30, 20))), Picture::decoded},
        {"PDF document, its first page", landscapePdf(tree.path("page.pdf")), Picture::decoded},
    };
    Window window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuickLookPreviewView host(QuickLookPreviewView::Style::normal, window.widget.get());
        host.resize(400, 300);
        host.QWidget::show();
        ASSERT_TRUE(host.show(URL::fileURL(c.path)));
        ASSERT_TRUE(waitUntil([&] { return host.card()->picture() != Picture::loading; }, std::chrono::seconds(20)));
        EXPECT_EQ(host.card()->picture(), c.expected);
        if (c.expected == Picture::decoded) {
            const QSize size = host.card()->decodedPicture().size();
            // 6000 by 4000 has to be scaled down for this. All decoded cases are 3:2, and the
            // tolerance leaves room for rounding to whole pixels.
            EXPECT_LE(std::max(size.width(), size.height()), 4096);
            EXPECT_NEAR(double(size.width()) / size.height(), 1.5, 0.02);
            // The case is picked by its name, which has to keep this beginning for the colour to
            // be checked.
            if (std::string_view(c.name).starts_with("PDF")) {
                const QImage page = host.card()->decodedPicture();
                EXPECT_EQ(page.pixelColor(page.rect().center()), QColor(Qt::blue)) << "the page, not the type's icon";
            }
        }
    }
}

} // namespace
} // namespace vf
