/*
 * Makes a real first copy, damages it the way a failure would have, and checks what
 * TransferEngine::retry then repairs, refuses or leaves alone. attempt() fills item and first,
 * failed() turns an entry of that copy into a failure with a retry target, and retry() hands both
 * to the engine, so the order is fixed. Changes that stand for the time between the attempts come
 * after failed(), because the target records the state at that moment. Identities are compared
 * beside contents, since an equal copy under the same name still counts as another file. The last
 * test only thins out a list of failures.
 */
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferEngine+Retry.h"
#include "Transfers/TransferProgress.h"

#include "TestSupport/FidelityTree.h"
#include "TestSupport/TempTree.h"
#include "Transfers/RepairTestSupport.h"
#include "Transfers/TransferTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

namespace fs = std::filesystem;
using Outcome = TransferItem::Outcome;
using Operation = TransferItem::Operation;
using Stage = TransferFailure::Stage;
using TransferEngine::Identities;
using test::at;
using test::contentsOf;

// The engine's own refusal. Failures built by failed() carry kFailed instead, so the message tells
// a refusal written by the retry from a failure handed back as it was given.
const QString kChanged = "The items have moved or been changed since.";
const QString kFailed = "You don’t have permission";

// Identities of the folders at and below `root`.
Identities foldersBelow(const std::string& root)
{
    // The snapshot lists files as well as folders. symlink_status doesn't follow links, so a link
    // that leads to a folder isn't counted as one.
    Identities folders;
    for (const auto& [path, identity] : TransferEngine::snapshotIdentities(at(root))) {
        if (fs::is_directory(fs::symlink_status(path)))
            folders.emplace(path, identity);
    }
    return folders;
}

// The tests share one state: attempt() sets item and first, and failed() and retry() read them.
// GoogleTest builds a new fixture for each test, so a cancelled control or a damaged tree never
// reaches the next one.
class RetryTest : public test::RepairHookTest {
protected:
    // The first attempt: `src` (a.txt, sub/b.txt, sub/inner/c.txt, other/d.txt) copied or moved to
    // `dst` in full; the tests then take out what a failure would have left out.
    void SetUp() override
    {
        // This override hides the base's SetUp, so it has to be called here for the hook to be in
        // place.
        RepairHookTest::SetUp();
        tree.file("src/a.txt", "alpha");
        tree.file("src/sub/b.txt", "beta");
        tree.file("src/sub/inner/c.txt", "gamma");
        tree.file("src/other/d.txt", "delta");
    }

    // Has to run before failed() and retry(). The ASSERT at its end leaves only this function, not
    // the test that called it.
    void attempt(Operation operation)
    {
        // item keeps the operation asked for, so a later retry of copyThenDelete is still a move
        // and has an original to remove. Its expected identity is read now, before a test can swap
        // the source.
        item = TransferItem{at(tree.path("src")), at(tree.path("dst")), operation};
        item.expected = FileIdentity::read(tree.path("src"));
        // A move keeps its original while an entry failed; a copy run stands in for that attempt.
        TransferItem copying = item;
        copying.operation = Operation::copy;
        first = TransferEngine::perform(0, copying, {}, control, progress);
        ASSERT_EQ(first.outcome, Outcome::done);
    }

    // The failure an attempt reports for an entry it could not copy: the entry is not in the copy
    // (or, for a folder, partly) and its retry target is taken as the engine takes it.
    TransferFailure failed(const std::string& relative, Stage stage = Stage::copy, bool keepFolder = false)
    {
        // Call this while the copy is in the state the failed attempt would have left. It deletes
        // the entry unless keepFolder is set, and what a test changes afterwards is unknown to the
        // retry target.
        const std::string destination = tree.path("dst/" + relative);
        // Stays empty when the entry is deleted below: the target then says that nothing of the
        // item stands at the destination.
        std::optional<FileIdentity> identity;
        if (keepFolder)
            identity = FileIdentity::read(destination);
        else
            fs::remove_all(destination);
        // A recorded path is carried over only while the entry there still has the recorded
        // identity. What the test has taken out or replaced is thus no longer claimed as the
        // item's own.
        Identities created;
        for (const auto& [path, recorded] : first.created) {
            if (FileIdentity::read(path) == recorded)
                created.emplace(path, recorded);
        }
        return TransferFailure{0,
                               stage,
                               at(tree.path("src/" + relative)),
                               at(destination),
                               kFailed,
                               TransferRetryTarget::make(at(destination), identity, item.destination, created,
                                                         item.source,
                                                         TransferEngine::snapshotIdentities(item.source))};
    }

    // The nested optional tells two cases apart. Left out, the outer one is empty and first.landed
    // is used; given an empty inner one, as in the "nothing landed" case, value_or returns that
    // and the engine hears that nothing landed.
    TransferItemResult retry(const std::vector<TransferFailure>& failures, TransferEngine::Options options = {},
                             std::optional<std::optional<FileIdentity>> landed = std::nullopt)
    {
        return TransferEngine::retry(0, item, landed.value_or(first.landed), failures, options, control, progress);
    }

    test::TempTree tree;
    TransferControl control;
    TransferProgress progress;
    TransferItem item;
    TransferItemResult first;
};

// Only the missing file may be written: the folders around it are compared by identity, so
// deleting and rebuilding them with the same contents would fail the test.
TEST_F(RetryTest, AFailedFileIsCopiedAgainIntoTheFoldersAsTheyAre)
{
    attempt(Operation::copy);
    const TransferFailure failure = failed("sub/inner/c.txt");
    // Taken after failed(), so it holds exactly the folders the retry will find.
    const Identities folders = foldersBelow(tree.path("dst"));

    const auto result = retry({failure}, {.verify = true});
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(contentsOf(tree.path("dst/sub/inner/c.txt")), "gamma");
    EXPECT_EQ(foldersBelow(tree.path("dst")), folders) << "every folder keeps its identity";
    EXPECT_EQ(result.created.at(tree.path("dst/sub/inner/c.txt")), FileIdentity::read(tree.path("dst/sub/inner/c.txt")));
    // The item's top folder was never replaced, so the identity that landed first still stands,
    // although a file deep below it is new.
    EXPECT_EQ(result.landed, first.landed);
    EXPECT_FALSE(result.sourceRemoved);
    EXPECT_EQ(result.destination, item.destination);
    EXPECT_EQ(progress.snapshot().currentName, "c.txt");
}

// Here the item is itself the file that failed, so nothing of it is left. The retry has to place
// it again and report a new landed identity in place of the stale first.landed it was given.
TEST_F(RetryTest, AFileItemThatFailedAsAWholeLandsAgain)
{
    item = TransferItem{at(tree.path("src/a.txt")), at(tree.path("a copy.txt")), Operation::copy};
    item.expected = FileIdentity::read(tree.path("src/a.txt"));
    first = TransferEngine::perform(0, item, {}, control, progress);
    ASSERT_EQ(first.outcome, Outcome::done);
    // Its verification failed and the bad copy was removed.
    ASSERT_EQ(::unlink(tree.path("a copy.txt").c_str()), 0);
    // Built by hand, because failed() works on entries below dst. No identity and an empty created
    // list say that the item owns nothing at the destination.
    const TransferFailure failure{0,
                                  Stage::verify,
                                  item.source,
                                  item.destination,
                                  "The copy doesn’t match the original",
                                  TransferRetryTarget::make(item.destination, std::nullopt, item.destination, {},
                                                            item.source, TransferEngine::snapshotIdentities(item.source))};

    const auto result = retry({failure}, {.verify = true});
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(contentsOf(tree.path("a copy.txt")), "alpha");
    // Rules out an empty identity first, so that the comparison below is about a file that really
    // landed.
    ASSERT_TRUE(result.landed);
    EXPECT_EQ(result.landed, FileIdentity::read(tree.path("a copy.txt"))) << "the item landed anew";
}

// Both a file and a whole subfolder are missing from a folder that exists. The repair has to fill
// it without replacing it.
TEST_F(RetryTest, AFailedFolderIsRepairedInPlace)
{
    attempt(Operation::copy);
    ASSERT_EQ(::unlink(tree.path("dst/sub/b.txt").c_str()), 0);
    fs::remove_all(tree.path("dst/sub/inner"));
    // Comes after the two removals, so b.txt and inner are no longer among the entries the target
    // records as created.
    const TransferFailure folder = failed("sub", Stage::copy, true);
    // Holds dst, dst/sub and dst/other, but not inner, which is gone by now and gets a new
    // identity from the repair.
    const Identities folders = foldersBelow(tree.path("dst"));
    const auto subIdentity = FileIdentity::read(tree.path("dst/sub"));

    // The file's failure lies in the folder's tree: the folder's repair copies it.
    const auto result = retry({failed("sub/b.txt"), folder}, {.verify = true});
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(FileIdentity::read(tree.path("dst/sub")), subIdentity) << "the folder itself is kept";
    for (const auto& [path, identity] : folders)
        EXPECT_EQ(FileIdentity::read(path), identity) << path;
    EXPECT_EQ(contentsOf(tree.path("dst/sub/b.txt")), "beta");
    EXPECT_EQ(contentsOf(tree.path("dst/sub/inner/c.txt")), "gamma");
    EXPECT_TRUE(result.created.contains(tree.path("dst/sub/inner")));
}

// The user's file has the name of an entry still to be copied. The repair must neither overwrite
// it nor fill in the rest around it, so the whole folder is refused.
TEST_F(RetryTest, AUserFileWhereTheOriginalAlsoHasOneRefusesTheFoldersRepair)
{
    attempt(Operation::copy);
    ASSERT_EQ(::unlink(tree.path("dst/sub/inner/c.txt").c_str()), 0);
    // Taken before the user's file is written. The other way round, that file would be on disk
    // when the target is made.
    const TransferFailure folder = failed("sub", Stage::copy, true);
    tree.file("dst/sub/inner/c.txt", "the user's");
    const std::string before = test::describeTree(tree.root());
    // Covers the whole test tree, source included. The description shows that nothing reads
    // differently, the identities that no entry was replaced by an equal one.
    const Identities identities = TransferEngine::snapshotIdentities(at(tree.root()));

    const auto result = retry({folder});
    EXPECT_EQ(result.outcome, Outcome::partial);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].stage, Stage::copy);
    EXPECT_EQ(result.failures[0].message, kChanged);
    EXPECT_EQ(result.failures[0].destination, at(tree.path("dst/sub")));
    // The refused failure keeps a target, so it can be retried once more after the user has moved
    // the file away.
    EXPECT_TRUE(result.failures[0].retryTarget);
    EXPECT_EQ(test::describeTree(tree.root()), before) << "nothing is written";
    EXPECT_EQ(TransferEngine::snapshotIdentities(at(tree.root())), identities);
}

TEST_F(RetryTest, AHoldingFolderReplacedByAnotherOfTheSameNameIsLeftAlone)
{
    attempt(Operation::copy);
    const TransferFailure failure = failed("sub/inner/c.txt", Stage::verify);
    // Renamed aside, not deleted: while the old folder exists, the file system can't give its
    // inode number to the new one, so the two can't be mistaken for each other.
    fs::rename(tree.path("dst/sub/inner"), tree.path("old-inner"));
    tree.folder("dst/sub/inner");

    const auto result = retry({failure});
    EXPECT_EQ(result.outcome, Outcome::partial);
    ASSERT_EQ(result.failures.size(), 1u);
    const TransferFailure& again = result.failures[0];
    EXPECT_EQ(again.stage, Stage::verify) << "its own stage";
    EXPECT_EQ(again.message, kChanged);
    EXPECT_EQ(again.source, failure.source);
    EXPECT_EQ(again.destination, failure.destination);
    ASSERT_TRUE(again.retryTarget);
    // The target must still name the first folder. Had it taken over the identity of the new one,
    // the next retry would write into a folder the item never made.
    EXPECT_EQ(again.retryTarget->parentIdentity(), failure.retryTarget->parentIdentity()) << "its retry target";
    EXPECT_TRUE(fs::is_empty(tree.path("dst/sub/inner"))) << "nothing is written";
    EXPECT_TRUE(result.created.empty());
}

// The source is exchanged for an equal copy, so only its identity gives it away. The retry must
// then touch neither side, even though the item is a move.
TEST_F(RetryTest, ASwappedSourceWritesNothingAndGivesTheFailuresBack)
{
    struct Case {
        const char* name;
        bool landed;
        Outcome outcome;
    };
    // What landed before decides the outcome when nothing can be repaired: partial if part of the
    // item is in place, failed if not.
    for (const Case& each : {Case{"something landed", true, Outcome::partial}, Case{"nothing landed", false, Outcome::failed}}) {
        SCOPED_TRACE(each.name);
        // The second round copies to the same place again, so the first round's copy has to go.
        fs::remove_all(tree.path("dst"));
        attempt(Operation::copyThenDelete);
        // Braces evaluate from left to right: b.txt is taken out first, then the folder other, and
        // the second target already reflects both.
        const std::vector<TransferFailure> failures{failed("sub/b.txt"), failed("other", Stage::verify)};
        fs::rename(tree.path("src"), tree.path("src-was"));
        fs::copy(tree.path("src-was"), tree.path("src"), fs::copy_options::recursive);
        const std::string before = test::describeTree(tree.path("dst"));

        const auto result = retry(failures, {}, each.landed ? first.landed : std::nullopt);
        EXPECT_EQ(result.outcome, each.outcome);
        ASSERT_EQ(result.failures.size(), failures.size());
        for (std::size_t i = 0; i < failures.size(); ++i) {
            EXPECT_EQ(result.failures[i].stage, failures[i].stage);
            EXPECT_EQ(result.failures[i].source, failures[i].source);
            EXPECT_EQ(result.failures[i].destination, failures[i].destination);
            // The old message, not kChanged: these failures come back untouched, in the order they
            // were given.
            EXPECT_EQ(result.failures[i].message, kFailed);
            EXPECT_EQ(result.failures[i].retryTarget.has_value(), failures[i].retryTarget.has_value());
        }
        EXPECT_FALSE(result.sourceRemoved);
        EXPECT_EQ(test::describeTree(tree.path("dst")), before);
        EXPECT_TRUE(fs::exists(tree.path("src-was/sub/b.txt")));
        // Puts the first source back under its name and frees src-was, which the next round
        // renames to again.
        fs::remove_all(tree.path("src"));
        fs::rename(tree.path("src-was"), tree.path("src"));
    }
}

// A folder without write permission refuses new entries to a process that isn't root, yet the
// missing file belongs in it. However the retry gets in, the folder has to end at 0555 again.
TEST_F(RetryTest, AReadOnlyFolderGetsItsModeBackAfterAFileIsCopiedIntoIt)
{
    ASSERT_EQ(::chmod(tree.path("src/sub/inner").c_str(), 0555), 0);
    attempt(Operation::copy);
    ASSERT_EQ(test::modeOf(tree.path("dst/sub/inner")), 0555);
    // Opened only so that failed() can delete c.txt from it; it is closed again below, before the
    // retry sees it.
    ASSERT_EQ(::chmod(tree.path("dst/sub/inner").c_str(), 0755), 0);
    const TransferFailure failure = failed("sub/inner/c.txt");
    ASSERT_EQ(::chmod(tree.path("dst/sub/inner").c_str(), 0555), 0);

    const auto result = retry({failure});
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(contentsOf(tree.path("dst/sub/inner/c.txt")), "gamma");
    EXPECT_EQ(test::modeOf(tree.path("dst/sub/inner")), 0555);
    ::chmod(tree.path("src/sub/inner").c_str(), 0755);
}

// One row of the move test. Failures are made by a function because they need item and first,
// which exist only after that row's own attempt; between runs after that and before the retry.
struct MoveCase {
    const char* name;
    std::function<std::vector<TransferFailure>()> failures;
    std::function<void(test::TempTree&)> between;
    Outcome outcome;
    QString message;   // of the one removeSource failure; none when the original goes
};

// Removing the original is the one step that can't be undone. Each row reaches it with a complete
// copy but differs in what happened to the source or the copy since the attempt.
TEST_F(RetryTest, AMovesOriginalGoesOnlyWhenEverythingIsRepairedAndNothingChanged)
{
    const auto entry = [this] { return std::vector<TransferFailure>{failed("sub/b.txt")}; };
    const auto removal = [this] {
        // The attempt copied everything and kept the original: the retry only removes it.
        return std::vector<TransferFailure>{TransferFailure{0, Stage::removeSource, item.source, item.destination,
                                                            "Copied, but the original couldn’t be removed: You don’t have permission",
                                                            std::nullopt}};
    };
    const MoveCase cases[] = {
        {"a failed entry, repaired", entry, [](test::TempTree&) {}, Outcome::done, {}},
        {"only the removal had failed", removal, [](test::TempTree&) {}, Outcome::done, {}},
        {"the original was modified between the attempts", entry,
         [](test::TempTree& tree) { std::ofstream(tree.path("src/a.txt"), std::ios::app) << " and more"; },
         Outcome::partial,
         "The original was kept because it changed during the move (“a.txt” was modified). Move it again to copy the "
         "changes."},
        {"the original got a new file between the attempts", entry,
         [](test::TempTree& tree) { tree.file("src/other/new.txt", "new"); }, Outcome::partial,
         "The original was kept because it changed during the move (“other/new.txt” is new). Move it again to copy the "
         "changes."},
        {"the placed copy was replaced", removal,
         [](test::TempTree& tree) {
             // The new dst has the same contents but isn't the folder the first attempt placed, so
             // it is no proof of a finished move and the original stays.
             fs::rename(tree.path("dst"), tree.path("dst-was"));
             fs::copy(tree.path("dst-was"), tree.path("dst"), fs::copy_options::recursive);
         },
         Outcome::partial, kChanged},
    };
    for (const MoveCase& each : cases) {
        SCOPED_TRACE(each.name);
        // Earlier rows leave the source removed, edited or with an extra file, and one leaves
        // dst-was behind. Everything is rebuilt, so each row starts from the same tree.
        fs::remove_all(tree.path("dst"));
        fs::remove_all(tree.path("dst-was"));
        fs::remove_all(tree.path("src"));
        tree.file("src/a.txt", "alpha");
        tree.file("src/sub/b.txt", "beta");
        tree.file("src/other/d.txt", "delta");
        attempt(Operation::copyThenDelete);
        const auto failures = each.failures();
        each.between(tree);

        const auto result = retry(failures);
        EXPECT_EQ(result.outcome, each.outcome);
        // Holds for refused rows too: the missing file is repaired even when the original is then
        // kept.
        EXPECT_EQ(contentsOf(tree.path("dst/sub/b.txt")), "beta");
        if (each.message.isEmpty()) {
            EXPECT_TRUE(result.failures.empty());
            EXPECT_TRUE(result.sourceRemoved);
            EXPECT_FALSE(fs::exists(tree.path("src")));
        } else {
            ASSERT_EQ(result.failures.size(), 1u);
            EXPECT_EQ(result.failures[0].stage, Stage::removeSource);
            EXPECT_EQ(result.failures[0].message, each.message);
            EXPECT_EQ(result.failures[0].source, item.source);
            EXPECT_EQ(result.failures[0].destination, item.destination);
            EXPECT_FALSE(result.sourceRemoved);
            EXPECT_EQ(contentsOf(tree.path("src/sub/b.txt")), "beta") << "the original is kept whole";
        }
    }
}

// Cancels in the middle of a folder's repair, once inner has been made and entered, and checks
// both the clean-up on disk and the open descriptors.
TEST_F(RetryTest, CancellingDuringARepairRemovesOnlyWhatTheItemOwnedThereAndClosesEveryFolder)
{
    attempt(Operation::copy);
    // Forces the repair to create and enter inner, which is the moment the hook waits for.
    fs::remove_all(tree.path("dst/sub/inner"));
    const TransferFailure folder = failed("sub", Stage::copy, true);
    // Written after the target was made, so it isn't among the item's recorded entries and must
    // survive the clean-up.
    const std::string users = tree.file("dst/sub/mine.txt", "the user's");
    const std::string copy = tree.path("dst");
    std::multiset<std::string> heldAtCancel;
    test::onRepairStep() = [&](const std::string& point, const URL& target) {
        if (point == "entered-folder" && target.path() == copy + "/sub/inner") {
            // Looked up before cancelling, while the repair still stands inside the folder.
            heldAtCancel = test::descriptorsInto(copy);
            control.cancel();
        }
    };

    const auto result = retry({folder});
    EXPECT_EQ(result.outcome, Outcome::cancelled);
    // The repair holds the folder it started at and the one it entered, each once; a multiset
    // would show a second descriptor to the same folder.
    EXPECT_EQ(heldAtCancel, (std::multiset<std::string>{copy + "/sub", copy + "/sub/inner"}));
    EXPECT_TRUE(test::descriptorsInto(copy).empty()) << "every folder the repair entered is closed";
    EXPECT_TRUE(fs::is_directory(copy + "/sub")) << "the folder repaired in place stays";
    // The first attempt copied b.txt and the test left it there, so it is the item's own, lies in
    // the place retried and goes too.
    EXPECT_FALSE(fs::exists(copy + "/sub/b.txt"));
    EXPECT_FALSE(fs::exists(copy + "/sub/inner"));
    EXPECT_EQ(contentsOf(users), "the user's") << "not the item's own";
    EXPECT_EQ(contentsOf(copy + "/a.txt"), "alpha") << "outside the place retried";
    EXPECT_EQ(contentsOf(copy + "/other/d.txt"), "delta");
}

TEST_F(RetryTest, ACancelledRetryWritesNothing)
{
    attempt(Operation::copy);
    const TransferFailure failure = failed("sub/b.txt");
    // The same control is passed to the retry, which therefore starts cancelled. It reports that
    // as its outcome and not as a failure of the entry.
    control.cancel();
    const auto result = retry({failure});
    EXPECT_EQ(result.outcome, Outcome::cancelled);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_FALSE(fs::exists(tree.path("dst/sub/b.txt")));
}

struct Listed {
    Stage stage;
    const char* source;
    const char* destination;   // empty: none
};

// kept names positions in given, so one list checks both which failures remain and their order.
struct FailureTable {
    const char* name;
    std::vector<Listed> given;
    std::vector<std::size_t> kept;   // indices into given
};

TEST(RetryFailures, KeepsEachPlaceOnceAndNothingAFoldersRepairCopiesAnyway)
{
    // In the third row the folder /s/f to /d/f covers y.txt before it and z after it, so only
    // index 1 stays. In the fourth, /d/f/x.txt isn't below /d/g, so both stay. An item or
    // removeSource entry for /s doesn't swallow /s/b as a folder's failure would. In the last row,
    // "/" with another slash added gives "//", which "/x" doesn't start with, so the root needs
    // its own care.
    const FailureTable cases[] = {
        {"the same source and destination twice",
         {{Stage::copy, "/s/a.txt", "/d/a.txt"}, {Stage::verify, "/s/a.txt", "/d/a.txt"}},
         {0}},
        {"one source to two places", {{Stage::copy, "/s/a.txt", "/d/a.txt"}, {Stage::copy, "/s/a.txt", "/e/a.txt"}}, {0, 1}},
        {"a file under a failed folder, either order",
         {{Stage::copy, "/s/f/x/y.txt", "/d/f/x/y.txt"}, {Stage::copy, "/s/f", "/d/f"}, {Stage::verify, "/s/f/z", "/d/f/z"}},
         {1}},
        {"a file whose folder failed into another place",
         {{Stage::copy, "/s/f", "/d/g"}, {Stage::copy, "/s/f/x.txt", "/d/f/x.txt"}},
         {0, 1}},
        {"the item as a whole, the original's removal and no destination",
         {{Stage::item, "/s", "/d"}, {Stage::removeSource, "/s", "/d"}, {Stage::copy, "/s/a", ""}, {Stage::copy, "/s/b", "/d/b"}},
         {3}},
        {"the order of the rest",
         {{Stage::verify, "/s/c", "/d/c"}, {Stage::copy, "/s/a", "/d/a"}, {Stage::copy, "/s/b", "/d/b"}},
         {0, 1, 2}},
        {"a folder failure at the root of the file system", {{Stage::copy, "/", "/d"}, {Stage::copy, "/x", "/d/x"}}, {0}},
    };
    for (const FailureTable& each : cases) {
        SCOPED_TRACE(each.name);
        std::vector<TransferFailure> given;
        for (const Listed& listed : each.given) {
            const std::string destination = listed.destination;
            // The message serves as a tag: size() is read before the element is added, so the
            // first failure is "0", the second "1".
            given.push_back(TransferFailure{0, listed.stage, URL::fileURL(listed.source),
                                            destination.empty() ? std::nullopt : std::optional(URL::fileURL(destination)),
                                            QString::number(given.size()), std::nullopt});
        }
        std::vector<QString> expected;
        for (const std::size_t index : each.kept)
            expected.push_back(QString::number(index));
        std::vector<QString> got;
        for (const TransferFailure& failure : TransferEngine::retryFailures(given))
            got.push_back(failure.message);
        EXPECT_EQ(got, expected);
    }
}

} // namespace
} // namespace vf
