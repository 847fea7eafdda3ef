/*
 * Draws eight icons from one IconCache in a captioned row and compares their pixel bytes pair by
 * pair. Only the folder is created on disk; the file paths are names without files behind them, so
 * what sets those icons apart is the name. The grid itself serves the optional picture, while the
 * checks read the icons directly.
 */
#include "Icons/IconCache.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vf;

// The icons of common kinds drawn side by side: each distinct and each drawn. Set VF_ICON_GRID_PNG
// to a file path to keep the picture.
TEST(IconGrid, CommonKindsLookDistinct)
{
    test::TempTree tree;
    // The loader answers with empty results, so no picture in the grid can come from it.
    IconCache cache(NotificationCenter::shared(), [](std::vector<std::string>) { return IconCache::Results(); });
    const QMimeDatabase database;
    const struct {
        const char* label;
        QIcon icon;
    } cells[] = {
        {"folder", cache.icon(tree.folder("Folder"), true)},
        {"text", cache.icon(tree.path("notes.txt"), false)},
        {"image", cache.icon(tree.path("photo.jpg"), false)},
        {"PDF", cache.icon(tree.path("paper.pdf"), false)},
        {"archive", cache.icon(tree.path("bundle.zip"), false)},
        {"unknown", cache.icon(tree.path("blob.qqqzzz"), false)},
        {"OneNote", cache.documentIcon(KnownDocument::kinds().value("one"))},
        {"badge", cache.markedIcon(containerSymbol(ContainerIconMark::running), ContainerIconMark::running)},
    };

    QWidget grid;
    auto* layout = new QGridLayout(&grid);
    int column = 0;
    std::vector<QByteArray> prints;
    for (const auto& cell : cells) {
        auto* picture = new QLabel;
        picture->setPixmap(cell.icon.pixmap(QSize(64, 64), 1.0));
        auto* caption = new QLabel(QString::fromLatin1(cell.label));
        caption->setAlignment(Qt::AlignHCenter);
        layout->addWidget(picture, 0, column);
        layout->addWidget(caption, 1, column);
        ++column;
        const auto print = IconCache::pixels(cell.icon);
        ASSERT_TRUE(print) << cell.label;
        EXPECT_NE(*print, QByteArray(print->size(), '\0')) << cell.label << " is blank";
        // A missing print ends the test above, so `prints` keeps the same indexes as `cells` and
        // the messages below name the right pair.
        prints.push_back(*print);
    }
    for (std::size_t i = 0; i < prints.size(); ++i)
        for (std::size_t j = i + 1; j < prints.size(); ++j)
            EXPECT_NE(prints[i], prints[j]) << cells[i].label << " looks like " << cells[j].label;

    // The widget is never shown, so it has to be given the size its layout wants before it is
    // grabbed.
    grid.resize(grid.sizeHint());
    const QPixmap shot = grid.grab();
    EXPECT_FALSE(shot.isNull());
    if (const QByteArray out = qgetenv("VF_ICON_GRID_PNG"); !out.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(out)));
    }
}
