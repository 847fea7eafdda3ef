/*
 * Checks how a drag of files is described, what dropping it would do, and when hovering over a
 * folder opens it. The decision draws on facts about paths, such as their volume and real
 * location, which are read in the background once per drag: a first question may be answered from
 * the spelled path alone, and the tests let the reads settle before asking again. Server copies
 * add rules of their own, tried out with a small tree of saved and unsaved servers. The spring
 * loader tests replace the cursor and the settings, so the timing and the pointer are under the
 * test's control.
 */
#include "Copies/CopyProviders.h"
#include "Platform/UserDefaults.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "Views/SpringLoader.h"

#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using test::TempTree;
using namespace std::chrono_literals;

// What a source offers when it allows both actions; the cases with a narrower mask show how the
// offer limits the outcome.
constexpr Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;

URL file(const std::string& path)
{
    return URL::fileURL(path);
}

// Facts read with a function that counts its calls; a second disk is any path below `other`.
struct CountedReads {
    int calls = 0;
    // While empty, devices are reported as they were read.
    std::string other;
    // The reader keeps a pointer to this object, so the object has to outlive the facts and any
    // read still under way.
    std::shared_ptr<DragFacts> make(int sequence)
    {
        return DragFacts::make(sequence, [this](std::vector<std::string> paths) {
            ++calls;
            // The real read still takes place; what is changed afterwards is the device number of
            // paths below `other`. A file on device 5 is reported on 1005, and one without a
            // device on 1000, so a single disk can stand in for two.
            DragFacts::Reads::Results results = DragFacts::read(paths);
            if (!other.empty()) {
                for (auto& [path, fact] : results) {
                    if (path.starts_with(other))
                        fact.device = fact.device.value_or(0) + 1000;
                }
            }
            return results;
        });
    }
};

// Waits for the reads that earlier questions have started. Calling it before asking anything would
// leave the facts as empty as they were.
void settle(DragFacts& facts)
{
    test::runTask(facts.reads->settled());
}

TEST(FileDrop, UrlsAreTheLocalFileLinesOfAnUriList)
{
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 "# a comment\r\n"
                 "file:///tmp/a%20b\r\n"
                 "https://example.org/x\r\n"
                 "file://otherhost/etc/passwd\r\n"
                 "file://localhost/tmp/c\r\n"
                 "file:///tmp/%FFname\r\n");
    const std::vector<URL> urls = FileDrop::urls(&data);
    // Three of the six lines remain: the comment, the web address and the file on another host are
    // dropped, while "localhost" counts as this machine. Escapes are decoded, so %20 becomes a
    // space.
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[0].path(), "/tmp/a b");
    EXPECT_EQ(urls[1].path(), "/tmp/c");
    // A name that is not UTF-8 keeps its bytes.
    EXPECT_EQ(urls[2].path(), std::string("/tmp/\xFFname"));
}

TEST(FileDrop, DataWithoutAFileUrlCarriesNoFiles)
{
    QMimeData text;
    // Text that looks like a path is still text; a file has to come as a file URL. Missing data
    // counts as no files.
    text.setText(QStringLiteral("/etc/passwd"));
    EXPECT_TRUE(FileDrop::urls(&text).empty());
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/"))});
    EXPECT_TRUE(FileDrop::urls(&web).empty());
    EXPECT_TRUE(FileDrop::urls(nullptr).empty());
}

TEST(FileDrop, DragDataRoundTripsNamesAndCarriesTheSequence)
{
    // Names that break easily in a URL: bytes that are not UTF-8, and "#" and "?", which would
    // start a fragment or a query if they were not escaped.
    const std::vector<URL> urls {file("/tmp/plain"), file(std::string("/tmp/\xFE\xFF")), file("/tmp/a#b?c")};
    std::unique_ptr<QMimeData> data(FileDrop::mimeData(urls, 42));
    EXPECT_EQ(FileDrop::urls(data.get()), urls);
    EXPECT_EQ(DragFacts::sequenceOf(data.get()), 42);
    // Other programs read the same list through Qt.
    EXPECT_EQ(data->urls().size(), 3);
}

TEST(FileDrop, ExternalDragsKeepOneNumberWhileTheirDataLives)
{
    QMimeData first;
    const int number = DragFacts::sequenceOf(&first);
    EXPECT_EQ(DragFacts::sequenceOf(&first), number);
    // Ends the tie between the data and its number. The same object then gets another number, so
    // the facts of the finished drag are not taken for the next one's.
    DragFacts::dragEnded(&first);
    EXPECT_NE(DragFacts::sequenceOf(&first), number);
}

TEST(FileDrop, IsInsideIsAPathPrefixTest)
{
    // A path counts as inside itself, and one matching entry of the list is enough. "/a/bc" is not
    // inside "/a/b" because the match has to end at a separator; "/" holds everything although it
    // already ends in one.
    struct Case {
        std::vector<std::string> paths;
        std::string path;
        bool inside;
    } cases[] {
        {{"/a/b"}, "/a/b", true},   {{"/a/b"}, "/a/b/c", true}, {{"/a/b"}, "/a/bc", false},
        {{"/a/b"}, "/a", false},     {{"/"}, "/x", true},        {{"/x", "/y/z"}, "/y/z/w", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDrop::isInside(c.paths, c.path), c.inside) << c.path;
}

TEST(FileDrop, ModifiersForceCopyOrMove)
{
    EXPECT_EQ(FileDrop::forceOf(Qt::NoModifier), FileDrop::Force::none);
    EXPECT_EQ(FileDrop::forceOf(Qt::ControlModifier), FileDrop::Force::copy);
    EXPECT_EQ(FileDrop::forceOf(Qt::ShiftModifier), FileDrop::Force::move);
    // With both keys held, copying wins.
    EXPECT_EQ(FileDrop::forceOf(Qt::ControlModifier | Qt::ShiftModifier), FileDrop::Force::copy);
}

TEST(FileDrop, OperationsOnceTheFactsAreIn)
{
    TempTree tree;
    const std::string a = tree.folder("a");
    tree.file("a/one");
    tree.folder("a/inner");
    const std::string b = tree.folder("b");
    const std::string far = tree.folder("far");
    // Declared before the facts made from it, whose reader points back to it. Everything below
    // `far` is reported as another disk.
    CountedReads reads;
    reads.other = far;
    using F = FileDrop::Force;
    // Without a key the disk decides: move on the same one, copy to another. The source's mask has
    // the last word, so Shift with a copy-only source still copies, and a links-only source does
    // nothing. Dropping into the folder an item is already in does nothing unless Ctrl asks for a
    // copy, and a folder never goes into itself or its subfolder, not even with Ctrl.
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::string target;
        Qt::DropActions mask;
        F force;
        Qt::DropAction expected;
    } cases[] {
        {"same disk moves", {"a/one"}, "b", copyOrMove, F::none, Qt::MoveAction},
        {"Ctrl copies", {"a/one"}, "b", copyOrMove, F::copy, Qt::CopyAction},
        {"other disk copies", {"a/one"}, "far", copyOrMove, F::none, Qt::CopyAction},
        {"Shift moves across disks", {"a/one"}, "far", copyOrMove, F::move, Qt::MoveAction},
        {"into its own folder does nothing", {"a/one"}, "a", copyOrMove, F::none, Qt::IgnoreAction},
        {"Ctrl copies into its own folder", {"a/one"}, "a", copyOrMove, F::copy, Qt::CopyAction},
        {"a folder onto itself", {"a"}, "a", copyOrMove, F::none, Qt::IgnoreAction},
        {"a folder into its subfolder", {"a"}, "a/inner", copyOrMove, F::copy, Qt::IgnoreAction},
        {"a source offering copy only", {"a/one"}, "b", Qt::CopyAction, F::none, Qt::CopyAction},
        {"Shift with a copy-only source", {"a/one"}, "b", Qt::CopyAction, F::move, Qt::CopyAction},
        {"a source offering links only", {"a/one"}, "b", Qt::LinkAction, F::none, Qt::IgnoreAction},
    };
    for (const Case& c : cases) {
        // New facts per case, so that a decision can't lean on what an earlier case has read.
        auto facts = reads.make(DragFacts::nextSequence());
        std::vector<URL> urls;
        for (const std::string& item : c.items)
            urls.push_back(file(tree.path(item)));
        // Runs the decision to its end, so the result is the one reached with the facts read, not
        // a first guess from the spelling.
        const Qt::DropAction decided = test::runTask(
            FileDrop::decide(urls, file(tree.path(c.target)), c.mask, c.force, CopyProviders(), facts));
        EXPECT_EQ(decided, c.expected) << c.name;
    }
}

TEST(FileDrop, NothingIsDroppedIntoOrMovedOutOfAReadOnlyCopy)
{
    TempTree tree;
    tree.folder("copy/inside");
    tree.file("copy/item");
    tree.file("local");
    const std::string outside = tree.folder("out");
    const CopyProviders copies({std::make_shared<test::FakeCopyProvider>(tree.path("copy"))}, nullptr);
    auto facts = DragFacts::make(DragFacts::nextSequence());
    // The item is local and the target lies inside the copy: nothing may be written there, so the
    // drop is refused.
    EXPECT_EQ(test::runTask(FileDrop::decide({file(tree.path("local"))}, file(tree.path("copy/inside")), copyOrMove,
                                             FileDrop::Force::none, copies, facts)),
              Qt::IgnoreAction);
    // The other direction is allowed, but Shift can't turn it into a move, because that would
    // remove the item from the copy.
    EXPECT_EQ(test::runTask(FileDrop::decide({file(tree.path("copy/item"))}, file(outside), copyOrMove,
                                             FileDrop::Force::move, copies, facts)),
              Qt::CopyAction);
    // The same rule at the start of a drag: an item in a copy is offered for copying alone, a
    // local one keeps the whole mask.
    EXPECT_EQ(FileDrop::sourceMask(copyOrMove, {file(tree.path("copy/item"))}, copies), Qt::CopyAction);
    EXPECT_EQ(FileDrop::sourceMask(copyOrMove, {file(tree.path("local"))}, copies), copyOrMove);
}

// Server copies under "servers": "lab" and "box" are saved servers, "gone" no longer is.
struct ServerCopies {
    TempTree tree;
    // One provider covers the entire "servers" folder, "gone" included. What sets "gone" apart is
    // that serverOf gives no answer for it. Declared after the tree, which it needs.
    CopyProviders copies {{std::make_shared<test::FakeCopyProvider>(tree.folder("servers"))}, nullptr};
    // Maps a path to the id of its saved server: "servers/lab/a/x.txt" gives "lab", while local
    // paths and those of "gone" give nothing. The lambda holds `this`, so a copied ServerCopies
    // would keep asking the tree of the first one.
    FileDrop::ServerOf serverOf = [this](const URL& url) -> std::optional<QString> {
        for (const char* id : {"lab", "box"}) {
            const std::string top = tree.path(std::string("servers/") + id);
            if (url.path() == top || url.path().starts_with(top + "/"))
                return QString::fromLatin1(id);
        }
        return std::nullopt;
    };
    ServerCopies()
    {
        tree.file("servers/lab/a/x.txt");
        tree.file("servers/lab/a/y.txt");
        tree.folder("servers/lab/b");
        tree.file("servers/box/z.txt");
        tree.folder("servers/gone/c");
        tree.file("local.txt");
    }
    URL at(const std::string& relative) { return file(tree.path(relative)); }
};

TEST(FileDrop, AServersFolderTakesItsOwnItemsAsAMoveAndAnythingElseAsACopy)
{
    ServerCopies s;
    using F = FileDrop::Force;
    // Within one server the source's mask doesn't count: an offer of copying alone still gives a
    // move, and Ctrl copies even if links are all that is offered. Anything from elsewhere is an
    // upload, which does need copying in the mask and stays a copy under Shift. One foreign item
    // among several makes the whole drop a copy.
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::string target;
        Qt::DropActions mask;
        F force;
        Qt::DropAction expected;
    } cases[] {
        {"within the server: a move", {"servers/lab/a/x.txt"}, "servers/lab/b", Qt::CopyAction, F::none, Qt::MoveAction},
        {"Ctrl copies on the server whatever the source offers", {"servers/lab/a/x.txt"}, "servers/lab/b",
         Qt::LinkAction, F::copy, Qt::CopyAction},
        {"already there: nothing", {"servers/lab/a/x.txt", "servers/lab/a/y.txt"}, "servers/lab/a", copyOrMove,
         F::none, Qt::IgnoreAction},
        {"one of them elsewhere: a move", {"servers/lab/a/x.txt", "servers/lab/b"}, "servers/lab/a", copyOrMove,
         F::none, Qt::MoveAction},
        {"another server's item is copied", {"servers/box/z.txt"}, "servers/lab/b", copyOrMove, F::none,
         Qt::CopyAction},
        {"local and server items are uploaded", {"servers/lab/a/x.txt", "local.txt"}, "servers/lab/b", copyOrMove,
         F::none, Qt::CopyAction},
        {"Shift uploads local items all the same", {"local.txt"}, "servers/lab/b", copyOrMove, F::move,
         Qt::CopyAction},
        {"a source offering links only uploads nothing", {"local.txt"}, "servers/lab/b", Qt::LinkAction, F::none,
         Qt::IgnoreAction},
        {"a server no longer saved takes nothing", {"local.txt"}, "servers/gone/c", copyOrMove, F::none,
         Qt::IgnoreAction},
        {"a server item onto a local folder is copied", {"servers/lab/a/x.txt"}, "", copyOrMove, F::move,
         Qt::CopyAction},
    };
    for (const Case& c : cases) {
        std::vector<URL> urls;
        for (const std::string& item : c.items)
            urls.push_back(s.at(item));
        // An empty target stands for the root of the tree, a local folder outside the servers'
        // copies.
        const URL target = c.target.empty() ? file(s.tree.root()) : s.at(c.target);
        const Qt::DropAction decided = test::runTask(FileDrop::decide(
            urls, target, c.mask, c.force, s.copies, DragFacts::make(DragFacts::nextSequence()), s.serverOf));
        EXPECT_EQ(decided, c.expected) << c.name;
    }
}

TEST(FileDrop, ServerItemsAreOfferedForMovesAndTravelOnlyInThisProgramsOwnType)
{
    ServerCopies s;
    const URL lab = s.at("servers/lab/a/x.txt");
    const URL box = s.at("servers/box/z.txt");
    const URL gone = s.at("servers/gone/c");
    const URL local = s.at("local.txt");
    // Moves stay on offer while all the items belong to saved servers, even to two different ones.
    // A local file next to a server item, or an item of a server no longer saved, reduces the
    // offer to copying.
    EXPECT_EQ(FileDrop::sourceMask(copyOrMove, {lab, box}, s.copies, s.serverOf), copyOrMove);
    EXPECT_EQ(FileDrop::sourceMask(copyOrMove, {lab, local}, s.copies, s.serverOf), Qt::CopyAction);
    EXPECT_EQ(FileDrop::sourceMask(copyOrMove, {gone}, s.copies, s.serverOf), Qt::CopyAction);
    EXPECT_EQ(FileDrop::sourceMask(copyOrMove, {local}, s.copies, s.serverOf), copyOrMove);

    std::unique_ptr<QMimeData> data(FileDrop::mimeData({lab, local, box}, 7, &s.copies));
    // Other programs see the local file only: what lies in a copy may not be read yet.
    EXPECT_EQ(FileDrop::urls(data.get()), std::vector<URL> {local});
    EXPECT_EQ(data->urls().size(), 1);
    // The items keep their order, and the local file between them is left to the ordinary URL
    // list.
    EXPECT_EQ(FileDrop::copyItems(data.get(), s.copies), (std::vector<URL> {lab, box}));
    // A copy item that no provider holds (anyone may put the type on a drag) is no item.
    EXPECT_TRUE(FileDrop::copyItems(data.get(), CopyProviders()).empty());

    std::unique_ptr<QMimeData> serverOnly(FileDrop::mimeData({lab}, 8, &s.copies));
    EXPECT_TRUE(FileDrop::urls(serverOnly.get()).empty());
    // A drag of nothing but server items has no file URL, so a view has to ask carriesFiles()
    // rather than look for URLs to know that files are coming.
    EXPECT_TRUE(FileDrop::carriesFiles(serverOnly.get()));
    QMimeData text;
    text.setText(QStringLiteral("x"));
    EXPECT_FALSE(FileDrop::carriesFiles(&text));
}

TEST(DragFacts, SpelledPathsAnswerFirstAndRealPathsOnceRead)
{
    TempTree tree;
    const std::string real = tree.folder("real");
    tree.folder("real/sub");
    tree.symlink("alias", real);
    CountedReads reads;
    auto facts = reads.make(1);
    // Dragging the folder onto its own subfolder, spelled through a link.
    const std::vector<URL> items {file(real)};
    const URL target = file(tree.path("alias/sub"));
    // By spelling, "alias/sub" is not below "real", so the first answer is no. The question also
    // notes in `unknown` which paths still lack a fact and starts reading them.
    EXPECT_FALSE(facts->isInside(items, target));
    EXPECT_FALSE(facts->unknown.empty());
    settle(*facts);
    // Cleared by hand so that the next question shows what it is still missing: staying empty
    // means that the answer rests on facts alone.
    facts->unknown.clear();
    EXPECT_TRUE(facts->isInside(items, target));
    EXPECT_TRUE(facts->unknown.empty());
}

TEST(DragFacts, ADraggedLinkIsNotInsideTheFolderItPointsTo)
{
    TempTree tree;
    const std::string target = tree.folder("target");
    const std::string link = tree.symlink("link", target);
    auto facts = DragFacts::make(1);
    // Asked for the sake of the reads they start; the answers themselves don't matter yet.
    facts->isInside({file(link)}, file(target));
    facts->fact(link);
    settle(*facts);
    facts->unknown.clear();
    // The link's target is this very folder, so following the link would give yes and refuse the
    // drop. What is dragged is the link itself, which lies beside the folder.
    EXPECT_FALSE(facts->isInside({file(link)}, file(target)));
    EXPECT_TRUE(facts->unknown.empty());
    ASSERT_NE(facts->fact(link), nullptr);
    // The fact describes the link, not the folder it leads to.
    EXPECT_FALSE(facts->fact(link)->isFolder);
}

TEST(DragFacts, AFactIsReadOnceAndMissingPathsAreNotOneVolume)
{
    TempTree tree;
    const std::string folder = tree.folder("f");
    CountedReads reads;
    auto facts = reads.make(1);
    // A null fact means "not read yet". Asking again while the read is pending must not start
    // another, which the count of calls checks below.
    EXPECT_EQ(facts->fact(folder), nullptr);
    EXPECT_EQ(facts->fact(folder), nullptr);
    EXPECT_TRUE(facts->unknown.contains(folder));
    // Both outside the removable volumes: one volume while the facts are missing.
    EXPECT_TRUE(facts->sameVolume(file(tree.path("gone1")), file(tree.path("gone2"))));
    settle(*facts);
    EXPECT_EQ(reads.calls, 1);
    ASSERT_NE(facts->fact(folder), nullptr);
    EXPECT_TRUE(facts->fact(folder)->isFolder);
    EXPECT_TRUE(facts->fact(folder)->opens);
    // Once read, two missing paths have no volume to compare, so they no longer pass for being on
    // the same one.
    EXPECT_FALSE(facts->sameVolume(file(tree.path("gone1")), file(tree.path("gone2"))));
}

TEST(DragFacts, ANewDragStartsEmptyAndLateReadsOfTheOldOneAreDropped)
{
    TempTree tree;
    const std::string folder = tree.folder("f");
    const int first = DragFacts::nextSequence();
    // Held weakly, so the test doesn't keep the old facts alive itself and can see them go when
    // the next drag begins.
    std::weak_ptr<DragFacts> old = DragFacts::of(first);
    EXPECT_EQ(DragFacts::of(first), old.lock());
    // Starts a read that is deliberately not waited for, so that it can end after the new drag has
    // taken over.
    old.lock()->fact(folder);
    auto fresh = DragFacts::of(DragFacts::nextSequence());
    EXPECT_TRUE(old.expired());
    EXPECT_TRUE(fresh->facts.empty());
    // The old drag's read ends on its thread and lands through this thread's queue.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(fresh->facts.empty());
}

class SpringLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(200, 200);
        view.show();
        // The settings live in a file of the temporary tree, apart from those of the user. A delay
        // of 0 lets most of the tests run without waiting.
        settings = std::make_unique<UserDefaults>(QString::fromStdString(tree.path("springing.json")));
        settings->setDouble(QStringLiteral("com.apple.springing.delay"), 0);
        // Both callbacks look at the fixture's members when they are called, so a test can set
        // `frame` after SetUp and find what was opened in `opened`.
        loader = std::make_unique<SpringLoader>(
            *settings, &view, [this](const URL&) { return frame; },
            [this](const URL& folder, int drag) { opened.emplace_back(folder, drag); });
        // Replaces the real mouse position with `pointer`, which is given in the view's own
        // coordinates.
        loader->cursor = [this] { return view.mapToGlobal(pointer); };
    }

    TempTree tree;
    QWidget view;
    std::unique_ptr<UserDefaults> settings;
    // Declared after the view and the settings it was given, so it is destroyed before them.
    std::unique_ptr<SpringLoader> loader;
    // Without a value the folder has no place on screen, and the loader opens it without a flash.
    std::optional<QRect> frame;
    QPoint pointer {10, 10};
    std::vector<std::pair<URL, int>> opened;
};

TEST_F(SpringLoaderTest, AFolderWithoutAFrameOpensRightAfterTheDelay)
{
    loader->hover(file("/tmp/f"), 7);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front().first, file("/tmp/f"));
    // The drag's number is handed through from hover() to the callback.
    EXPECT_EQ(opened.front().second, 7);
    EXPECT_TRUE(loader->openedAt.has_value());
    EXPECT_EQ(loader->flash(), nullptr);
}

TEST_F(SpringLoaderTest, AShownFolderFlashesBeforeItOpens)
{
    frame = QRect(0, 0, 100, 20);
    loader->hover(file("/tmp/f"), 1);
    ASSERT_TRUE(test::waitUntil([&] { return loader->flash() != nullptr; }));
    // The flash covers exactly the folder's frame, and it is gone by the time the folder has
    // opened.
    EXPECT_EQ(loader->flash()->geometry(), *frame);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(loader->flash(), nullptr);
}

TEST_F(SpringLoaderTest, HoveringTheSameFolderKeepsTheTimerAndLeavingStopsIt)
{
    // Two seconds, the longest delay allowed, keep the timer from firing while the test looks at
    // it.
    settings->setDouble(QStringLiteral("com.apple.springing.delay"), 2);
    loader->hover(file("/tmp/f/"), 1);
    ASSERT_TRUE(loader->isTiming());
    // The trailing slash doesn't make it another folder: the timing goes on, and folder() still
    // gives the URL that was hovered first.
    loader->hover(file("/tmp/f"), 1);
    EXPECT_TRUE(loader->isTiming());
    EXPECT_EQ(loader->folder(), file("/tmp/f/"));
    loader->hover(file("/tmp/g"), 1);
    EXPECT_EQ(loader->folder(), file("/tmp/g"));
    // No folder under the pointer stops the timer and forgets the folder.
    loader->hover(std::nullopt, 1);
    EXPECT_FALSE(loader->isTiming());
    EXPECT_FALSE(loader->folder());
}

TEST_F(SpringLoaderTest, SettingsTurnItOffAndClampTheDelay)
{
    // The setting is in seconds and the result in milliseconds, held between 0 and 2000: 5 gives
    // 2000 and -1 gives 0. A missing value gives 500, and a missing switch counts as enabled.
    EXPECT_EQ(SpringLoader::delay(*settings), 0ms);
    settings->setDouble(QStringLiteral("com.apple.springing.delay"), 5);
    EXPECT_EQ(SpringLoader::delay(*settings), 2000ms);
    settings->setDouble(QStringLiteral("com.apple.springing.delay"), -1);
    EXPECT_EQ(SpringLoader::delay(*settings), 0ms);
    settings->remove(QStringLiteral("com.apple.springing.delay"));
    EXPECT_EQ(SpringLoader::delay(*settings), 500ms);
    EXPECT_TRUE(SpringLoader::isEnabled(*settings));
    settings->setBool(QStringLiteral("com.apple.springing.enabled"), false);
    EXPECT_FALSE(SpringLoader::isEnabled(*settings));
    loader->hover(file("/tmp/f"), 1);
    EXPECT_FALSE(loader->isTiming());
}

TEST_F(SpringLoaderTest, AfterOpeningNothingIsTimedUntilThePointerMoves)
{
    loader->hover(file("/tmp/f"), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }));
    // The folder opened with the pointer at (10, 10). Moving to (12, 12) is too little to count,
    // so a new folder under a resting hand isn't timed; going on to (22, 12) is enough.
    pointer += QPoint(2, 2);
    loader->hover(file("/tmp/f/g"), 1);
    EXPECT_FALSE(loader->isTiming());
    pointer += QPoint(10, 0);
    loader->hover(file("/tmp/f/g"), 1);
    EXPECT_TRUE(loader->isTiming());
}

TEST_F(SpringLoaderTest, APointerOutsideTheViewOpensNothing)
{
    loader->hover(file("/tmp/f"), 1);
    // Moved after the hover began, outside the 200 by 200 view. The position therefore has to be
    // looked at when the time is up, not just when the hover starts.
    pointer = QPoint(500, 500);
    // The spring's delay (none here) and each step of a flash had their turn.
    ASSERT_TRUE(test::waitPastTimers(0ms));
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(test::waitPastTimers(SpringLoader::flashStep));
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(loader->isTiming());
}

TEST(SpringLoaderFacts, AFolderCanOpenOnceItsFactIsIn)
{
    TempTree tree;
    const std::string folder = tree.folder("f");
    auto facts = DragFacts::make(1);
    // The first question finds no fact and answers no, but it starts the read that the second one
    // relies on.
    EXPECT_FALSE(SpringLoader::canOpen(file(folder), *facts));
    settle(*facts);
    EXPECT_TRUE(SpringLoader::canOpen(file(folder), *facts));
    // A path without a usable fact can't be opened, so a missing folder gets the same answer as
    // one not read yet.
    EXPECT_FALSE(SpringLoader::canOpen(file(tree.path("missing")), *facts));
}

} // namespace
} // namespace vf
