/*
 * Sends synthetic Qt drag events to a file pane and checks both the answer each event gets and
 * what the resulting transfer leaves on disk. The fixture opens a real folder, gathers the jobs
 * that drops start through onDropTransfer, and aims its events at the outline's viewport. A
 * typical test builds a tree, opens it, hovers or drops a uri-list on a row, then waits for the
 * jobs before looking at the files. Tests that expect a refusal let the background work settle
 * first, then expect the job list to be empty.
 */
#include "PaneViewFixtures.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/PaneDrops.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneResultsView.h"
#include "TestSupport/BackgroundSettled.h"

#include "BrowserView/FileOutlineView.h"
#include "Queue/TransferJob.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LoopDisks.h"
#include "TestSupport/SyntheticDrag.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "Views/SpringLoader.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>

#include <filesystem>

namespace vf::test {
namespace {

namespace fs = std::filesystem;
// Offering both actions leaves the choice to the pane, so the action in an answer shows what the
// pane decided. The list's own drag is expected to offer exactly this mask too.
constexpr Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;

// A drag as another program (or another view) offers it: the files' text/uri-list.
std::unique_ptr<QMimeData> uriList(const std::vector<std::string>& paths)
{
    std::vector<URL> urls;
    for (const std::string& path : paths)
        urls.push_back(URL::fileURL(path));
    // Each URL is percent-encoded and ended with CRLF, as text/uri-list wants, so a space in a
    // name travels as %20.
    QByteArray list;
    for (const URL& url : urls)
        list += url.toQUrl().toEncoded() + "\r\n";
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"), list);
    return data;
}

// The defaults describe a refusal: hover returns them unchanged when the enter event is not
// accepted.
struct Answer {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

class PaneDropTest : public PaneViewTest {
protected:
    // Null until open() has run, which is why TearDown checks it.
    std::unique_ptr<BrowserViewController> p;
    // Jobs in the order they were reported. Sharing ownership keeps a job's state and failure
    // count readable after it has ended.
    std::vector<std::shared_ptr<TransferJob>> jobs;

    // Some tests end while a drag is still over the pane, so the drag is made to leave while the
    // viewport still exists.
    void TearDown() override
    {
        if (p)
            leaveDrag(p->outline()->viewport());
    }

    // The callback is set before anything can be dropped, so no job goes unrecorded. A failed
    // ASSERT in here returns from open() only, not from the test that called it.
    void open(const std::string& folder)
    {
        p = pane(DirectoryReader(CopyProviders()));
        p->drops().onDropTransfer = [this](const std::shared_ptr<TransferJob>& job) { jobs.push_back(job); };
        p->reads().load(URL::fileURL(folder, true));
        // Both conditions matter: rowCentre can find only rows that are listed, and a partial
        // listing may still lack some.
        ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    }

    // Gives the point in viewport coordinates, as the events need it. Only top-level rows are
    // searched; a row inside an expanded folder has to be located through its parent index. A
    // missing name fails the test and yields the point (0, 0).
    QPoint rowCentre(const std::string& name)
    {
        for (int row = 0; row < p->model().rowCount(); ++row) {
            const QModelIndex index = p->model().index(row, 0);
            if (p->model().node(index)->entry.name() == name)
                return p->outline()->visualRect(index).center();
        }
        ADD_FAILURE() << "no row " << name;
        return {};
    }

    // Five pixels above the viewport's bottom edge, which is empty space as long as the few rows
    // of a test do not reach that far.
    QPoint belowTheRows() { return QPoint(20, p->outline()->viewport()->height() - 5); }

    // Follows Qt's own order: a widget that ignores the enter event gets no move events, so the
    // answer is then a refusal. Otherwise the move event's answer counts. The events keep only a
    // pointer to the data, so it must outlive the call; a temporary such as *uriList({b}) lasts
    // until the end of the full expression.
    Answer hover(QPoint at, const QMimeData& data, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 Qt::DropActions actions = copyOrMove)
    {
        QWidget* viewport = p->outline()->viewport();
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted())
            return {};
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &move);
        return {move.isAccepted(), move.dropAction()};
    }

    // A drop follows an enter and a move, so hover runs first. Its answer is ignored and the drop
    // event is sent even after a refusal, which makes the refusal tests exercise the drop handling
    // itself as well.
    Answer drop(QPoint at, const QMimeData& data, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                Qt::DropActions actions = copyOrMove)
    {
        hover(at, data, modifiers, actions);
        QDropEvent dropped(QPointF(at), actions, &data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(p->outline()->viewport(), &dropped);
        return {dropped.isAccepted(), dropped.dropAction()};
    }

    // The jobs drops started, each run to its end.
    bool jobsEnded(std::size_t count)
    {
        return waitUntil([&] {
            // Without the count, an empty list would pass the loop below at once, before a drop's
            // job had been reported.
            if (jobs.size() < count)
                return false;
            for (const auto& job : jobs) {
                // Any inactive state counts as ended, failure included, so callers check the
                // outcome themselves. Earlier jobs are checked again too: jobsEnded(2) needs both
                // to be done.
                if (isActive(job->state()))
                    return false;
            }
            return true;
        });
    }
};

TEST_F(PaneDropTest, ADropOnAFolderRowMovesWithinOneDiskAndTellsTheSourceItWasCopied)
{
    const std::string a = tree.file("shown/a.txt", "a");
    tree.folder("shown/Dest");
    open(tree.path("shown"));
    const auto data = uriList({a});

    // Source and destination lie in the same tree and no modifier is held, so the pane picks the
    // move by itself.
    const Answer over = hover(rowCentre("Dest"), *data);
    EXPECT_TRUE(over.accepted);
    EXPECT_EQ(over.action, Qt::MoveAction);
    EXPECT_EQ(p->outline()->dropTarget().data().toString(), "Dest");

    const Answer answered = drop(rowCentre("Dest"), *data);
    EXPECT_TRUE(answered.accepted);
    // Another program hears "copied": only this program's own job removes the original, once
    // its copy is in place.
    EXPECT_EQ(answered.action, Qt::CopyAction);
    // Must be an ASSERT: jobs.front() below would be undefined on an empty list.
    ASSERT_TRUE(jobsEnded(1));
    EXPECT_EQ(jobs.front()->state(), TransferState::finished);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(contentsOf(tree.path("shown/Dest/a.txt")), "a");
}

TEST_F(PaneDropTest, CtrlCopiesShiftMovesAndBetweenRowsMeansTheFolderShown)
{
    const std::string elsewhere = tree.folder("elsewhere");
    const std::string b = tree.file("elsewhere/b.txt", "b");
    const std::string c = tree.file("elsewhere/c.txt", "c");
    tree.folder("shown/Dest");
    open(tree.path("shown"));

    // Without a modifier this drop within one tree would be a move, so the copy is the work of
    // Ctrl.
    EXPECT_EQ(hover(rowCentre("Dest"), *uriList({b}), Qt::ControlModifier).action, Qt::CopyAction);
    drop(rowCentre("Dest"), *uriList({b}), Qt::ControlModifier);
    ASSERT_TRUE(jobsEnded(1));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_EQ(contentsOf(tree.path("shown/Dest/b.txt")), "b");

    // Below the rows: the drop goes into the folder shown, highlighted as a whole.
    EXPECT_EQ(hover(belowTheRows(), *uriList({c}), Qt::ShiftModifier).action, Qt::MoveAction);
    // A drop target that is present but has an invalid index stands for the whole folder shown, as
    // opposed to a single row.
    EXPECT_TRUE(p->outline()->hasDropTarget());
    EXPECT_FALSE(p->outline()->dropTarget().isValid());
    drop(belowTheRows(), *uriList({c}), Qt::ShiftModifier);
    ASSERT_TRUE(jobsEnded(2));
    EXPECT_FALSE(fs::exists(c));
    EXPECT_EQ(contentsOf(tree.path("shown/c.txt")), "c");
}

TEST_F(PaneDropTest, AFolderDroppedOntoItselfIsRefusedAndDoesNotSpringOpen)
{
    tree.folder("shown/Dest/inner");
    const std::string dest = tree.path("shown/Dest");
    open(tree.path("shown"));
    const auto data = uriList({dest});
    // The first updates answer from the spelled paths; later ones from the real paths.
    for (int update = 0; update < 3; ++update) {
        const Answer answer = hover(rowCentre("Dest"), *data);
        EXPECT_FALSE(answer.accepted);
        EXPECT_FALSE(p->drops().springLoader().isTiming());
        // The real paths are found away from the main thread.
        ASSERT_TRUE(backgroundSettled());
    }
    EXPECT_FALSE(p->outline()->hasDropTarget());
    const Answer dropped = drop(rowCentre("Dest"), *data);
    EXPECT_FALSE(dropped.accepted);
    // A job started late would be missed if the list were checked right after the refusal.
    ASSERT_TRUE(backgroundSettled());
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(fs::exists(tree.path("shown/Dest/inner")));
}

TEST_F(PaneDropTest, AFileRowInsideAnExpandedFolderTakesTheDropIntoThatFolder)
{
    const std::string b = tree.file("elsewhere/b.txt", "b");
    tree.file("shown/Dest/inner.txt");
    open(tree.path("shown"));
    // Dest is the only entry of the folder shown, so it is row 0.
    const QModelIndex dest = p->model().index(0, 0);
    p->outline()->expand(dest);
    // The children arrive after expand() returns, and the inner row has no position until then.
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount(dest) == 1; }));
    const QPoint inner = p->outline()->visualRect(p->model().index(0, 0, dest)).center();
    EXPECT_EQ(hover(inner, *uriList({b})).action, Qt::MoveAction);
    // The pointer is over inner.txt, yet the row marked as target is its parent folder.
    EXPECT_EQ(p->outline()->dropTarget(), dest);
    EXPECT_TRUE(drop(inner, *uriList({b})).accepted);
    ASSERT_TRUE(jobsEnded(1));
    EXPECT_EQ(contentsOf(tree.path("shown/Dest/b.txt")), "b");
}

TEST_F(PaneDropTest, WhileResultsShowOnlyFolderRowsTakeDrops)
{
    const std::string b = tree.file("elsewhere/b.txt", "b");
    tree.folder("shown/Dest");
    tree.file("shown/file.txt");
    open(tree.path("shown"));
    // The results are entered over the loaded listing, so rowCentre still finds both rows. Space
    // below the rows, which otherwise means the folder shown, now takes nothing.
    p->results().enter();
    const auto data = uriList({b});
    EXPECT_EQ(hover(rowCentre("Dest"), *data).action, Qt::MoveAction);
    EXPECT_FALSE(hover(rowCentre("file.txt"), *data).accepted);
    EXPECT_FALSE(hover(belowTheRows(), *data).accepted);
    EXPECT_FALSE(drop(belowTheRows(), *data).accepted);
    ASSERT_TRUE(backgroundSettled());
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(fs::exists(b));
}

TEST_F(PaneDropTest, DataWithoutAFileUrlIsNoDrop)
{
    tree.folder("shown/Dest");
    open(tree.path("shown"));
    // Three near misses: a real path but as plain text, a URL that is not a file, and a file URL
    // that names another host.
    QMimeData text;
    text.setText(QString::fromStdString(tree.path("shown")));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/file.txt"))});
    QMimeData remote;
    remote.setData(QStringLiteral("text/uri-list"), "file://elsewhere.example/etc/hostname\r\n");
    for (const QMimeData* data : {&text, &web, &remote}) {
        EXPECT_FALSE(hover(rowCentre("Dest"), *data).accepted);
        EXPECT_FALSE(drop(rowCentre("Dest"), *data).accepted);
    }
    ASSERT_TRUE(backgroundSettled());
    EXPECT_TRUE(jobs.empty());
}

TEST_F(PaneDropTest, AFileThatIsGoneFailsInTheTransferJobAndNothingElseIsTaken)
{
    const std::string gone = tree.file("elsewhere/gone.txt", "x");
    tree.file("elsewhere/gone 2.txt", "other");
    tree.folder("shown/Dest");
    open(tree.path("shown"));
    const auto data = uriList({gone});
    EXPECT_TRUE(hover(rowCentre("Dest"), *data).accepted);
    // Removed between hover and drop, so the pane has already accepted the drag and the loss comes
    // to light in the job.
    fs::remove(gone);
    EXPECT_TRUE(drop(rowCentre("Dest"), *data).accepted);
    ASSERT_TRUE(jobsEnded(1));
    EXPECT_EQ(jobs.front()->state(), TransferState::failed);
    EXPECT_EQ(jobs.front()->failureCount(), 1);
    EXPECT_TRUE(fs::is_empty(tree.path("shown/Dest")));
    EXPECT_TRUE(fs::exists(tree.path("elsewhere/gone 2.txt")));
}

TEST_F(PaneDropTest, TheListsOwnDragOffersTheFilesAndDeletesNothingWhenTheTargetSaysMove)
{
    const std::string a = tree.file("shown/a.txt", "a");
    open(tree.path("shown"));
    p->select({URL::fileURL(a)}, false);
    std::unique_ptr<QMimeData> offered;
    // Replaces the real drag loop, which would wait for a pointer. The drag owns its data, so the
    // formats are copied out to be examined after beginDrag returns.
    p->outline()->execDrag = [&](QDrag& drag, Qt::DropActions mask) {
        EXPECT_EQ(mask, copyOrMove);
        offered.reset(new QMimeData);
        for (const QString& format : drag.mimeData()->formats())
            offered->setData(format, drag.mimeData()->data(format));
        // The receiving program answers "moved".
        return Qt::MoveAction;
    };
    p->outline()->beginDrag();
    // Also proves that beginDrag reached execDrag at all.
    ASSERT_TRUE(offered);
    EXPECT_EQ(FileDrop::urls(offered.get()), std::vector<URL> {URL::fileURL(a)});
    EXPECT_EQ(offered->urls().size(), 1);
    ASSERT_TRUE(backgroundSettled());
    // The target's "moved" must not make the list delete the original.
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(jobs.empty());
}

TEST_F(PaneDropTest, HoveringAFolderRowSpringsItOpenInTheWindow)
{
    const std::string b = tree.file("elsewhere/b.txt", "b");
    tree.folder("shown/Dest");
    open(tree.path("shown"));
    UserDefaults springing(QString::fromStdString(tree.path("springing")));
    // With no delay the folder springs open as soon as the timing runs out, and the settings come
    // from the test's own tree.
    springing.setDouble(QStringLiteral("com.apple.springing.delay"), 0);
    p->drops().springLoader().settings = &springing;
    // Synthetic events do not move the real pointer, so the loader is given a position over the
    // row, in screen coordinates.
    p->drops().springLoader().cursor = [&] { return p->outline()->viewport()->mapToGlobal(rowCentre("Dest")); };
    const auto data = uriList({b});
    // The folder's fact is read on the first update; a later one starts the timing.
    ASSERT_TRUE(waitUntil([&] {
        hover(rowCentre("Dest"), *data);
        // With a zero delay the timer may already have fired between two polls, so a folder that
        // has sprung open counts as well.
        return p->drops().springLoader().isTiming() || !window.springLoaded.empty();
    }));
    ASSERT_TRUE(waitUntil([&] { return !window.springLoaded.empty(); }));
    EXPECT_EQ(window.springLoaded.front().first.lexicallyStandardized().path(), tree.path("shown/Dest"));
    // The sequence ties the opened folder to this very drag.
    EXPECT_EQ(window.springLoaded.front().second, DragFacts::sequenceOf(data.get()));
}

// Across disks: the shown folder is on a tmpfs of the test's own, the dropped file elsewhere.
TEST_F(PaneDropTest, ADropFromAnotherDiskCopiesAndShiftMoves)
{
    // The test below is named here as text, so renaming it means changing both places. Its
    // DISABLED_ prefix keeps it out of an ordinary run, where it would have no disk of its own.
    VF_RUN_ON_OWN_DISK("PaneDropTest.DISABLED_ADropFromAnotherDiskCopiesAndShiftMovesHere", DiskKind::tmpfs);
}

TEST_F(PaneDropTest, DISABLED_ADropFromAnotherDiskCopiesAndShiftMovesHere)
{
    TempTree disks;
    VF_TAKE_OWN_DISK(disk, disks.root());
    const std::string kept = tree.file("elsewhere/kept.txt", "kept");
    const std::string moved = tree.file("elsewhere/moved.txt", "moved");
    fs::create_directories(disk->path("shown/Dest"));
    open(disk->path("shown"));

    // The first updates of a drag answer from the spelled paths (one disk); the drop itself
    // waits for the real disks and copies.
    EXPECT_TRUE(drop(rowCentre("Dest"), *uriList({kept})).accepted);
    ASSERT_TRUE(jobsEnded(1));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(contentsOf(disk->path("shown/Dest/kept.txt")), "kept");
    const auto again = uriList({kept});
    // The hover's answer turns from move to copy only once the real disks are known, hence the
    // polling with one and the same data.
    EXPECT_TRUE(waitUntil([&] { return hover(rowCentre("Dest"), *again).action == Qt::CopyAction; }));

    EXPECT_EQ(hover(rowCentre("Dest"), *uriList({moved}), Qt::ShiftModifier).action, Qt::MoveAction);
    const Answer answered = drop(rowCentre("Dest"), *uriList({moved}), Qt::ShiftModifier);
    // As within one disk, the source hears "copied" although the hover showed a move; the job
    // removes the original.
    EXPECT_EQ(answered.action, Qt::CopyAction);
    ASSERT_TRUE(jobsEnded(2));
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_EQ(contentsOf(disk->path("shown/Dest/moved.txt")), "moved");
}

} // namespace
} // namespace vf::test
