#include "Containers/ContainerStore.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Files/FileReadSource.h"
#include "Previewing/PreviewArchiveThumbnails.h"
#include "Previewing/PreviewThumbnails.h"
#include "Previews/ArchiveLister.h"
#include "PreviewingView/PreviewCollectionView.h"
#include "PreviewingView/PreviewGridController.h"
#include "Thumbnails/FileThumbnails.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QMenu>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace vf {
namespace {

// A grid over real files whose thumbnails the test never answers, shown in a window.
class PreviewGridTest : public ::testing::Test {
protected:
    PreviewGridTest()
    {
        grid.onClose = [this] { ++closes; };
        grid.onActivate = [this](const PreviewGridController::Item& item) { activated.push_back(item ? item->name() : QString()); };
        grid.onSelection = [this](const PreviewGridController::Item& item) { reported.push_back(item ? item->name() : QString()); };
        grid.view()->resize(600, 400);
        grid.view()->show();
    }

    PreviewGridController::Item file(const std::string& name)
    {
        tree.file(name, "x");
        return std::make_shared<PreviewItem>(*FileEntry::fromURL(URL::fileURL(tree.path(name))), nullptr);
    }
    std::vector<PreviewGridController::Item> files(int count)
    {
        std::vector<PreviewGridController::Item> made;
        for (int i = 0; i < count; ++i)
            made.push_back(file("p" + std::to_string(i) + ".jpg"));
        return made;
    }
    void key(int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(grid.view(), &press);
    }

    test::TempTree tree;
    QTemporaryDir folder;
    NotificationCenter notifications;
    Prefs preferences {std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("defaults"))),
                       QStringLiteral("vf.previewgrid.test"), &notifications};
    ContainerStore containers;
    std::atomic_int generated = 0;
    FileThumbnails thumbnails {{1 << 30, 100, false}, 4, CopyProviders(), containers,
                               [this](const FileThumbnails::Request&, std::shared_ptr<std::atomic_bool>, FileThumbnails::Handler) { ++generated; }};
    PreviewGridController grid {preferences, &thumbnails, [](const PreviewItem&) { return QIcon(); }};
    int closes = 0;
    QStringList activated;
    QStringList reported;
};

// Escape closes with any modifier; Space, Return and Enter act only without one (the keypad's
// flag is no modifier); other keys are the view's.
TEST_F(PreviewGridTest, KeysCloseAndActivateOnlyAsTheTableSays)
{
    const auto items = files(2);
    grid.apply(items, items[0], false);
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int closes;
        int activations;
    } cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, 1, 0},      {Qt::Key_Escape, Qt::ControlModifier, 1, 0},
        {Qt::Key_Space, Qt::NoModifier, 1, 0},       {Qt::Key_Space, Qt::ShiftModifier, 0, 0},
        {Qt::Key_Return, Qt::NoModifier, 0, 1},      {Qt::Key_Return, Qt::ControlModifier, 0, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, 0, 1},   {Qt::Key_Enter, Qt::KeypadModifier | Qt::AltModifier, 0, 0},
        {Qt::Key_A, Qt::NoModifier, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        closes = 0;
        activated.clear();
        key(c.key, c.modifiers);
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(activated.size(), c.activations);
    }
    EXPECT_EQ(activated.value(0), QString());
}

// Selecting by the browser reports nothing; an item not shown clears the selection. A user's
// deselection reports no item. After close the grid is empty and ignores everything.
TEST_F(PreviewGridTest, SelectReportsNothingAndCloseIsFinal)
{
    const auto items = files(3);
    grid.apply(items, nullptr, false);
    grid.select(items[1].get());
    EXPECT_TRUE(grid.view()->selectionModel()->isSelected(grid.view()->model()->index(1, 0)));
    const auto stranger = file("other.jpg");
    grid.select(stranger.get());
    EXPECT_TRUE(grid.view()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_TRUE(reported.isEmpty());

    key(Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(reported, QStringList {"p0.jpg"});
    grid.view()->selectionModel()->clearSelection();
    EXPECT_EQ(reported, (QStringList {"p0.jpg", QString()}));

    grid.close();
    grid.apply(items, items[0], false);
    grid.select(items[0].get());
    EXPECT_TRUE(grid.items().empty());
    EXPECT_EQ(grid.view()->model()->rowCount(), 0);
    EXPECT_FALSE(grid.isActive());
}

// A right click on an item not selected selects it before the menu is asked for; one on empty
// space clears the selection. A click selects; a double click on an item activates it, on empty
// space nothing.
TEST_F(PreviewGridTest, RightClicksSelectFirstAndDoubleClicksActivateItemsOnly)
{
    const auto items = files(3);
    grid.apply(items, nullptr, false);
    QStringList selectedWhenAsked;
    grid.onContextMenu = [&]() -> QMenu* {
        const QModelIndexList selected = grid.view()->selectionModel()->selectedIndexes();
        selectedWhenAsked << (selected.isEmpty() ? QString() : grid.items()[std::size_t(selected.first().row())]->name());
        return nullptr;
    };
    const QPoint second = grid.view()->visualRect(grid.view()->model()->index(1, 0)).center();
    const QPoint empty(second.x(), grid.view()->visualRect(grid.view()->model()->index(2, 0)).bottom() + 80);
    for (const QPoint at : {second, empty}) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid.view()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.view()->viewport(), &click);
    }
    EXPECT_EQ(selectedWhenAsked, (QStringList {"p1.jpg", QString()}));
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(grid.view()->selectionModel()->selectedIndexes().size(), 1) << "a click selects";

    QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(activated.isEmpty());
    // Past the double-click interval, so the next press starts a new double click, not a third click.
    QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {}, second, QApplication::doubleClickInterval() + 1);
    EXPECT_EQ(activated, QStringList {"p1.jpg"});
}

// Cells ask for thumbnails only while the grid is active; pausing withdraws every request and a
// new apply asks again. Nine visible cells keep eight requests with the service.
TEST_F(PreviewGridTest, CellsAskOnlyWhileActive)
{
    const auto items = files(9);
    grid.apply(items, nullptr, false);
    ASSERT_TRUE(test::waitUntil([&] { return grid.requests()->activeCount() == 8; }));
    EXPECT_EQ(grid.requests()->pendingCount(), 1u);
    EXPECT_EQ(thumbnails.pendingCount(), 8u);
    grid.pause();
    EXPECT_EQ(grid.requests()->activeCount() + grid.requests()->pendingCount(), 0u);
    EXPECT_EQ(thumbnails.pendingCount(), 0u);
    grid.view()->viewport()->update();
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_EQ(thumbnails.pendingCount(), 0u) << "a paused grid asks nothing";
    grid.apply(items, nullptr, false);
    ASSERT_TRUE(test::waitUntil([&] { return grid.requests()->activeCount() == 8; }));
}

// The detail line shows a file's size; hidden files are dimmed.
TEST_F(PreviewGridTest, CellsShowSizesAndDimHiddenFiles)
{
    tree.file(".secret", "12345");
    const auto hidden = std::make_shared<PreviewItem>(*FileEntry::fromURL(URL::fileURL(tree.path(".secret"))), nullptr);
    tree.folder("box");
    const auto box = std::make_shared<PreviewItem>(*FileEntry::fromURL(URL::fileURL(tree.path("box"), true)), nullptr);
    grid.apply({hidden, box}, nullptr, false);
    ASSERT_TRUE(test::waitUntil([&] { return grid.cell(hidden.get()) && grid.cell(box.get()); }));
    EXPECT_EQ(grid.cell(hidden.get())->itemView.detail, QStringLiteral("5 bytes"));
    EXPECT_TRUE(grid.cell(hidden.get())->itemView.state().dimmed);
    EXPECT_FALSE(grid.cell(box.get())->itemView.state().dimmed);
    EXPECT_FALSE(grid.cell(box.get())->thumbnailBucket) << "a folder shows its icon only";
}

QCoro::Task<QByteArray> page(PreviewArchiveThumbnails::Source, QStringList, CancelToken)
{
    QImage image(300, 150, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    co_return bytes;
}

// An archive's page shows its picture; a member folder shows its icon and no size line, and
// members are never dimmed, hidden names or not.
TEST_F(PreviewGridTest, MemberCellsShowTheirPagesAndFoldersNoSize)
{
    tree.file("book.cbz", "x");
    const std::shared_ptr<const FileReadSource> source = std::make_shared<FileReadSource>(URL::fileURL(tree.path("book.cbz")));
    PreviewArchiveThumbnails members {[source] { return source; }, &page};
    grid.archiveThumbnails = &members;
    auto root = std::make_shared<ArchiveNode>(QString(), true);
    const auto add = [&](const QString& name, bool folder, std::int64_t size) {
        root->children.push_back(std::make_unique<ArchiveNode>(name, folder, size));
        return std::make_shared<PreviewItem>(PreviewItem::Member {root, root->children.back().get(), {name}}, nullptr);
    };
    const auto picture = add(QStringLiteral(".01.png"), false, 2048);
    const auto folder = add(QStringLiteral("extras"), true, 4096);
    grid.apply({picture, folder}, nullptr, false);
    ASSERT_TRUE(test::waitUntil([&] {
        const PreviewGridItem* cell = grid.cell(picture.get());
        return cell && !cell->itemView.image.isNull() && cell->itemView.image.width() > 100;
    }));
    const PreviewGridItem& shown = *grid.cell(picture.get());
    EXPECT_EQ(shown.itemView.detail, QStringLiteral("2 KB"));
    EXPECT_FALSE(shown.itemView.state().dimmed);
    ASSERT_NE(grid.cell(folder.get()), nullptr);
    EXPECT_FALSE(grid.cell(folder.get())->itemView.detail.has_value());
    EXPECT_FALSE(grid.cell(folder.get())->thumbnailBucket);
    grid.close();
    grid.archiveThumbnails = nullptr;
}

} // namespace
} // namespace vf
