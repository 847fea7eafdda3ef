#include "Inspecting/TaggedPhoto.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorCoordinatesView.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/InspectorRows.h"
#include "Inspector/InspectorViewController.h"
#include "WindowView/MainSplitViewController.h"

#include "PreviewKeyFixture.h"

#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <sys/stat.h>

namespace vf {
namespace {

class AppInspector : public AppPreviewKey {
protected:
    // The shown Information rows as title and plain value.
    static std::vector<std::pair<QString, QString>> rows(const InspectorViewController& inspector)
    {
        std::vector<std::pair<QString, QString>> shown;
        for (const auto& [title, value] : inspector.informationRows()->shown()) {
            const auto* label = qobject_cast<const QLabel*>(value);
            shown.emplace_back(title, label ? label->text() : QString());
        }
        return shown;
    }
    static QString row(const InspectorViewController& inspector, const QString& title)
    {
        for (const auto& [shownTitle, value] : rows(inspector))
            if (shownTitle == title)
                return value;
        return {};
    }
    // The Media card's rows as title and text, a position by its coordinates.
    static std::vector<std::pair<QString, QString>> mediaRows(const InspectorViewController& inspector)
    {
        std::vector<std::pair<QString, QString>> shown;
        for (const auto& [title, value] : inspector.mediaRows()->shown()) {
            if (const auto* position = qobject_cast<const InspectorCoordinatesView*>(value))
                shown.emplace_back(title, position->text()->text());
            else if (const auto* label = qobject_cast<const QLabel*>(value))
                shown.emplace_back(title, label->text());
        }
        return shown;
    }
};

// Get Info on one file from its context menu opens the inspector on the file's Information rows;
// Ctrl+I closes it and opens it again on the same rows.
TEST_F(AppInspector, GetInfoOnOneFileShowsItsInformationRowsAndControlIToggles)
{
    const URL a = URL::fileURL(tree.file("work/a.txt", std::string(1000, 'a')));
    tree.file("work/b.txt", "bb");
    struct stat status {};
    ASSERT_EQ(::stat(a.path().c_str(), &status), 0);
    if (status.st_blocks * 512 != 4096)
        GTEST_SKIP() << "the file system does not give a 1,000-byte file one 4,096-byte block";
    BrowserViewController& pane = open(tree.path("work"), 2);
    MainSplitViewController& split = m_window->split();
    ASSERT_TRUE(split.isInspectorCollapsed());

    pane.select({a}, true);
    QAction* getInfo = getInfoOfContextMenu(pane, a);
    ASSERT_NE(getInfo, nullptr);
    getInfo->trigger();
    closeMenus();
    ASSERT_FALSE(split.isInspectorCollapsed());
    InspectorViewController& inspector = *split.inspector();
    ASSERT_TRUE(test::waitUntil([&] { return !rows(inspector).empty(); }));
    EXPECT_EQ(inspector.titleText(), QStringLiteral("a.txt"));
    EXPECT_EQ(row(inspector, QStringLiteral("Size on disk")), QStringLiteral("4 KB"));
    EXPECT_EQ(row(inspector, QStringLiteral("Logical size")), QStringLiteral("1 KB (1,000 bytes)"));
    std::vector<QString> titles;
    for (const auto& [title, value] : rows(inspector))
        titles.push_back(title);
    EXPECT_EQ(titles, (std::vector<QString> {QStringLiteral("Size on disk"), QStringLiteral("Logical size"),
                                             QStringLiteral("Created"), QStringLiteral("Modified"),
                                             QStringLiteral("Where")}));
    EXPECT_TRUE(inspector.isShowingInformation());

    pane.outline()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
    press(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(split.isInspectorCollapsed());
    press(Qt::Key_I, Qt::ControlModifier);
    ASSERT_FALSE(split.isInspectorCollapsed());
    EXPECT_EQ(inspector.shownURLs(), std::vector<URL> {a});
    EXPECT_EQ(row(inspector, QStringLiteral("Logical size")), QStringLiteral("1 KB (1,000 bytes)"));
}

// Get Info on a photo that exiftool tagged with a position shows its Media card: the camera
// facts, the coordinates with their links, and the Dimensions row the facts brought; a click on
// Copy Coordinates leaves only the coordinates on the clipboard.
TEST_F(AppInspector, GetInfoOnAPhotoShowsItsMediaCard)
{
    if (!test::hasExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    tree.folder("work");
    const std::string path = test::taggedPhoto(tree.path("work/berlin.jpg"));
    ASSERT_FALSE(path.empty());
    tree.file("work/notes.txt", "notes");
    const URL photo = URL::fileURL(path);
    BrowserViewController& pane = open(tree.path("work"), 2);
    MainSplitViewController& split = m_window->split();
    ASSERT_TRUE(split.isInspectorCollapsed());

    pane.select({photo}, true);
    QAction* getInfo = getInfoOfContextMenu(pane, photo);
    ASSERT_NE(getInfo, nullptr);
    getInfo->trigger();
    closeMenus();
    InspectorViewController& inspector = *split.inspector();
    ASSERT_TRUE(test::waitUntil([&] { return inspector.mediaCard() && inspector.mediaCard()->isVisibleTo(&inspector); }));
    EXPECT_EQ(inspector.titleText(), QStringLiteral("berlin.jpg"));
    EXPECT_EQ(mediaRows(inspector), (std::vector<std::pair<QString, QString>> {
                                        {QStringLiteral("Exposure"), QStringLiteral("1/250 s")},
                                        {QStringLiteral("Aperture"), QStringLiteral("ƒ/1.8")},
                                        {QStringLiteral("GPS coordinates"), QStringLiteral("52.520008, 13.404954")}}));
    EXPECT_EQ(row(inspector, QStringLiteral("Dimensions")), QStringLiteral("32 × 24"));
    EXPECT_EQ(rows(inspector).at(2).first, QStringLiteral("Dimensions"));

    InspectorCoordinatesView* position = inspector.media()->coordinatesView();
    ASSERT_NE(position, nullptr);
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    inspector.scrollView()->ensureWidgetVisible(position->copyButton());
    QTest::mouseClick(position->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [] { return QApplication::clipboard()->text() == QStringLiteral("52.520008, 13.404954"); }));
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasUrls());
}

} // namespace
} // namespace vf
