/*
 * Tests what the shelf's well accepts, shows, drags out and hands on to transfers. Drags are
 * synthetic: events are sent straight to the well, and its dragExec hook replaces the real,
 * blocking drag, so a test can inspect the drag while it is under way. The activeWindow hook
 * likewise supplies the window that copyHere() and moveHere() work on. Adding items starts a
 * background check, which must end before a test relies on images or on which items remain.
 */
#include "ShelfFixture.h"

#include "Queue/TransferJob.h"
#include "Remote/RemoteCopyStore.h"
#include "ShelfView/ShelfPanel.h"
#include "Transfers/TransferConflict.h"
#include "Views/FileDrop.h"
#include "WindowSheets/ElidedLabel.h"

#include "TestSupport/PrivateTrash.h"
#include "TestSupport/SyntheticDrag.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <filesystem>

namespace vf::test {
namespace {

using ShelfWellTest = ShelfFixture;

// The text the well shows: a name, or the sentence in its place.
QString labelOf(const ShelfWell& well)
{
    const auto* label = well.findChild<const ElidedLabel*>(QStringLiteral("shelfLabel"));
    const auto* sentence = well.findChild<const QLabel*>(QStringLiteral("shelfSentence"));
    // isVisibleTo() asks whether the widget would show if the well did, so this also works for a
    // well that is not on screen. The sentence wins over the name, and an empty string means that
    // neither is shown.
    if (sentence && sentence->isVisibleTo(&well))
        return sentence->text();
    return label && label->isVisibleTo(&well) ? label->text() : QString();
}

bool buttonsShown(const ShelfWell& well)
{
    const auto buttons = well.findChildren<QToolButton*>();
    // all_of is true for an empty list, so a well without buttons has to be ruled out first.
    return !buttons.isEmpty() && std::ranges::all_of(buttons, [](QToolButton* b) { return b->isVisibleTo(b->window()); });
}

// Whether a drag that enters the well is offered, and whether its drop is taken.
struct Offer {
    bool entered;
    bool dropped;
};
Offer offer(ShelfWell& well, const QMimeData& data)
{
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&well, &enter);
    // Read between the two events, while the drag is still over the well, since the highlight must
    // match whether the entry was accepted.
    const bool highlighted = well.isHighlighted();
    // Sent even if the entry was refused, so the drop handler's own refusal is tested as well.
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&well, &drop);
    leaveDrag(&well);
    EXPECT_EQ(highlighted, enter.isAccepted());
    return {enter.isAccepted(), drop.isAccepted()};
}

void drag(ShelfWell& well)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 30), QPointF(30, 30), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&well, &press);
    // Ends 4 px beyond the distance at which Qt counts a movement as a drag. With a distance of 10
    // the pointer goes from x 30 to 44.
    const QPointF to(30 + QApplication::startDragDistance() + 4, 30);
    QMouseEvent move(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&well, &move);
}

TEST_F(ShelfWellTest, APathIsKeptOnceInTheOrderItFirstCame)
{
    const std::vector<URL> abc = files({"a", "b", "c"});
    // The same path is repeated both inside one call and across two, and in the second case in
    // reverse order, so a well that let a repeat change an item's place would fail.
    const struct {
        const char* name;
        std::vector<std::vector<URL>> calls;
    } cases[] = {
        {"one call", {{abc[0], abc[1], abc[0], abc[2]}}},
        {"two calls", {{abc[0], abc[1]}, {abc[1], abc[0], abc[2]}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        well.clear();
        for (const auto& urls : c.calls)
            well.add(urls);
        EXPECT_EQ(names(), (std::vector<std::string> {"a", "b", "c"}));
    }
}

TEST_F(ShelfWellTest, TheLabelTellsWhatIsOnTheShelf)
{
    well.resize(220, 170);
    EXPECT_EQ(labelOf(well), "Drop files here");
    EXPECT_FALSE(buttonsShown(well));
    well.add({file("only.txt")});
    EXPECT_EQ(labelOf(well), "only.txt");
    EXPECT_TRUE(buttonsShown(well));
    well.add({file("second.txt")});
    EXPECT_EQ(labelOf(well), "2 items · drag out to drop them all");
    well.clear();
    EXPECT_EQ(labelOf(well), "Drop files here");
    EXPECT_FALSE(buttonsShown(well));
}

// In the shelf's own panel the count's sentence is read whole, on two lines if need be; a name
// is still cut in its middle.
TEST_F(ShelfWellTest, TheCountIsReadWholeInTheShelfsPanel)
{
    UserDefaults defaults(suite + "-frames");
    ShelfPanel panel(icons, CopyProviders(), defaults, QStringLiteral("offscreen"));
    panel.show();
    ShelfWell& shown = panel.well();
    shown.add({file("first.txt"), file("second.txt")});
    ASSERT_TRUE(waitUntil([&] { return !shown.isChecking(); }));
    QApplication::processEvents();
    const auto* sentence = shown.findChild<const QLabel*>(QStringLiteral("shelfSentence"));
    ASSERT_NE(sentence, nullptr);
    ASSERT_TRUE(sentence->isVisible());
    const QFontMetrics metrics(sentence->font());
    // Makes sure that the sentence really has to wrap at this width; otherwise the height check
    // below would prove nothing.
    ASSERT_GT(metrics.horizontalAdvance(sentence->text()), sentence->width()) << "too long for one line here";
    // The sentence is measured at its real width with far more height than it can use, which gives
    // the height that the wrapped text needs.
    const QRect needed = metrics.boundingRect(QRect(0, 0, sentence->contentsRect().width(), 10'000),
                                              int(Qt::TextWordWrap | Qt::AlignCenter), sentence->text());
    EXPECT_LE(needed.height(), sentence->contentsRect().height()) << sentence->text().toStdString();

    shown.clear();
    // A name of 64 characters, meant to be too long for the label. The ending must survive the
    // cut, so the ellipsis can't stand at the end.
    shown.add({file(std::string(60, 'n') + ".txt")});
    ASSERT_TRUE(waitUntil([&] { return !shown.isChecking(); }));
    QApplication::processEvents();
    const auto* label = shown.findChild<const ElidedLabel*>(QStringLiteral("shelfLabel"));
    ASSERT_TRUE(label && label->isVisible());
    EXPECT_TRUE(label->shownText().contains(u'…'));
    EXPECT_TRUE(label->shownText().endsWith(QStringLiteral(".txt")));
}

TEST_F(ShelfWellTest, FilesAreTakenWhileTextAndTheShelfsOwnDragAreRefused)
{
    QMimeData text;
    // The text is the path of an existing file, so it is refused for being plain text and not
    // because nothing is there.
    text.setText(QString::fromStdString(tree.file("t", "t")));
    const Offer plain = offer(well, text);
    EXPECT_FALSE(plain.entered);
    EXPECT_FALSE(plain.dropped);
    EXPECT_TRUE(well.items().empty());

    std::unique_ptr<QMimeData> data(fileData({file("a"), file("b")}));
    const Offer files = offer(well, *data);
    EXPECT_TRUE(files.entered);
    EXPECT_TRUE(files.dropped);
    EXPECT_EQ(names(), (std::vector<std::string> {"a", "b"}));

    std::optional<Offer> back;
    // Runs while the well's own drag is in progress and offers that drag's data back to the same
    // well. The data holds file URLs like those accepted above, so the refusal must come from
    // recognizing the drag as its own.
    well.dragExec = [&](QDrag& own, Qt::DropActions) {
        back = offer(well, *own.mimeData());
        return Qt::IgnoreAction;
    };
    drag(well);
    // Stays empty if no drag ever started, in which case the refusals below would not have been
    // tested.
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->entered);
    EXPECT_FALSE(back->dropped);
    EXPECT_EQ(names(), (std::vector<std::string> {"a", "b"}));
}

// One drag carries every item in shelf order; its picture fans the first five images 4 px apart
// and lays the sixth and seventh on the fifth, so it grows no further past five.
TEST_F(ShelfWellTest, SevenItemsGoOutInOneDragWithFiveFannedImagesAndEveryURL)
{
    const struct {
        std::size_t count;
        // The side grows by 4 px for each image after the first, up to the fifth: 1 item adds 0, 3
        // items add 2 × 4 = 8, and 7 items add 4 × 4 = 16, not 24.
        int side;
    } cases[] = {{1, ShelfWell::iconSide}, {3, ShelfWell::iconSide + 8}, {7, ShelfWell::iconSide + 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        well.clear();
        std::vector<URL> items;
        // The count is part of the name, so each round works on new files.
        for (std::size_t i = 0; i < c.count; ++i)
            items.push_back(file(std::to_string(c.count) + "-" + std::to_string(i)));
        well.add(items);
        // Waits for the check to end before dragging, so the drag's picture is built from settled
        // items.
        ASSERT_TRUE(checked());
        int drags = 0;
        QSize pixmap;
        QList<QUrl> carried;
        Qt::DropActions allowed;
        well.dragExec = [&](QDrag& out, Qt::DropActions mask) {
            ++drags;
            pixmap = out.pixmap().deviceIndependentSize().toSize();
            carried = out.mimeData()->urls();
            allowed = mask;
            return Qt::CopyAction;
        };
        drag(well);
        EXPECT_EQ(drags, 1);
        EXPECT_EQ(pixmap, QSize(c.side, c.side));
        ASSERT_EQ(carried.size(), qsizetype(c.count));
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(carried[qsizetype(i)], items[i].toQUrl()) << i;
        EXPECT_EQ(allowed, Qt::CopyAction | Qt::MoveAction);
        // The drag itself removes nothing.
        EXPECT_EQ(well.items().size(), c.count);
    }
    EXPECT_EQ(ShelfWell::fanOffset(6), ShelfWell::fanOffset(4));
    EXPECT_EQ(ShelfWell::fanOffset(4), QPoint(16, 16));
}

TEST_F(ShelfWellTest, MovingIntoTheFolderDropsOnlyWhatWasMoved)
{
    // A file of the same name already lies in the target, so moving b meets a conflict, which the
    // resolver below answers with skip. Files a and c move and leave the shelf, while b stays on
    // it and in its old folder.
    tree.file("to/b", "old");
    const std::vector<URL> abc = files({"a", "b", "c"});
    well.add(abc);
    ASSERT_TRUE(checked());
    ShelfWindow window;
    window.showsFolder = true;
    window.targetDirectory = URL::fileURL(tree.path("to"), true);
    window.queue = &queue;
    window.conflicts = ConflictResolver {[](TransferConflict) -> QCoro::Task<ConflictResolution> {
        co_return ConflictResolution {ConflictDecision::skip};
    }};
    well.activeWindow = [&] { return window; };
    well.moveHere();
    ASSERT_EQ(queue.jobs().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !isActive(queue.jobs().front()->state()); }));
    // A separate wait, because the shelf may drop the moved items a little after the job itself
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return well.items().size() == 1; }));
    EXPECT_EQ(names(), (std::vector<std::string> {"b"}));
    EXPECT_TRUE(std::filesystem::exists(tree.path("to/a")));
    EXPECT_TRUE(std::filesystem::exists(tree.path("b")));
}

TEST_F(ShelfWellTest, ResultsTheTrashAndServerFoldersStartNoJob)
{
    PrivateTrash trash(tree);
    tree.folder("home/.local/share/Trash/files");
    const RemoteCopyStore servers(URL::fileURL(tree.folder("servers"), true), {});
    const std::string serverFolder = tree.folder("servers/id/docs");
    well.add(files({"a", "b"}));
    ASSERT_TRUE(checked());
    std::vector<std::pair<std::size_t, bool>> uploads;
    const struct {
        const char* name;
        bool showsFolder;
        std::string target;
        bool uploads;
    } cases[] = {
        {"search results", false, tree.folder("shown"), false},
        {"the Trash", true, trash.trashRoot() + "/files", false},
        {"a server's folder", true, serverFolder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uploads.clear();
        ShelfWindow window;
        window.showsFolder = c.showsFolder;
        window.targetDirectory = URL::fileURL(c.target, true);
        window.queue = &queue;
        window.serverCopies = &servers;
        window.serverCopy = [&](const std::vector<URL>& items, const URL&, bool move) {
            uploads.emplace_back(items.size(), move);
        };
        well.activeWindow = [&] { return window; };
        well.copyHere();
        well.moveHere();
        EXPECT_TRUE(queue.jobs().empty());
        // Expected for one copyHere() and one moveHere(). Both carry false, so a move to a
        // server's folder is handed over as a copy of the two items, which stay on the shelf.
        const std::vector<std::pair<std::size_t, bool>> both {{2u, false}, {2u, false}};
        EXPECT_EQ(uploads, c.uploads ? both : decltype(uploads) {});
        EXPECT_EQ(well.items().size(), 2u);
    }
}

TEST_F(ShelfWellTest, ADanglingLinkLeavesAtTheNextCheck)
{
    const URL kept = file("kept");
    const std::string target = tree.file("target", "t");
    const URL link = URL::fileURL(tree.symlink("link", target));
    // While its target exists the link is an item like any other and passes the first check.
    well.add({link, kept});
    ASSERT_TRUE(checked());
    EXPECT_EQ(well.items().size(), 2u);
    std::filesystem::remove(target);
    // The file is already on the shelf, so this adds no item, but it starts another check, and
    // that one finds the link's target gone.
    well.add({kept});
    ASSERT_TRUE(checked());
    EXPECT_EQ(names(), (std::vector<std::string> {"kept"}));
}

} // namespace
} // namespace vf::test
