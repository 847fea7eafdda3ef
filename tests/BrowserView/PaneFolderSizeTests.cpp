/*
 * Checks how folder sizes reach the pane's size column and its order. A fake reader holds the
 * measurements back until the test opens a gate, so the state before and after they arrive can
 * both be examined. The fixture builds a folder of known sizes, puts the fake sizer in place
 * before loading and waits until the five folders are pending. Signal spies on the model then
 * count redrawn cells, reorderings and resets. The last test uses a real index in place of the
 * gate and counts how often the pane's own walker is asked.
 */
#include "PaneViewFixtures.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSorting.h"
#include "Footprints/FolderSizer.h"
#include "Prefs/SortKey.h"
#include "TestSupport/BackgroundSettled.h"

#include "Browser/BrowserResorting.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "Index/FileIndex.h"
#include "Platform/NotificationCenter.h"
#include "Support/RealPath.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace vf::test {
namespace {

// Folder sizes measured on the sizer's threads once the test opens the gate. A discarded sizer
// does not wait for its walks, so the readers share the gate's state and may outlive the test.
class GatedSizes {
private:
    // The mutex guards both the gate and the sizes; the condition variable is signalled when the
    // gate opens.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::map<std::string, std::int64_t> bytes;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();

public:
    // Readers still blocked at the gate are let go; otherwise their threads would wait for ever.
    ~GatedSizes() { open(); }

    // Unlocked access, meant for filling in sizes before a reader runs; set() is for later
    // changes. It refers into m_state, which therefore has to be declared first.
    std::map<std::string, std::int64_t>& bytes = m_state->bytes;

    FolderSizer::Reader reader()
    {
        // Captures the state and not this object, which may be gone by the time the reader runs.
        // Cancellation is not looked at, so even a cancelled measurement stays here until the gate
        // opens. A path without a size gives no result.
        return [state = m_state](const std::string& path, const FolderSizer::IsCancelled&) -> std::optional<FolderSize> {
            std::unique_lock lock(state->mutex);
            // The wait gives up the mutex, so open() and set() can get in, and its condition lets
            // a reader that comes after the opening pass straight through.
            state->changed.wait(lock, [&] { return state->open; });
            const auto it = state->bytes.find(path);
            if (it == state->bytes.end())
                return std::nullopt;
            return FolderSize {it->second, 1, std::nullopt, true};
        };
    }

    // The gate never closes again: measurements asked for later, as by Reload, are answered at
    // once.
    void open()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }

    void set(const std::string& path, std::int64_t size)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->bytes[path] = size;
    }

};

class PaneFolderSizeTest : public PaneViewTest {
protected:
    // Declared before the pane, so it is destroyed after it.
    GatedSizes sizes;
    std::unique_ptr<BrowserViewController> p;
    int sizeColumn = ListColumns::indexOf(QStringLiteral("size"));

    // Measurements still waiting must end before the pane does.
    void TearDown() override { sizes.open(); }

    // Leaves the pane loaded with five folders whose measurements are asked for but held at the
    // gate. By name the order is d1 to d5; by size descending it is d2, d5, d3, d4, d1 (500, 400,
    // 300, 200, 100), so a resort cannot be missed.
    void open(const char* sortColumn, bool ascending)
    {
        // Set before the pane is made, so that it starts out in this order.
        prefs.setSortColumn(QString::fromLatin1(sortColumn));
        prefs.setSortAscending(ascending);
        const std::map<std::string, std::int64_t> sized {{"d1", 100}, {"d2", 500}, {"d3", 300}, {"d4", 200}, {"d5", 400}};
        for (const auto& [name, size] : sized) {
            tree.folder("shown/" + name);
            sizes.bytes[tree.path("shown/" + name)] = size;
        }
        tree.file("shown/file.txt", "x");
        p = pane(DirectoryReader(CopyProviders()));
        // Replaced before the load, so that no folder of this listing is measured by another
        // sizer.
        p->itemFacts().useFolderSizer(std::make_unique<FolderSizer>(sizes.reader()));
        p->reads().load(URL::fileURL(tree.path("shown"), true));
        ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        // Drawing the size cells asks for the measurements.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& [path, size] : sizes.bytes) {
                if (!p->itemFacts().sizer().isPending(URL::fileURL(path, true)))
                    return false;
            }
            return true;
        }));
    }

    // The text the size column shows for a folder: "…" while it is being measured, and empty if
    // the item is not in the listing.
    QString sizeText(const char* name)
    {
        const auto node = p->listing().node(URL::fileURL(tree.path(std::string("shown/") + name), true));
        return node ? p->model().indexOf(node.get(), sizeColumn).data().toString() : QString();
    }
};

TEST_F(PaneFolderSizeTest, ArrivingSizesRedrawOneCellEachAndOneResortFollowsThemAll)
{
    open("size", false);
    // Without sizes the folders have nothing to be ordered by but their names.
    EXPECT_EQ(names(*p), (QStringList {"d1", "d2", "d3", "d4", "d5", "file.txt"}));
    EXPECT_EQ(sizeText("d2"), "…");
    // Checks the model's consistency at its changes and aborts the test at the first breach.
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&p->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&p->model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy resets(&p->model(), &QAbstractItemModel::modelReset);
    const URL d3 = URL::fileURL(tree.path("shown/d3"), true);
    p->select({d3}, false);
    // Taken after the selection is made, so that only changes caused by the arriving sizes are
    // counted.
    const int contentChanges = window.contentChanges;

    sizes.open();
    ASSERT_TRUE(waitUntil([&] { return names(*p) == QStringList {"d2", "d5", "d3", "d4", "d1", "file.txt"}; }));
    EXPECT_EQ(sizeText("d2"), "500 bytes");
    ASSERT_GE(changed.count(), 5);
    for (const QList<QVariant>& change : changed) {
        const auto from = change[0].value<QModelIndex>();
        const auto to = change[1].value<QModelIndex>();
        // Equal corners mean that one cell was redrawn and not a row or a range.
        EXPECT_EQ(from, to);
        EXPECT_EQ(from.column(), sizeColumn);
    }
    // Five sizes arrived but the rows were reordered once, so the resort waits to gather them. No
    // reset means that views keep their selection and position.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    // Only the selected folder's size is news for the window's status.
    EXPECT_EQ(window.contentChanges - contentChanges, 1);
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front(), d3);
    // A later resort would follow a late size within the resort's delay.
    ASSERT_TRUE(backgroundSettled());
    ASSERT_TRUE(waitPastTimers(BrowserResorting::kDelay));
    EXPECT_EQ(moved.count(), 1);
}

// Sizes arriving in a big folder sorted by size: the resort finds the new order away from the
// window and swaps it in, in the order of the rule (equal sizes by name), selection kept, no reset.
// Sorted in the resort's own turn, a million rows held the window for seconds.
TEST_F(PaneFolderSizeTest, AResortOfABigFolderFindsItsOrderAwayAndSwapsItIn)
{
    for (int i = 0; i < 2100; ++i) {
        char name[32];
        // Sizes repeat to force ties: 7919 leaves 19 when divided by 50, so files 0, 1, 2 and 3
        // get 0, 19, 38 and 7 bytes. The 2100 files share 50 sizes, 42 files to each.
        std::snprintf(name, sizeof name, "shown/f%04d", i);
        tree.file(name, std::string(std::size_t((i * 7919) % 50), 'x'));
    }
    open("size", false);
    // 2100 numbered files, five folders and file.txt.
    ASSERT_EQ(p->model().rowCount(), 2106);
    QSignalSpy moved(&p->model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy resets(&p->model(), &QAbstractItemModel::modelReset);
    const URL d3 = URL::fileURL(tree.path("shown/d3"), true);
    p->select({d3}, false);
    int movedInResort = 0;   // the most any one resort moved in its own turn
    // The original function is copied out before it is replaced; the wrapper would otherwise call
    // itself. It compares the number of reorderings before and after the call, so a swap made
    // inside the resort's own turn shows up as more than 0.
    const std::function<void()> resort = p->sorting().resorting().resort;
    p->sorting().resorting().resort = [&] {
        const qsizetype before = moved.count();
        resort();
        movedInResort = std::max(movedInResort, int(moved.count() - before));
    };

    sizes.open();
    const QStringList folders {"d2", "d5", "d3", "d4", "d1"};
    ASSERT_TRUE(waitUntil([&] { return names(*p).mid(0, 5) == folders; }));
    EXPECT_EQ(movedInResort, 0) << "the order is swapped in after the resort's turn";
    // The sizes may be spread over more than one resort, so the count has only a lower bound here.
    EXPECT_GE(moved.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    const FileNodes& rows = p->model().rows();
    // Rows 0 to 4 are the folders and row 5 is the first file, so the comparison of neighbouring
    // files begins at row 6.
    for (std::size_t i = 6; i < rows.size(); ++i) {
        const FileEntry& a = rows[i - 1]->entry;
        const FileEntry& b = rows[i]->entry;
        ASSERT_TRUE(a.size() > b.size() || (a.size() == b.size() && a.name() < b.name())) << a.name() << " " << b.name();
    }
    EXPECT_EQ(p->selectedURLs(), std::vector<URL> {d3});
}

TEST_F(PaneFolderSizeTest, SortedByNameArrivingSizesMoveNothing)
{
    open("name", true);
    QSignalSpy moved(&p->model(), &QAbstractItemModel::layoutChanged);
    sizes.open();
    // Waits until nothing is pending as well, so that no late size can schedule a resort after the
    // checks.
    ASSERT_TRUE(waitUntil([&] { return sizeText("d5") == "400 bytes" && !p->itemFacts().sizer().hasPending(); }));
    EXPECT_FALSE(p->sorting().resorting().isScheduled());
    EXPECT_EQ(moved.count(), 0);
}

// A folder whose contents grew below it reads the same, so the listing redraws nothing; Reload
// still has the shown folders measured again.
TEST_F(PaneFolderSizeTest, ReloadMeasuresTheShownFoldersAgain)
{
    open("name", true);
    sizes.open();
    const URL d2 = URL::fileURL(tree.path("shown/d2"), true);
    ASSERT_TRUE(waitUntil([&] { return FolderSizer::cached(d2) && !p->itemFacts().sizer().hasPending(); }));
    ASSERT_EQ(FolderSizer::cached(d2)->bytes, 500);
    // Only the reader's answer changes, nothing on disk, so a new size can come only from
    // measuring again.
    sizes.set(tree.path("shown/d2"), 900);

    p->performCommand(CommandItem("reloadFolder:"));
    // Reload has to drop the cached size before it returns: if the old one were still there, this
    // wait would end at once and the next check would find 500.
    ASSERT_TRUE(waitUntil([&] { return FolderSizer::cached(d2).has_value(); })) << "nothing asked for the size";
    EXPECT_EQ(FolderSizer::cached(d2)->bytes, 900);
    EXPECT_EQ(sizeText("d2"), "900 bytes");
}

TEST_F(PaneFolderSizeTest, LinksAndFilesHaveNoFolderSize)
{
    // The link points to the folder that holds it, so a measurement that followed it would come
    // back to where it started.
    tree.symlink("shown/link", tree.path("shown"));
    open("name", true);
    sizes.open();
    EXPECT_FALSE(p->itemFacts().folderSize(URL::fileURL(tree.path("shown/file.txt")), true));
    ASSERT_TRUE(waitUntil([&] { return p->listing().node(URL::fileURL(tree.path("shown/link"))) != nullptr; }));
    EXPECT_FALSE(p->itemFacts().folderSize(URL::fileURL(tree.path("shown/link")), true));
    EXPECT_FALSE(p->itemFacts().sizer().isPending(URL::fileURL(tree.path("shown/link"))));
    // A dash and not the "…" of a pending folder: no size will follow.
    EXPECT_EQ(sizeText("link"), "—");
}

TEST_F(PaneFolderSizeTest, TheWhereHeaderSortsNothingAndResyncingTheHeaderSortsOnce)
{
    open("name", true);
    sizes.open();
    QSignalSpy moved(&p->model(), &QAbstractItemModel::layoutChanged);
    QHeaderView* header = p->outline()->header();
    header->setSectionHidden(ListColumns::indexOf(QStringLiteral("location")), false);
    // Setting the indicator from code sends the same signal as a click on the header. The pane
    // refuses this column and puts the indicator back on the name.
    header->setSortIndicator(ListColumns::indexOf(QStringLiteral("location")), Qt::AscendingOrder);
    EXPECT_EQ(header->sortIndicatorSection(), ListColumns::indexOf(QStringLiteral("name")));
    EXPECT_EQ(prefs.sortColumn(), "name");
    EXPECT_EQ(moved.count(), 0);

    p->sorting().applySort(SortKey::size, false, true);
    EXPECT_EQ(moved.count(), 1);
    // The header follows the order without sorting again.
    p->sorting().syncSortDescriptor();
    // The indicator already stands here, so no second reordering may follow.
    header->setSortIndicator(ListColumns::indexOf(QStringLiteral("size")), Qt::DescendingOrder);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(header->sortIndicatorSection(), ListColumns::indexOf(QStringLiteral("size")));
}

// Folders the index holds show their totals from it at once, and sorting by size uses them:
// the pane's own walker is never asked for them.
TEST_F(PaneViewTest, IndexedFolderSizesComeFromTheIndexAndNoFolderIsWalked)
{
    tree.file("shown/big/sparse.bin");
    {
        const int fd = ::open(tree.path("shown/big/sparse.bin").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Makes the file 2,000,000,000 bytes long without writing data. The expected "2 GB"
        // therefore comes from the file's length and not from the space it takes on disk.
        ASSERT_EQ(::ftruncate(fd, 2'000'000'000), 0);
        ::close(fd);
    }
    tree.file("shown/small/a.txt", std::string(3000, 'a'));
    tree.file("shown/file.txt", "x");

    FileIndex::Setup setup;
    setup.notifications = &NotificationCenter::shared();
    // The index gets the path with links resolved, while the pane below loads the folder by its
    // plain path.
    setup.roots = {RealPath::of(tree.path("shown"))};
    FileIndex index(std::move(setup));
    index.start();
    // The index must be ready before the pane loads, since the test is about totals that are there
    // from the start.
    ASSERT_TRUE(waitUntil([&] { return index.isReady() && index.phase().kind == IndexWorker::Phase::Kind::ready; }, 20s));

    prefs.setSortColumn(QStringLiteral("size"));
    prefs.setSortAscending(false);
    BrowserServices::Parts parts;
    // A plain pointer: the index is declared before the pane and so outlives it.
    parts.index = &index;
    BrowserViewController pane(services.make(DirectoryReader(CopyProviders()), parts), nullptr, kNoApplications);
    pane.view()->resize(900, 400);
    // The view has to be shown, because drawing the size cells is what asks for the sizes.
    pane.view()->show();
    // Shared with the reader, which runs on the sizer's threads and may outlive this test; hence
    // the shared pointer and the atomic count.
    auto walks = std::make_shared<std::atomic<int>>(0);
    pane.itemFacts().useFolderSizer(std::make_unique<FolderSizer>(
        [walks](const std::string&, const FolderSizer::IsCancelled&) -> std::optional<FolderSize> {
            ++*walks;
            return std::nullopt;
        }));
    pane.reads().load(URL::fileURL(tree.path("shown"), true));
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && !pane.loading().hasPartialListing; }));

    const int sizeColumn = ListColumns::indexOf(QStringLiteral("size"));
    const auto sizeText = [&](const char* name) {
        const auto node = pane.listing().node(URL::fileURL(tree.path(std::string("shown/") + name), true));
        return node ? pane.model().indexOf(node.get(), sizeColumn).data().toString() : QString();
    };
    // Units are decimal: 3000 bytes read as 3 KB.
    EXPECT_TRUE(waitUntil([&] { return sizeText("big") == "2 GB" && sizeText("small") == "3 KB"; }))
        << sizeText("big").toStdString() << " / " << sizeText("small").toStdString();
    EXPECT_EQ(names(pane), (QStringList {"big", "small", "file.txt"}));
    // A walk may still be on its way after the sizes show, so the background work is let finish
    // before the count is read.
    ASSERT_TRUE(backgroundSettled());
    EXPECT_EQ(walks->load(), 0);
}

} // namespace
} // namespace vf::test
