#include "Desktop/Clipboard.h"
#include "Inspector/InspectorCoordinatesView.h"
#include "Platform/NotificationCenter.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(InspectorCoordinatesViewTests, CopyCoordinatesLeavesOnlyThatText)
{
    NotificationCenter notifications;
    Clipboard clipboard(QApplication::clipboard(), notifications);
    auto* earlier = new QMimeData;
    earlier->setText(QStringLiteral("earlier"));
    earlier->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/earlier"))});
    QApplication::clipboard()->setMimeData(earlier);
    std::vector<QUrl> opened;
    const MediaLocation berlin = *MediaLocation::make(52.520008, 13.404954);
    InspectorCoordinatesView view(berlin, clipboard, [&](const QUrl& url) { opened.push_back(url); });
    EXPECT_EQ(view.text()->text(), QStringLiteral("52.520008, 13.404954"));
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("Copy Coordinates"));
    view.copyButton()->click();
    const QMimeData* now = QApplication::clipboard()->mimeData();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->text(), QStringLiteral("52.520008, 13.404954"));
    EXPECT_FALSE(now->hasUrls());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(view.mapsButton()->text(), QStringLiteral("Open in Maps"));
    view.mapsButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), berlin.mapsURL());
}

} // namespace
} // namespace vf
