/*
 * Sends drag and drop events to the sidebar's outline and checks what each row accepts, which
 * action it offers and what a drop does to favourites and files. Test data comes from files() or
 * favorite(), at() turns a row into a point, and hover() and drop() deliver the events in the
 * order Qt would. Every data object from those two helpers carries a new sequence number, which
 * makes it a separate drag; the sidebar keeps its verdicts and path facts by that number. Drops
 * take effect later, so their results are waited for.
 */
#include "Sidebar/SidebarFixture.h"

#include "TestSupport/SyntheticDrag.h"
#include "Trash/Trash.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "Views/SpringLoader.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <filesystem>
#include <fstream>

namespace vf {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Drags are synthetic events sent to the outline's viewport: an offscreen session cannot run a
// real drag.
class SidebarDropTest : public test::SidebarFixture {
protected:
    // A member of the derived class, so it is destroyed before the fixture's stores that it works
    // on.
    std::unique_ptr<SidebarViewController> bar;

    void SetUp() override
    {
        // The base comes first, because sidebar() needs the stores it sets up.
        SidebarFixture::SetUp();
        bar = sidebar();
    }
    void TearDown() override
    {
        // Ends a drag that a test left hovering before the controller goes. The pointer is null if
        // the set-up stopped early.
        if (bar)
            test::leaveDrag(bar->outline()->viewport());
    }

    // Each call draws the next sequence number, so calling it twice with the same URLs gives two
    // drags, each judged anew.
    static std::unique_ptr<QMimeData> files(const std::vector<URL>& urls)
    {
        return std::unique_ptr<QMimeData>(FileDrop::mimeData(urls, DragFacts::nextSequence()));
    }
    // Favourite data put together by hand, for a drag that does not start from a row of the
    // outline.
    static std::unique_ptr<QMimeData> favorite(const std::string& path)
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(QLatin1String(sidebarFavoriteFormat), QByteArray::fromStdString(path));
        data->setData(QLatin1String(DragFacts::sequenceFormat), QByteArray::number(DragFacts::nextSequence()));
        return data;
    }
    // The point on a row (middle) or just inside its top or bottom edge.
    enum class Spot { top, middle, bottom };
    QPoint at(const QModelIndex& row, Spot spot) const
    {
        const QRect rect = bar->outline()->visualRect(row);
        // One pixel inside the edge still hits this row but counts as the gap next to it. For a
        // row from y 20 to 43 the points are 21, 31 and 42.
        const int y = spot == Spot::top ? rect.top() + 1 : spot == Spot::bottom ? rect.bottom() - 1 : rect.center().y();
        return {rect.center().x(), y};
    }
    // Returns the action the sidebar settled on, or IgnoreAction if the move was refused. Copy,
    // move and link are all offered, so the choice is the sidebar's.
    Qt::DropAction hover(const QMimeData& data, QPoint point)
    {
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar->outline()->viewport(), &enter);
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar->outline()->viewport(), &move);
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }
    bool drop(const QMimeData& data, QPoint point)
    {
        // The drop goes to the target set while hovering, so the enter and move events must come
        // first.
        hover(data, point);
        QDropEvent dropped(QPointF(point), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(bar->outline()->viewport(), &dropped);
        return dropped.isAccepted();
    }
    // Favourites that were never stored read as an empty list; front() may be called only once
    // something is known to be in it.
    QStringList favoritePaths() const { return prefs.favoritePaths().value_or(QStringList()); }
    // Counts the rows shown, where 0 is Recents. With the default favourites 2 is Desktop, 3
    // Documents and 4 Downloads.
    QModelIndex favoriteRow(int i) const
    {
        return bar->model()->indexOf(section(*bar, "favorites")->items[std::size_t(i)].get());
    }
    QModelIndex trashRow() const { return bar->model()->indexOf(section(*bar, "locations")->items.back().get()); }
};

TEST_F(SidebarDropTest, AFolderDroppedJustBelowRecentsBecomesTheFirstFavourite)
{
    const std::string folder = tree.folder("Projects");
    const auto data = files({URL::fileURL(folder, true)});
    // Recents itself cannot be a drop target between favourites, but the gap under it is the place
    // before the first stored one.
    const QPoint below = at(favoriteRow(0), Spot::bottom);
    EXPECT_EQ(hover(*data, below), Qt::LinkAction);
    EXPECT_TRUE(drop(*data, below));
    // Row 1 but stored path 0: Recents takes up a row and has no entry in the preference.
    ASSERT_TRUE(waitUntil([&] { return titles(*bar, "favorites").value(1) == "Projects"; }));
    EXPECT_EQ(favoritePaths().front(), QString::fromStdString(folder));
}

TEST_F(SidebarDropTest, AFavouriteDroppedOnAnotherMovesBeforeIt)
{
    // Downloads onto Desktop.
    const QStringList before = titles(*bar, "favorites");
    // The test works by row number, so it stops here if the default order is another one.
    ASSERT_EQ(before.mid(2, 3), (QStringList {"Desktop", "Documents", "Downloads"}));
    const auto data = bar->pasteboardWriter(favoriteRow(4));
    ASSERT_NE(data, nullptr);
    // The caller owns the data a row hands out, so it is wrapped at once.
    const std::unique_ptr<QMimeData> owned(data);
    const QPoint onto = at(favoriteRow(2), Spot::middle);
    EXPECT_EQ(hover(*owned, onto), Qt::MoveAction);
    // Desktop is row 2. A drop on the row itself is turned into an insertion at 2, which puts the
    // favourite before it.
    EXPECT_EQ(bar->outline()->dropChildIndex(), 2) << "retargeted before the row";
    EXPECT_TRUE(drop(*owned, onto));
    // Desktop, Documents, Downloads becomes Downloads, Desktop, Documents: the moved row leaves
    // its old place and nothing is doubled.
    ASSERT_TRUE(waitUntil([&] { return titles(*bar, "favorites").mid(2, 3) == QStringList {"Downloads", "Desktop", "Documents"}; }));
    // A favourite drag onto anything but the favourites does nothing.
    const auto again = favorite(trash.home() + "/Desktop");
    EXPECT_EQ(hover(*again, at(trashRow(), Spot::middle)), Qt::IgnoreAction);
}

TEST_F(SidebarDropTest, BetweenFavouritesOnlyFoldersOutsideCopiesCount)
{
    const std::string file = tree.file("notes.txt", "x");
    const std::string folder = tree.folder("Music");
    const std::string copied = tree.folder("servers/S1/shared");
    // The top edge of Desktop, that is the gap between rows 1 and 2.
    const QPoint between = at(favoriteRow(2), Spot::top);
    EXPECT_EQ(hover(*files({URL::fileURL(file)}), between), Qt::IgnoreAction) << "files only";
    EXPECT_EQ(hover(*files({URL::fileURL(copied, true)}), between), Qt::IgnoreAction) << "a folder of a server copy";
    const auto mixed = files({URL::fileURL(file), URL::fileURL(copied, true), URL::fileURL(folder, true)});
    // One suitable folder is enough for the drag to be taken; the rest is left out when the drop
    // is carried out.
    EXPECT_EQ(hover(*mixed, between), Qt::LinkAction);
    EXPECT_TRUE(drop(*mixed, between));
    ASSERT_TRUE(waitUntil([&] { return titles(*bar, "favorites").contains("Music"); }));
    EXPECT_FALSE(titles(*bar, "favorites").contains("notes.txt"));
    EXPECT_FALSE(titles(*bar, "favorites").contains("shared"));
    // Inserted at the gap it was dropped on, so it now has the row number Desktop had.
    EXPECT_EQ(titles(*bar, "favorites").value(2), "Music");
}

TEST_F(SidebarDropTest, TheTrashRowRefusesWhatCannotGoToTheTrashOncePerDrag)
{
    // Put into the Trash's folder directly, so there is an item that already lies in it.
    std::ofstream(trash.trashRoot() + "/files/old.txt") << "x";
    const std::vector<std::pair<const char*, URL>> refused {
        {"a volume root", URL::fileURL("/", true)},
        {"the Trash itself", Trash::home()},
        {"an item already in the Trash", URL::fileURL(trash.trashRoot() + "/files/old.txt")},
    };
    const QPoint onTrash = at(trashRow(), Spot::middle);
    for (const auto& [name, url] : refused)
        EXPECT_EQ(hover(*files({url}), onTrash), Qt::IgnoreAction) << name;

    // One verdict per drag: the same drag's data changing does not change it.
    const auto data = files({URL::fileURL("/", true)});
    EXPECT_EQ(hover(*data, onTrash), Qt::IgnoreAction);
    // Only the URLs are exchanged; the sequence number stays, so the sidebar still takes this for
    // the drag it has refused.
    data->setData("text/uri-list", URL::fileURL(tree.file("fine.txt", "x")).toQUrl().toEncoded() + "\r\n");
    EXPECT_EQ(hover(*data, onTrash), Qt::IgnoreAction);
    // The same file that was just refused is accepted, because files() gave this data a new
    // number.
    EXPECT_EQ(hover(*files({URL::fileURL(tree.path("fine.txt"))}), onTrash), Qt::MoveAction) << "a new drag asks again";
}

TEST_F(SidebarDropTest, FilesDroppedOnAFolderRowAreTransferredAndOnTheTrashRowTrashed)
{
    const std::string file = tree.file("letter.txt", "x");
    const auto data = files({URL::fileURL(file)});
    const QPoint onDocuments = at(favoriteRow(3), Spot::middle);
    // Whether it is a copy or a move is left open; the row only has to accept.
    EXPECT_NE(hover(*data, onDocuments), Qt::IgnoreAction);
    EXPECT_TRUE(drop(*data, onDocuments));
    // Waits up to twenty seconds, since the transfer has to finish before the file can be seen.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(trash.home() + "/Documents/letter.txt"); }, 20s));

    const std::string doomed = tree.file("doomed.txt", "x");
    const auto trashed = files({URL::fileURL(doomed)});
    EXPECT_EQ(hover(*trashed, at(trashRow(), Spot::middle)), Qt::MoveAction);
    EXPECT_TRUE(drop(*trashed, at(trashRow(), Spot::middle)));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(trash.trashRoot() + "/files/doomed.txt"); }));
    // The trash keeps two parts for each item, the file itself under "files" and a record of it
    // under "info"; both must be there.
    EXPECT_TRUE(std::filesystem::exists(trash.trashRoot() + "/info/doomed.txt.trashinfo"));
    EXPECT_FALSE(std::filesystem::exists(doomed));
}

TEST_F(SidebarDropTest, OnlyAnotherFolderRowSpringsOpen)
{
    const URL music = URL::fileURL(tree.folder("Music"), true);
    prefs.setFavoritePaths(QStringList {QString::fromStdString(trash.home() + "/Documents"), QString::fromStdString(music.path())});
    checkPlaces();
    // The rows must show the two new favourites before their indexes are taken, as a reload makes
    // older ones useless.
    bar->reload();
    const QModelIndex documentsRow = rowTitled(*bar, "favorites", "Documents");
    const QModelIndex musicRow = rowTitled(*bar, "favorites", "Music");
    const auto springsAt = [&](const std::vector<URL>& dragged, const QModelIndex& row) {
        const auto data = files(dragged);
        // The first hover only makes the paths known and starts reading their facts, so its answer
        // is not yet looked at.
        hover(*data, at(row, Spot::middle));
        // The facts of the drag's paths arrive in a batch; the next movement knows them.
        const int sequence = DragFacts::sequenceOf(data.get());
        // Runs until the reads for this very drag are done; without it the second hover might
        // still find nothing known.
        test::runTask(DragFacts::of(sequence)->reads->settled());
        hover(*data, at(row, Spot::middle));
        return bar->springLoader().folder();
    };
    const URL file = URL::fileURL(tree.file("song.mp3", "x"));
    EXPECT_EQ(springsAt({file}, documentsRow), homeFolder("Documents").lexicallyStandardized());
    // A folder dragged over its own row must not open: it would spring into what is being dragged.
    EXPECT_EQ(springsAt({music}, musicRow), std::nullopt) << "its own row";
    EXPECT_EQ(springsAt({file}, trashRow()), std::nullopt) << "the Trash";
    EXPECT_EQ(springsAt({}, documentsRow), std::nullopt) << "nothing dragged";
    QDragLeaveEvent leave;
    QApplication::sendEvent(bar->outline()->viewport(), &leave);
    EXPECT_FALSE(bar->springLoader().isTiming()) << "leaving the sidebar stops a pending opening";
}

TEST_F(SidebarDropTest, WhichRowsCanBeDragged)
{
    visits.record(URL::fileURL(tree.folder("often"), true));
    bar->reload();
    // An empty optional means that the row gives no data and so cannot be dragged; otherwise the
    // result is the path it carries.
    const auto draggable = [&](const QModelIndex& row) {
        const std::unique_ptr<QMimeData> data(bar->pasteboardWriter(row));
        return data ? std::optional<QByteArray>(data->data(QLatin1String(sidebarFavoriteFormat))) : std::nullopt;
    };
    EXPECT_EQ(draggable(favoriteRow(3)), QByteArray::fromStdString(trash.home() + "/Documents"));
    // A frequent folder carries the favourite format as well, so it can be dropped among the
    // favourites.
    EXPECT_EQ(draggable(rowTitled(*bar, "frequent", "often")), QByteArray::fromStdString(tree.path("often")));
    EXPECT_FALSE(draggable(favoriteRow(0))) << "Recents";
    EXPECT_FALSE(draggable(trashRow()));
    EXPECT_FALSE(draggable(rowTitled(*bar, "insights", "Duplicates")));
    // Tag rows stand for searches and have no folder path to carry.
    EXPECT_FALSE(draggable(bar->model()->indexOf(section(*bar, "tags")->items.front().get())));
}

} // namespace
} // namespace vf
