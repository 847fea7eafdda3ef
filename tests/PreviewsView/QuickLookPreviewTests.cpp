#include "PreviewsView/FallbackPreview.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QBuffer>
#include <QPointer>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using test::waitUntil;
using Picture = FallbackPreview::Picture;

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return out + body + crc;
}

// A PNG whose header claims the size; it holds no pixels.
std::string claimedPng(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;   // bit depth
    header[9] = 6;   // RGBA
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IEND", {});
    return png.toStdString();
}

std::string png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct Window {
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    Window()
    {
        widget->resize(600, 500);
        widget->show();
    }
};

TEST(QuickLookPreview, TheHostFollowsItsWindow)
{
    test::TempTree tree;
    const URL file = URL::fileURL(tree.file("a.txt", "hello"));
    QuickLookPreviewView host(QuickLookPreviewView::Style::normal);
    EXPECT_FALSE(host.show(file));

    Window first;
    host.setParent(first.widget.get());
    host.QWidget::show();
    EXPECT_EQ(host.card(), nullptr);   // the early file was not remembered
    ASSERT_TRUE(host.show(file));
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
    host.close();
    EXPECT_EQ(host.closedCards(), 2);
    host.setParent(nullptr);
}

TEST(QuickLookPreview, PicturesAreDecodedWithinLimitsAndOddFilesShowTheirIcon)
{
    test::TempTree tree;
    struct Case {
        const char* name;
        std::string path;
        Picture expected;
    };
    const std::vector<Case> cases = {
        {"6000×4000 PNG", tree.file("big.png", png(6000, 4000)), Picture::decoded},
        {"header claiming 10,000×4,001", tree.file("claim.png", claimedPng(10'000, 4'001)), Picture::icon},
        {"FIFO named like a picture", tree.fifo("x.png"), Picture::icon},
        {"link to a picture", tree.symlink("link.png", tree.path("big.png")), Picture::icon},
        {"picture without extension", tree.file("photo", png(30, 20)), Picture::decoded},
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
            EXPECT_LE(std::max(size.width(), size.height()), 4096);
            EXPECT_NEAR(double(size.width()) / size.height(), 1.5, 0.02);
        }
    }
}

} // namespace
} // namespace vf
