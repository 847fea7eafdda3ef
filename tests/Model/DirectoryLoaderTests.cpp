/*
 * Drives DirectoryLoader's streamed, whole and preview reads over real files in a temporary tree.
 * For a stream, a receiver puts each batch into a BatchLog while runTask runs the loader's task to
 * its end and lets its exception through. Tests about when a read happens wait until OwnThread
 * counts no live thread and then until the handing queue has run. The two that delete items
 * meanwhile tell from the batch sizes what had been read before. That thread count covers the
 * whole process, so those two first wait for threads left by earlier reads.
 */
#include "Model/ContentType.h"
#include "Model/DirectoryLoader.h"
#include "TestSupport/NoApplications.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"
#include "Support/OwnThread.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/BatchRecorder.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Support/OwnThread.h"

#include "TestSupport/OpenHook.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vf {
namespace {

using test::BatchLog;
using test::makeFiles;
using test::recorder;
using test::runTask;
using test::TempTree;

using test::kNoApplications;

// Everything the loader's handing thread was given before has run, and what that queued here.
bool handedOn()
{
    // The flag is shared rather than a local because the queued function may still run after the
    // wait below has given up and this function has returned.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    DirectoryLoader::handingQueue().async([reached] { *reached = true; });
    // The order matters: the flag shows that the handing thread has got past its earlier work, and
    // only then is there nothing more for it to queue here, so draining catches it all. False
    // means that one of the two steps did not finish.
    return test::waitUntil([&] { return reached->load(); }) && test::drainQueued();
}

// Streams a folder to its end and returns what arrived. If the stream fails, runTask throws and
// the log is lost with it, so tests that look at the log after a failure start the stream
// themselves.
std::shared_ptr<BatchLog> streamed(const std::string& folder, bool showHidden = false, CancelToken token = {},
                                   CopyProviders copies = {})
{
    auto log = std::make_shared<BatchLog>();
    runTask(DirectoryLoader::stream(URL::fileURL(folder, true), showHidden, kNoApplications, copies, recorder(log),
                                    token),
            std::chrono::seconds(60));
    return log;
}

std::set<std::string> namesOf(const std::vector<FileEntry>& entries)
{
    // A set drops repeated names and the order, so a test that cares about either must also look
    // at the entries or their number.
    std::set<std::string> names;
    for (const FileEntry& entry : entries)
        names.insert(entry.name());
    return names;
}

// Listed by name with nothing else known: no size, no dates, not enterable, the kind of the name.
void expectNamesOnly(const std::vector<FileEntry>& entries, const std::set<std::string>& names)
{
    EXPECT_EQ(namesOf(entries), names);
    for (const FileEntry& entry : entries) {
        EXPECT_FALSE(entry.hasDetails()) << entry.name();
        EXPECT_FALSE(entry.size()) << entry.name();
        EXPECT_FALSE(entry.modified()) << entry.name();
        EXPECT_FALSE(entry.created()) << entry.name();
        EXPECT_FALSE(entry.isFolder()) << entry.name();
        // Uses the uncached look-up, so the expected type does not come from the memo that may
        // have answered for the entry.
        const ContentType type = ContentType::forFileNameUncached(entry.name());
        ASSERT_TRUE(entry.contentType()) << entry.name();
        EXPECT_EQ(entry.contentType()->name(), type.name()) << entry.name();
        const auto system = type.isDefault() ? std::nullopt : std::optional(type.comment());
        // The size is passed as unknown, and both flags as false, because nothing but the name
        // could be read.
        EXPECT_EQ(entry.kind(), FileEntry::kind(displayString(entry.url().pathExtension()), false, false, std::nullopt,
                                                system, type.mimeType()))
            << entry.name();
    }
}

// Joins the batches in the order they arrived, which the tests of the listing's order depend on.
std::vector<FileEntry> allEntries(const BatchLog& log)
{
    std::vector<FileEntry> entries;
    for (const auto& batch : log.batches)
        entries.insert(entries.end(), batch.entries.begin(), batch.entries.end());
    return entries;
}

TEST(DirectoryLoaderStream, BatchesGrowAndTheLastIsComplete)
{
    struct Case {
        std::size_t items;
        std::vector<std::size_t> sizes;
    };
    // Batches hold up to 256 items, then 2048, then 8192 each. For 25,000 items that gives 256 +
    // 2048 + 8192 + 8192 = 18,688, leaving 6312 for the last. When the items end exactly at a
    // batch's limit, as with 256 or 2304, an empty batch follows to say that the listing is
    // complete. An empty folder likewise gives one empty batch.
    const std::vector<Case> cases {
        {0, {0}},
        {1, {1}},
        {256, {256, 0}},
        {257, {256, 1}},
        {2'304, {256, 2048, 0}},
        {10'000, {256, 2048, 7696}},
        {25'000, {256, 2048, 8192, 8192, 6312}},
    };
    for (const Case& c : cases) {
        TempTree tree;
        const std::string folder = tree.folder("items");
        makeFiles(folder, c.items);
        const auto log = streamed(folder);
        EXPECT_EQ(log->sizes(), c.sizes) << c.items << " items";
        ASSERT_FALSE(log->batches.empty());
        for (std::size_t i = 0; i < log->batches.size(); ++i) {
            // Only the last batch may say it is complete: a receiver that saw the mark earlier
            // would take a partial listing for the whole.
            EXPECT_EQ(log->batches[i].complete, i + 1 == log->batches.size()) << c.items << " items, batch " << i;
            EXPECT_EQ(log->batches[i].folder.path(), folder);
        }
        // The sizes checked above add up to the number of items, so this many distinct names means
        // that none was repeated or left out.
        EXPECT_EQ(namesOf(allEntries(*log)).size(), c.items) << "every item once";
    }
}

// The items' status is read and their entries built on several threads, streamed or whole: the
// entries still come in the folder's order, each the same value a read of that item alone gives,
// links to folders and items of every kind included.
TEST(DirectoryLoaderStream, EntriesKeepTheFoldersOrderAndValues)
{
    TempTree tree;
    const std::string folder = tree.folder("mixed");
    const char* extensions[] = {".txt", "", ".tar.gz", ".JPG", ".ts"};
    for (int i = 0; i < 3'000; ++i) {
        const std::string name = "item" + std::to_string(i) + extensions[i % 5];
        // Item 0 and each 97th after it is a folder, and each 89th otherwise a link. An odd number
        // links to ".", the folder itself, and an even one to a missing name: item 89 leads to a
        // folder, item 178 nowhere. The rest are files of 0 to 6 bytes, so neighbours differ in
        // size and an entry paired with the wrong item shows up.
        if (i % 97 == 0)
            tree.folder("mixed/" + name);
        else if (i % 89 == 0)
            ASSERT_EQ(::symlink(i % 2 ? "." : "nowhere", (folder + "/" + name).c_str()), 0);
        else
            tree.file("mixed/" + name, std::string(std::size_t(i % 7), 'x'));
    }
    // ext4 reports no blocks for a file in the middle of its delayed write-back: written out
    // first, each file's allocated size stays the same across the three reads.
    {
        const int settling = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(settling, 0);
        ASSERT_EQ(::syncfs(settling), 0);
        ::close(settling);
    }
    const auto log = streamed(folder);
    const std::vector<FileEntry> entries = allEntries(*log);
    const Listing whole = runTask(DirectoryLoader::load(URL::fileURL(folder), false, kNoApplications));

    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // The names come in the order the system returns them, unsorted. That order serves as the
    // reference, so nothing may be added to or removed from the folder between the reads.
    const auto names = DirectoryEntryName::names(descriptor);
    ASSERT_TRUE(names);
    const FileEntry::FolderItems items(URL::fileURL(folder, true));
    std::vector<FileEntry> alone;
    // Reads one item after another on this thread, which gives the values that the reads on
    // several threads must reproduce.
    for (const std::string& name : *names)
        alone.push_back(*FileEntry::fromFolderItem(descriptor, items, name));
    ::close(descriptor);
    // The sizes are asserted first, since the loop indexes both lists with the same number.
    for (const auto& [how, read] : {std::pair {"streamed", &entries}, std::pair {"whole", &whole.entries}}) {
        ASSERT_EQ(read->size(), alone.size()) << how;
        for (std::size_t i = 0; i < read->size(); ++i)
            EXPECT_EQ((*read)[i], alone[i]) << how << " " << i << ": " << (*read)[i].name() << " / " << alone[i].name();
    }
    // Makes sure the comparison above really covered a link that leads to a folder, such as item
    // 89.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](const FileEntry& entry) { return entry.isSymlink() && entry.isDirectory(); }));
}

TEST(DirectoryLoaderStream, CancellingDuringTheThirdBatchDeliversNoThirdBatch)
{
    TempTree tree;
    const std::string folder = tree.folder("items");
    makeFiles(folder, 10'000);
    CancelSource source;
    auto log = std::make_shared<BatchLog>();
    // Captures the log by reference because the log owns this function: a copied shared_ptr would
    // make it own itself and never be freed. The cancel is posted to the thread's event handling
    // instead of being called here, so the stream first goes on from this batch.
    log->onBatch = [&log, source](const DirectoryLoader::Batch&) {
        // Runs once the stream has gone on to read the third batch.
        if (log->batches.size() == 1)
            ResumeContext::current().post([source]() mutable { source.cancel(); });
    };
    auto streaming = DirectoryLoader::stream(URL::fileURL(folder), false, kNoApplications, {}, recorder(log),
                                             source.token());
    // The token is the only thing that stops this stream: 10,000 items would have given a third
    // batch of 7696.
    EXPECT_THROW(runTask(std::move(streaming)), Cancelled);
    EXPECT_EQ(log->sizes(), (std::vector<std::size_t> {256, 2048}));
    // The third batch's read ends on its thread and hands on through the loader's.
    ASSERT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0; }));
    // Without this wait, a third batch still on its way through the handing queue would arrive
    // after the check below and go unnoticed.
    ASSERT_TRUE(handedOn());
    EXPECT_EQ(log->arrived(), 2u);
}

// The next batch is read while the receiver holds one, and no further: with the receiver
// holding the first batch, the second is read at once and nothing after it. Items removed
// meanwhile show which batches were read before: the second comes whole, the rest empty.
QCoro::Task<void> holdFirst(std::shared_ptr<BatchLog> log, std::shared_ptr<OneShot<bool>> release,
                            DirectoryLoader::Batch batch)
{
    // Must be read before the batch is added, because adding it raises the count and no batch
    // would then look like the first.
    const bool first = log->arrived() == 0;
    log->add(std::move(batch));
    // The stream waits for this coroutine before it hands over another batch, so suspending here
    // is what holds it back.
    if (first)
        co_await OneShot<bool>::wait(release);
}

TEST(DirectoryLoaderStream, ReadsOneBatchAheadOfTheReceiverAndNoFurther)
{
    TempTree tree;
    const std::string folder = tree.folder("items");
    makeFiles(folder, 4000);
    // Threads left by an earlier test would otherwise be counted in the waits below.
    ASSERT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0; }));
    auto log = std::make_shared<BatchLog>();
    auto release = std::make_shared<OneShot<bool>>();
    // A plain lambda that calls the coroutine rather than being one. holdFirst takes its arguments
    // by value, so they live in its own frame while it is suspended and do not depend on this
    // lambda.
    DirectoryLoader::Receive receive = [log, release](DirectoryLoader::Batch batch) {
        return holdFirst(log, release, std::move(batch));
    };
    auto streaming = DirectoryLoader::stream(URL::fileURL(folder, true), false, kNoApplications, {}, receive, {});
    // One batch has arrived and no thread is left, so the read ahead has ended as well. Waiting
    // for the arrival alone could delete the items while the second batch was still being read.
    ASSERT_TRUE(test::waitUntil([&] { return log->arrived() == 1 && OwnThread::liveThreads() == 0; }));
    ASSERT_TRUE(handedOn());
    EXPECT_EQ(OwnThread::liveThreads(), 0u) << "no read starts while the receiver holds a batch";

    // From here on, a batch read later finds nothing. Of the 4000 items, 256 and 2048 have been
    // read, and the remaining 1696 must not turn up.
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        std::filesystem::remove(item.path(), ignored);
    // Ends the wait in holdFirst. Later batches are not held, so the stream can run to its end.
    release->answer(true);
    runTask(std::move(streaming), std::chrono::seconds(60));

    const auto sizes = log->sizes();
    // At least one batch has to follow the two full ones, since the second did not reach the end
    // of the folder. How many empty ones come is left open; the names not yet read may be spread
    // over more than one.
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], 256u);
    EXPECT_EQ(sizes[1], 2048u) << "read ahead while the first batch was held";
    for (std::size_t i = 2; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 0u) << "batch " << i << " was read after the items went";
    EXPECT_TRUE(log->batches.back().complete);
}

// A hold lets the first batch through and reads nothing more until it ends: items removed while
// it lasts are missing from every later batch, which are read only after it ended.
TEST(DirectoryLoaderStream, AHoldReadsOnlyTheFirstBatchUntilItEnds)
{
    TempTree tree;
    const std::string folder = tree.folder("items");
    makeFiles(folder, 4000);
    ASSERT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0; }));
    // Made before the stream starts, and kept by pointer so that the test can end the hold at a
    // chosen moment rather than at the end of a scope.
    auto hold = std::make_unique<DirectoryLoader::FirstBatchHold>();
    auto log = std::make_shared<BatchLog>();
    auto streaming = DirectoryLoader::stream(URL::fileURL(folder, true), false, kNoApplications, {}, recorder(log), {});
    // Once the first batch is here and no thread lives, a read started in spite of the hold would
    // have left its batch with the handing queue, which handedOn then empties.
    ASSERT_TRUE(test::waitUntil([&] { return log->arrived() == 1 && OwnThread::liveThreads() == 0; }));
    ASSERT_TRUE(handedOn());
    EXPECT_EQ(log->arrived(), 1u) << "nothing reaches the receiver while held";
    EXPECT_EQ(OwnThread::liveThreads(), 0u) << "no read starts while held";

    // Removed while the hold lasts. Without a hold the second batch would have been read by now
    // and would still bring its 2048 items.
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        std::filesystem::remove(item.path(), ignored);
    // Destroying the hold is what lets the stream go on; waiting for the stream before this would
    // never end.
    hold.reset();
    runTask(std::move(streaming), std::chrono::seconds(60));

    const auto sizes = log->sizes();
    // Two batches are enough here, against three in the test before: the second is not read ahead,
    // so it may already be the empty last one.
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], 256u);
    for (std::size_t i = 1; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 0u) << "batch " << i << " was read after the hold ended";
    EXPECT_TRUE(log->batches.back().complete);
}

// Cancelled while held, a stream ends with Cancelled at once and delivers nothing more; a stream
// started once the hold has ended is not held, and one without a hold reads the folder whole.
TEST(DirectoryLoaderStream, AHeldStreamEndsWhenCancelledAndAnEndedHoldHoldsNothing)
{
    TempTree tree;
    const std::string folder = tree.folder("items");
    makeFiles(folder, 3000);
    {
        // The hold lasts to the end of this block, past the cancel, so the stream cannot have
        // ended because it was let go.
        DirectoryLoader::FirstBatchHold hold;
        CancelSource source;
        auto log = std::make_shared<BatchLog>();
        auto streaming = DirectoryLoader::stream(URL::fileURL(folder, true), false, kNoApplications, {},
                                                 recorder(log), source.token());
        // Cancelling only after the first batch makes sure the stream is really waiting on the
        // hold and is not stopped before it began.
        ASSERT_TRUE(test::waitUntil([&] { return log->arrived() == 1; }));
        source.cancel();
        EXPECT_THROW(runTask(std::move(streaming), std::chrono::seconds(10)), Cancelled);
        EXPECT_EQ(log->arrived(), 1u);
    }
    // Started after the block, when the hold is gone. With 3000 items it needs a second batch,
    // which a hold still in force would keep back.
    const auto after = streamed(folder);
    EXPECT_EQ(allEntries(*after).size(), 3000u);
    EXPECT_TRUE(after->batches.back().complete);
}

TEST(DirectoryLoaderStream, CancelledBeforeItStartsReadsNothing)
{
    TempTree tree;
    const std::string folder = tree.folder("items");
    makeFiles(folder, 3);
    CancelSource source;
    source.cancel();
    auto log = std::make_shared<BatchLog>();
    // streamed passes the exception on, so a token cancelled beforehand ends in Cancelled and not
    // in an empty listing that looks complete.
    EXPECT_THROW(streamed(folder, false, source.token()), Cancelled);
}

TEST(DirectoryLoaderStream, HiddenItemsOnlyWhenShown)
{
    TempTree tree;
    tree.file("f/.DS_Store");
    tree.file("f/.env");
    tree.file("f/shown.txt");
    tree.folder("f/.git");
    // Hidden here means a leading dot, for files and folders alike.
    EXPECT_EQ(namesOf(allEntries(*streamed(tree.path("f")))), (std::set<std::string> {"shown.txt"}));
    EXPECT_EQ(namesOf(allEntries(*streamed(tree.path("f"), true))),
              (std::set<std::string> {".DS_Store", ".env", "shown.txt", ".git"}));
}

TEST(DirectoryLoaderStream, ListsOnlyTheFoldersOwnItems)
{
    TempTree tree;
    tree.file("f/sub/deep/x.txt");
    tree.file("f/a.txt", "abc");
    tree.symlink("f/toSub", "sub");
    tree.symlink("f/dangling", "gone");
    tree.fifo("f/pipe");
    // A name with a byte that is not UTF-8 and a line break: both are allowed on Linux, and the
    // name must come back byte for byte.
    const std::string odd = "caf\xE9\n-name";
    tree.file("f/" + odd);
    const auto entries = allEntries(*streamed(tree.path("f")));
    EXPECT_EQ(namesOf(entries), (std::set<std::string> {"sub", "a.txt", "toSub", "dangling", "pipe", odd}));
    for (const FileEntry& entry : entries) {
        // The path and the key are built from the raw name, so even the odd one still leads to its
        // file.
        EXPECT_EQ(entry.url().path(), tree.path("f/" + entry.name()));
        EXPECT_EQ(entry.locationKey(), tree.path("f/" + entry.name()));
        // A link to a folder counts as a directory and, like one, has no size, yet stays marked as
        // a link. A dangling link is still listed, as a link that is not a directory.
        if (entry.name() == "toSub") {
            EXPECT_TRUE(entry.isSymlink());
            EXPECT_FALSE(entry.isAlias());
            EXPECT_TRUE(entry.isDirectory());
            EXPECT_FALSE(entry.size());
        } else if (entry.name() == "dangling") {
            EXPECT_TRUE(entry.isSymlink());
            EXPECT_FALSE(entry.isDirectory());
        } else if (entry.name() == "a.txt") {
            // Three bytes were written to this file, "abc".
            EXPECT_EQ(entry.size(), 3);
        } else if (entry.name() == "pipe") {
            EXPECT_FALSE(entry.isRegular());
            EXPECT_FALSE(entry.isDirectory());
        } else if (entry.name() == odd) {
            // Only the text for display is converted; name() keeps the bytes.
            EXPECT_EQ(entry.displayName(), displayString(odd));
        }
    }
}

TEST(DirectoryLoaderStream, ALinkToAFolderReadsTheTarget)
{
    TempTree tree;
    tree.file("target/one");
    tree.file("target/two");
    tree.symlink("link", "target");
    const auto log = streamed(tree.path("link"));
    ASSERT_EQ(log->batches.size(), 1u);
    // The batch names the target and not the link, and the items' paths lie under the target.
    // Whoever compares a batch's folder with the one asked for must expect them to differ.
    EXPECT_EQ(log->batches[0].folder.path(), tree.path("target"));
    EXPECT_EQ(namesOf(log->batches[0].entries), (std::set<std::string> {"one", "two"}));
    for (const FileEntry& entry : log->batches[0].entries)
        EXPECT_EQ(entry.url().path(), tree.path("target/" + entry.name()));
}

// A folder that cannot be opened fails before any batch, with what really went wrong.
TEST(DirectoryLoaderStream, AFolderThatCannotBeOpenedFailsBeforeAnyBatch)
{
    TempTree tree;
    tree.file("file.txt");
    // A link to itself can never be resolved, so opening it gives ELOOP.
    tree.symlink("loop", "loop");
    struct Case {
        std::string path;
        std::optional<FileError::Code> code;
        int posix;
    };
    // A missing folder and a path that is a file both come as noSuchFile, told apart only by the
    // POSIX code, ENOENT or ENOTDIR. ELOOP has no FileError code of its own and comes as a
    // PosixError, which the empty code stands for.
    const std::vector<Case> cases {
        {tree.path("missing"), FileError::Code::noSuchFile, ENOENT},
        {tree.path("file.txt"), FileError::Code::noSuchFile, ENOTDIR},
        {tree.path("loop"), std::nullopt, ELOOP},
    };
    for (const Case& c : cases) {
        // The log is made here and not by streamed, because it has to be looked at after the
        // stream has thrown.
        auto log = std::make_shared<BatchLog>();
        auto streaming = DirectoryLoader::stream(URL::fileURL(c.path), false, kNoApplications, {}, recorder(log), {});
        try {
            runTask(std::move(streaming));
            ADD_FAILURE() << c.path << " was read";
        } catch (const FileError& error) {
            ASSERT_TRUE(c.code) << c.path;
            EXPECT_EQ(error.code, *c.code) << c.path;
            EXPECT_EQ(error.posixCode, c.posix) << c.path;
        } catch (const PosixError& error) {
            EXPECT_FALSE(c.code) << c.path;
            EXPECT_EQ(error.code, c.posix) << c.path;
        }
        // The failure must come instead of a batch: an empty one would look like an empty folder.
        EXPECT_TRUE(log->batches.empty()) << c.path;
    }
}

TEST(DirectoryLoaderStream, UnreadableFolderAndUnreadableItems)
{
    TempTree tree;
    // With no rights at all, even opening the folder for reading fails, unlike namesOnly below,
    // which may be read but not searched.
    const std::string closed = tree.folder("closed");
    makeFiles(closed, 3);
    ::chmod(closed.c_str(), 0);
    // Names can be listed but nothing about the items can be read.
    const std::string namesOnly = tree.folder("namesOnly");
    // The files are made before the rights are taken away, since nothing could be created in the
    // folder afterwards.
    makeFiles(namesOnly, 3);
    ::chmod(namesOnly.c_str(), 0444);
    // Root passes over permission bits, so without these checks both folders would read normally
    // and the test would prove nothing. They are turned on only once the tree is ready.
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";

    auto log = std::make_shared<BatchLog>();
    auto streaming = DirectoryLoader::stream(URL::fileURL(closed), false, kNoApplications, {}, recorder(log), {});
    try {
        runTask(std::move(streaming));
        ADD_FAILURE() << "an unreadable folder was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::noPermission);
        EXPECT_EQ(error.posixCode, EACCES);
    }
    EXPECT_TRUE(log->batches.empty());

    // Items whose values cannot be read stay listed by their names.
    const auto items = streamed(namesOnly);
    ASSERT_EQ(items->batches.size(), 1u);
    EXPECT_TRUE(items->batches[0].complete);
    expectNamesOnly(items->batches[0].entries, {"f0", "f1", "f2"});
    // The whole read has to fall back to bare names just as the stream does.
    const Listing whole = runTask(DirectoryLoader::load(URL::fileURL(namesOnly), false, kNoApplications));
    expectNamesOnly(whole.entries, {"f0", "f1", "f2"});
    try {
        runTask(DirectoryLoader::load(URL::fileURL(closed), false, kNoApplications));
        ADD_FAILURE() << "an unreadable folder was loaded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::noPermission);
    }
}

// Runs a program with one more environment variable, its output going to a file; its exit status,
// or none when it did not end within two minutes. By fork and exec: QProcess starts children with
// vfork semantics, which ThreadSanitizer cannot follow.
std::optional<int> runProgram(std::vector<std::string> arguments, std::string variable, const std::string& logPath)
{
    // Both arrays point into strings owned by this function, which is why the arguments are taken
    // by value and must stay unchanged until the child has started. execve needs a null pointer at
    // the end of each.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry)
        envp.push_back(*entry);
    // Added to a copy of the environment's pointers, so this process's own environment stays as it
    // was for later tests.
    envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The file closes itself on exec, but dup2 clears that flag on its copies, so the child keeps
    // its output and its error stream and no third descriptor.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0)
        return std::nullopt;
    // Everything that allocates is done before this line. Other threads may hold locks at the
    // moment of the fork, and the child has only this one thread, so up to the exec it may make
    // only calls such as dup2, execve and _exit. If execve fails, the child ends with 127, and
    // without running this process's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log);
    if (child < 0)
        return std::nullopt;
    // 1200 tries, 100 milliseconds apart, make up the two minutes.
    for (int tries = 0; tries < 1200; ++tries) {
        int status = 0;
        // A child ended by a signal is reported as a shell does, 128 plus the signal's number:
        // SIGKILL, 9, gives 137. That cannot be taken for success, which is 0.
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been killed and waited for by now, so it neither runs on nor stays behind as a
    // zombie.
    return std::nullopt;
}

// Set for the child process the test below starts: the folder to list there.
constexpr char kNamesOnlyFolder[] = "VF_TEST_NAMES_ONLY_FOLDER";
const std::set<std::string> kNamesOnlyItems {"notes.txt", "README", "photo.JPG", "data"};

// The child's half of AFolderWithoutSearchPermissionListsItsNames, run as a user without rights to
// search the folder.
TEST(DirectoryLoaderUnprivileged, DISABLED_ListsTheNamesOfAFolderItCannotSearch)
{
    // Without the variable the test fails rather than skips, so it cannot count as passed when it
    // was started by mistake.
    const char* folder = std::getenv(kNamesOnlyFolder);
    ASSERT_TRUE(folder) << "runs only in the child of AFolderWithoutSearchPermissionListsItsNames";
    // Root could search the folder in spite of its mode, and the listing would then show full
    // details.
    ASSERT_NE(::geteuid(), 0u);
    // The stream is tried first and the whole read after it, against the same folder and with the
    // same expectations.
    const auto log = streamed(folder);
    ASSERT_FALSE(log->batches.empty());
    EXPECT_TRUE(log->batches.back().complete);
    expectNamesOnly(allEntries(*log), kNamesOnlyItems);
    expectNamesOnly(runTask(DirectoryLoader::load(URL::fileURL(folder), false, kNoApplications)).entries,
                    kNamesOnlyItems);
}

TEST(DirectoryLoaderStream, AFolderWithoutSearchPermissionListsItsNames)
{
    TempTree tree;
    const std::string folder = tree.folder("readOnly");
    for (const std::string& name : kNamesOnlyItems)
        tree.file("readOnly/" + name, "some bytes");
    ::chmod(folder.c_str(), 0444);
    ::chmod(tree.root().c_str(), 0755);
    // As root the listing runs as another user: every folder above must let that user through.
    for (std::string above = tree.root(); ::geteuid() == 0 && above.size() > 1;
         above = above.substr(0, above.rfind('/'))) {
        // Walks up from the tree one folder at a time: for /a/b it looks at /a/b and then at /a,
        // and stops there. A folder without the search bit for others would keep the child from
        // reaching the listing at all, which would look like a failure of the loader.
        struct stat status {};
        if (::stat(above.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH))
            GTEST_SKIP() << above << " cannot be searched by another user";
        if (above.rfind('/') == 0)
            break;
    }
    // The link is resolved here, in this process. Passed on as it stands, /proc/self/exe would
    // mean setpriv once that program runs, and not this test program.
    std::vector<std::string> arguments {QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString(),
                                        "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=DirectoryLoaderUnprivileged.*"};
    if (::geteuid() == 0) {
        // Tests run as root in CI: the listing runs as nobody.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            GTEST_SKIP() << "no setpriv to drop root's rights";
        // setpriv goes in front and the test program's path and options become its arguments. The
        // supplementary groups are cleared too, so that none of root's can still grant access.
        arguments.insert(arguments.begin(),
                         {setpriv.toStdString(), "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    // This process opens the log before the fork, so the child can write to it whatever user it
    // becomes.
    const std::string log = tree.path("child.log");
    const std::optional<int> status
        = runProgram(std::move(arguments), std::string(kNamesOnlyFolder) + "=" + folder, log);
    // Read only after the child has ended, and then added to the checks' messages, because the
    // child's own failures appear nowhere else.
    std::string output;
    if (std::FILE* file = std::fopen(log.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            output.append(buffer, n);
        std::fclose(file);
    }
    ASSERT_TRUE(status) << "the child did not finish: " << output;
    EXPECT_EQ(*status, 0) << output;
    // The exit status alone is not enough: a run whose filter matches no test, or whose test is
    // skipped, also ends with 0. The line must say that one test passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(DirectoryLoaderStream, ApplicationsFoldersAreOne)
{
    TempTree tree;
    tree.file("installed/a.desktop");
    tree.file("installed/Utilities/x");
    tree.file("user/Utilities/y");
    tree.file("user/b.desktop");
    // The installed folder comes first and the user's second. The order of the entries below
    // follows from that.
    const ApplicationsFolders folders {URL::fileURL(tree.path("installed")), URL::fileURL(tree.path("user"))};
    auto log = std::make_shared<BatchLog>();
    runTask(DirectoryLoader::stream(URL::fileURL(tree.path("installed")), false, folders, {}, recorder(log), {}));
    const auto entries = allEntries(*log);
    // Two items from each folder. Both hold a folder called Utilities, and the two stay separate
    // entries, so a name alone does not identify an entry in this listing.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[0].url().path().starts_with(tree.path("installed/")));
    EXPECT_TRUE(entries[1].url().path().starts_with(tree.path("installed/")));
    EXPECT_TRUE(entries[2].url().path().starts_with(tree.path("user/")));
    EXPECT_TRUE(entries[3].url().path().starts_with(tree.path("user/")));
    // The merged listing goes by the installed folder's path, even though its last items come from
    // the user's.
    EXPECT_EQ(log->batches.back().folder.path(), tree.path("installed"));

    const Listing loaded = runTask(DirectoryLoader::load(URL::fileURL(tree.path("installed")), false, folders));
    EXPECT_EQ(loaded.entries.size(), 4u);

    // A missing user folder is no failure: the listing then holds the installed items alone.
    const ApplicationsFolders userMissing {URL::fileURL(tree.path("installed")), URL::fileURL(tree.path("none"))};
    const Listing alone = runTask(DirectoryLoader::load(URL::fileURL(tree.path("installed")), false, userMissing));
    EXPECT_EQ(namesOf(alone.entries), (std::set<std::string> {"a.desktop", "Utilities"}));
}

// A whole read that is cancelled answers at once, and its thread stops at its next item: it
// never goes on to the second folder of a merged listing.
TEST(DirectoryLoaderWhole, ACancelledReadStopsAtItsNextItem)
{
    TempTree tree;
    makeFiles(tree.folder("installed"), 2000);
    tree.file("user/b.desktop");
    const ApplicationsFolders folders {URL::fileURL(tree.path("installed")), URL::fileURL(tree.path("user"))};
    // First the simple case, a token cancelled before the read begins.
    CancelSource before;
    before.cancel();
    EXPECT_THROW(runTask(DirectoryLoader::load(URL::fileURL(tree.path("installed")), false, folders, {},
                                               before.token())),
                 Cancelled);

    CancelSource source;
    // The first hook cancels while the read is opening the installed folder, so the read is surely
    // under way and has 2000 items still ahead of it. The second hook does nothing but note
    // whether the user's folder was ever opened.
    test::OpenHook cancelling(tree.path("installed"), [&source] { source.cancel(); });
    test::OpenHook second(tree.path("user"), [] {});
    if (!cancelling.isActive() || !second.isActive())
        GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
    // Taken after the hooks are set up and before the read starts, so that only the read's own
    // thread can raise the count above it.
    const std::size_t threadsBefore = OwnThread::liveThreads();

    EXPECT_THROW(runTask(DirectoryLoader::load(URL::fileURL(tree.path("installed")), false, folders, {},
                                               source.token())),
                 Cancelled);
    // The task throws without waiting for its thread. Looking at the second hook before that
    // thread has ended could miss a folder opened a moment later.
    ASSERT_TRUE(test::waitUntil([&] { return OwnThread::liveThreads() <= threadsBefore; }));
    // Shows that the cancel came from the hook; otherwise the check after it would say nothing.
    EXPECT_TRUE(cancelling.ran());
    EXPECT_FALSE(second.ran()) << "the read went on after it was cancelled";
}

TEST(DirectoryLoaderPreview, RefusesMoreThanTheLimit)
{
    TempTree tree;
    const std::string folder = tree.folder("items");
    makeFiles(folder, 3);
    // The limit is inclusive: three items pass with a limit of 3.
    const Listing three = runTask(DirectoryLoader::loadPreview(URL::fileURL(folder), false, kNoApplications, {}, 3));
    EXPECT_EQ(three.entries.size(), 3u);
    tree.file("items/.hidden");
    EXPECT_EQ(runTask(DirectoryLoader::loadPreview(URL::fileURL(folder), false, kNoApplications, {}, 3)).entries.size(),
              3u)
        << "hidden items left out do not count";
    // Adds one more visible item, numbered apart from the first three so that it does not
    // overwrite one of them. Four against a limit of 3 is refused as a whole and not cut down to
    // three.
    makeFiles(folder, 1, 100);
    try {
        runTask(DirectoryLoader::loadPreview(URL::fileURL(folder), false, kNoApplications, {}, 3));
        ADD_FAILURE() << "four items were accepted";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::tooLarge);
    }

    CancelSource source;
    source.cancel();
    // The limit of 10 leaves room for the four items, so only the token can be the reason for the
    // failure.
    EXPECT_THROW(runTask(DirectoryLoader::loadPreview(URL::fileURL(folder), false, kNoApplications, {}, 10,
                                                      source.token())),
                 Cancelled);
}

TEST(DirectoryLoaderPreview, ItemsThatCannotBeReadCountToo)
{
    TempTree tree;
    const std::string folder = tree.folder("namesOnly");
    // Four items that can be listed but not examined, since the folder loses its search right
    // below.
    makeFiles(folder, 4);
    ::chmod(folder.c_str(), 0444);
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    // Tried on both sides of the limit: with 3 the four bare names are too many, with 4 they all
    // come back. If unreadable items were left out of the count, the first call would succeed.
    EXPECT_THROW(runTask(DirectoryLoader::loadPreview(URL::fileURL(folder), false, kNoApplications, {}, 3)), FileError);
    EXPECT_EQ(runTask(DirectoryLoader::loadPreview(URL::fileURL(folder), false, kNoApplications, {}, 4)).entries.size(),
              4u);
}

// A copy's folder is brought up to date first and then read whole, in one batch.
TEST(DirectoryLoaderCopies, ProviderRefreshesBeforeTheRead)
{
    TempTree tree;
    const std::string copy = tree.folder("copy/server/docs");
    // More than the 256 items of a usual first batch, so that a single batch shows the folder was
    // not streamed in steps.
    makeFiles(copy, 300);
    auto provider = std::make_shared<test::FakeCopyProvider>(tree.path("copy"));
    provider->serverNames = {"remote.txt"};
    const CopyProviders copies({provider}, nullptr);
    ASSERT_TRUE(copies.contains(URL::fileURL(copy)));
    // The name begins with "copy" but is another folder: membership goes by whole path components,
    // not by the leading characters.
    EXPECT_FALSE(copies.contains(URL::fileURL(tree.path("copyother"))));

    const auto log = streamed(copy, false, {}, copies);
    // The 300 local files and the server's remote.txt make 301. The latter can only be there if
    // the refresh ended before the folder was read.
    ASSERT_EQ(log->batches.size(), 1u);
    EXPECT_TRUE(log->batches[0].complete);
    EXPECT_EQ(log->batches[0].entries.size(), 301u);
    EXPECT_TRUE(namesOf(log->batches[0].entries).contains("remote.txt"));
    ASSERT_EQ(provider->refreshed.size(), 1u);
    // The refresh brings in the item's name without its contents, which is what marks it as a
    // placeholder.
    EXPECT_TRUE(copies.isPlaceholder(URL::fileURL(copy + "/remote.txt")));

    const Listing loaded = runTask(DirectoryLoader::load(URL::fileURL(copy), false, kNoApplications, copies));
    EXPECT_EQ(loaded.entries.size(), 301u);
    // The count goes from 1 to 2: a whole load refreshes again and does not rely on the stream's
    // refresh just before.
    EXPECT_EQ(provider->refreshed.size(), 2u);

    const Listing preview = runTask(DirectoryLoader::loadPreview(URL::fileURL(copy), false, kNoApplications, copies, 500));
    EXPECT_EQ(preview.entries.size(), 301u);
    // A preview goes through the provider's own preview call, which is counted apart from the
    // refreshes.
    EXPECT_EQ(provider->previewed.size(), 1u);
    // When the provider fails, the preview must fail with the same code and not fall back to the
    // local files, although these could still be read.
    provider->previewFailure = EHOSTUNREACH;
    try {
        runTask(DirectoryLoader::loadPreview(URL::fileURL(copy), false, kNoApplications, copies, 500));
        ADD_FAILURE() << "the provider's failure was lost";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, EHOSTUNREACH);
    }
}

// Stands in for the store of container copies and decides by path and name alone. One exact path
// is the engine's folder, and the beginning of an item's name says whether it is a container or a
// stack. No container engine is needed.
class FakeContainerCopies final : public ContainerCopyStore {
public:
    explicit FakeContainerCopies(std::string engine) : m_engine(std::move(engine)) {}
    std::optional<ContainerEngine> engineFolder(const URL& url) const override
    {
        // Compares the whole path, so folders inside the engine's folder or beside it are not
        // engine folders themselves.
        if (url.path() != m_engine)
            return std::nullopt;
        return ContainerEngine {"/run/docker.sock", QStringLiteral("Docker"), QStringLiteral("1.41")};
    }
    bool isContainerTop(const URL& url) const override { return url.lastPathComponent().starts_with("container"); }
    // Looks at the name only and says yes in any folder. It is for the loader to ask about the
    // parent folder first, which the test below relies on.
    bool isStack(const URL& url) const override { return url.lastPathComponent().starts_with("stack"); }

private:
    std::string m_engine;
};

TEST(DirectoryLoaderCopies, ContainerKindsInWholeReadsOnly)
{
    TempTree tree;
    tree.folder("engine/container-web");
    tree.folder("engine/stack-shop");
    tree.folder("engine/plain");
    tree.folder("other/stack-elsewhere");
    // No copy providers, only the container store, so nothing is refreshed and just the kinds can
    // differ.
    const CopyProviders copies({}, std::make_shared<FakeContainerCopies>(tree.path("engine")));
    const Listing listing = runTask(DirectoryLoader::load(URL::fileURL(tree.path("engine")), false, kNoApplications, copies));
    ASSERT_EQ(listing.entries.size(), 3u);
    for (const FileEntry& entry : listing.entries) {
        // "plain" matches neither beginning and keeps the usual kind, even inside the engine's
        // folder.
        const QString expected = entry.name() == "container-web" ? QStringLiteral("Container")
            : entry.name() == "stack-shop"                       ? QStringLiteral("Stack")
                                                                 : QStringLiteral("Folder");
        EXPECT_EQ(entry.kind(), expected) << entry.name();
    }
    // The store would call stack-elsewhere a stack by its name, but its parent is not the engine's
    // folder, so it stays a plain folder.
    const Listing other = runTask(DirectoryLoader::load(URL::fileURL(tree.path("other")), false, kNoApplications, copies));
    ASSERT_EQ(other.entries.size(), 1u);
    EXPECT_EQ(other.entries[0].kind(), QStringLiteral("Folder")) << "a stack only in an engine folder";

    // The same folder and the same store as in the first read, yet a preview leaves the container
    // kinds out and shows each item as a folder.
    const Listing preview =
        runTask(DirectoryLoader::loadPreview(URL::fileURL(tree.path("engine")), false, kNoApplications, copies, 10));
    for (const FileEntry& entry : preview.entries)
        EXPECT_EQ(entry.kind(), QStringLiteral("Folder")) << entry.name();
}

} // namespace
} // namespace vf
