/*
 * Presses the coordinates view's own buttons and checks what comes out: the clipboard's content,
 * the link passed to the opener callback and the placing of its two links. Each test builds the
 * view directly, with no inspector around it. The clipboard is shared by the whole process, so the
 * copy test first puts known content on it.
 */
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
    // The clipboard takes ownership in setMimeData, so nothing here deletes this object. It
    // carries a URL besides its text: a copy that replaced the text alone would leave hasUrls()
    // true below.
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

// In a column too narrow for both links side by side, they stack, each whole inside the view.
TEST(InspectorCoordinatesViewTests, LinksStackInANarrowColumn)
{
    NotificationCenter notifications;
    Clipboard clipboard(QApplication::clipboard(), notifications);
    InspectorCoordinatesView view(*MediaLocation::make(52.520008, 13.404954), clipboard, [](const QUrl&) {});
    // The width from which the links are expected side by side. The loop tries one width 40 above
    // it and one 20 below, so both layouts are seen.
    const int both = view.copyButton()->sizeHint().width() + 10 + view.mapsButton()->sizeHint().width();
    for (const int width : {both + 40, both - 20}) {
        SCOPED_TRACE(width);
        view.resize(width, 80);
        view.show();
        QApplication::processEvents();
        // The wanted height is read only after a layout pass at this width, as stacked links need
        // more height than a single row. Without this second resize, the containment check would
        // measure against the provisional 80.
        view.resize(width, view.sizeHint().height());
        QApplication::processEvents();
        EXPECT_EQ(view.linksSideBySide(), width >= both);
        for (const QPushButton* link : {view.copyButton(), view.mapsButton()})
            EXPECT_TRUE(view.rect().contains(link->geometry())) << link->text().toStdString();
    }
    // A minimum width of both or more would keep a column from ever getting narrow enough to stack
    // the links.
    EXPECT_LT(view.minimumWidth(), both);
}

} // namespace
} // namespace vf
