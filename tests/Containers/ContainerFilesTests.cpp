/*
 * Drives ContainerFiles with hand-made engine operations and checks how it shares, orders,
 * cancels, limits and announces its work. A test fills in ops, builds the service, and then
 * refreshes, fetches, opens or discards copies kept by the fixture's store. A Gate holds an
 * operation halfway, so that a second call, a cancellation or a discard arrives at a known moment,
 * and counters show how often the engine was asked. Time is the seconds member, which moves only
 * when a test sets it. Notifications are queued, so a test drains the queue or polls before it
 * looks at what was announced.
 */
#include "Containers/ContainerFiles.h"

#include "Containers/Blocking.h"
#include "Containers/CopyWriter.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/FakeEngine.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

using Source = ContainerFiles::Source;
using State = ContainerFiles::State;

// Holds the engine operations of a test until it lets them go (or a deadline passes, so a
// failing test ends).
class Gate {
public:
    // Once opened, the gate stays open and later waits return at once. The caller is not told
    // whether the gate opened or the deadline passed.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 20s, [this] { return m_open; });
    }
    void open()
    {
        {
            // Without the lock, a waiter could find the flag still false, miss the notification
            // and then sleep until the deadline. The lock is released before notifying, so a woken
            // thread can take it at once.
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

using Read = std::function<ContainerListingResult(const Source&, const std::string&)>;

// The parameters are taken by value, so the coroutine's frame owns them for as long as the read
// runs.
QCoro::Task<ContainerListingResult> readOff(Read read, Source source, std::string path)
{
    auto body = [read, source, path] { return read(source, path); };
    co_return co_await blocking(std::move(body));
}

// A listing operation that runs `read` on a thread of its own, as the engine's does.
ContainerFiles::Listing offThread(Read read)
{
    // An ordinary lambda that calls a coroutine and is not one itself: the captures of a coroutine
    // lambda live in the lambda object, which may be gone when the coroutine resumes.
    return [read](Source source, std::string path) { return readOff(read, std::move(source), std::move(path)); };
}

// The kind keeps its default here; folderEntry starts from this entry and changes it.
ListedEntry file(std::string name, std::int64_t size, std::uint32_t mode)
{
    ListedEntry entry;
    entry.name = QString::fromStdString(name);
    entry.size = size;
    entry.mode = mode;
    entry.modified = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    return entry;
}

ListedEntry folderEntry(std::string name)
{
    ListedEntry entry = file(std::move(name), 0, 0755);
    entry.kind = ListedEntry::Kind::directory;
    return entry;
}

std::vector<std::string> namesIn(const URL& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder.path()))
        names.push_back(item.path().filename().string());
    // The directory iterator promises no order, and the tests compare whole lists. Hidden names
    // are included, so leftovers under such names would show too.
    std::sort(names.begin(), names.end());
    return names;
}

// What a fetch leaves: the content in place of the placeholder, readable by all, written by none.
void fill(const URL& placeholder, const QByteArray& content)
{
    // A placeholder has no read or write bits, so an ordinary user has to change its mode before
    // opening it.
    const std::string path = placeholder.path();
    ::chmod(path.c_str(), 0644);
    // Without O_CREAT, a placeholder that has disappeared is not made again, and nothing is
    // written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, content.constData(), content.size());
        ::fchmod(fd, 0444);
        ::close(fd);
    }
}

class ContainerFilesTest : public ::testing::Test {
protected:
    ContainerFilesTest()
    {
        web.id = QString(64, QLatin1Char('a'));
        web.name = QStringLiteral("web");
        // Each notification adds one batch, so the outer size counts announcements and the inner
        // sizes count files.
        center.observe(QLatin1String(ContainerFiles::filesFetched), &observer, [this](const Notification& posted) {
            announced.push_back(posted.userInfo.value(QStringLiteral("urls")).value<std::vector<URL>>());
        });
        ops.now = [this] { return ContainerFiles::Clock::time_point(std::chrono::seconds(1'700'000'000 + seconds)); };
        // By default the engine has no containers; a test that needs some replaces this operation.
        ops.listContainers = [](const ContainerEngine&) { return std::vector<ContainerInfo>(); };
    }
    ~ContainerFilesTest() override
    {
        // A test that failed early may have left an operation at the gate. Opening it first lets
        // that operation finish, so the wait below need not sit out the deadline.
        gate.open();
        if (files) {
            // Fetches ahead run on the files' queue; they end before it does.
            waitUntil([this] {
                return runTask(files->isolated([](State& state) {
                    // Done when no copy is being removed and no container's folder has fetches
                    // ahead left.
                    return state.removals.empty() && std::all_of(state.eager.begin(), state.eager.end(),
                                                                 [](const auto& top) { return top.second.empty(); });
                }));
            });
        }
    }

    // The operations have to be set in ops before this is called.
    void make() { files = std::make_unique<ContainerFiles>(store, ops, &center); }
    // May be called again for the same container: prepare then returns the folder that is already
    // there.
    URL top() { return store->prepare(web, engine); }
    std::size_t announcedCount() const
    {
        std::size_t count = 0;
        for (const auto& batch : announced)
            count += batch.size();
        return count;
    }

    TempTree tree;
    std::shared_ptr<const ContainerCopyStore> store = std::make_shared<const ContainerCopyStore>(
        URL::fileURL(tree.path("Containers.noindex"), true),
        ContainerCopyStore::FolderMarks {&CopyWriter::markDownloaded, &CopyWriter::remember});
    ContainerEngine engine {tree.path("engine.sock"), QStringLiteral("Podman"), QStringLiteral("1.41")};
    ContainerInfo web;
    NotificationCenter center;
    QObject observer;
    std::vector<std::vector<URL>> announced;
    std::atomic<int> seconds {0};
    std::atomic<int> listings {0};
    std::atomic<int> reads {0};
    std::atomic<int> removals {0};
    Gate gate;
    ContainerFiles::Operations ops;
    // Declared last and so destroyed first, while the store, gate, counters and center that its
    // operations use still exist.
    std::unique_ptr<ContainerFiles> files;
};

TEST_F(ContainerFilesTest, TwoRefreshesShareOneListingAndAThirdWithinItsFreshnessListsNothing)
{
    ops.readListing = offThread([this](const Source&, const std::string& path) {
        EXPECT_EQ(path, "/");
        ++listings;
        // Keeps the first listing unfinished until the second refresh has been asked for, so that
        // there is something to share.
        gate.wait();
        return ContainerListingResult {{file("a.txt", 3, 0640)}, {}, ContainerFiles::freshFor};
    });
    make();
    const URL folder = top();
    QCoro::Task<void> first = files->refresh(folder);
    QCoro::Task<void> second = files->refresh(folder);
    ASSERT_TRUE(waitUntil([this] { return listings == 1; }));
    gate.open();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(listings, 1);
    EXPECT_TRUE(store->isPlaceholder(folder.appendingPathComponent("a.txt")));
    // The listing was made at 0 seconds: at 14 it still counts, at 16 it does not and the folder
    // is listed again.
    seconds = 14;
    runTask(files->refresh(folder));
    EXPECT_EQ(listings, 1);
    seconds = 16;
    runTask(files->refresh(folder));
    EXPECT_EQ(listings, 2);
}

TEST_F(ContainerFilesTest, TwoFetchesOfOnePlaceholderReadItOnceAndTheStarterAnnouncesIt)
{
    // Only its owner may read it: nothing fetches it ahead.
    ops.readListing = offThread([](const Source&, const std::string&) {
        return ContainerListingResult {{file("a.txt", 6, 0640)}, {}, ContainerFiles::freshFor};
    });
    ops.readFile = [this](const Source& source, const std::string& path, const URL& placeholder, const StopFlag&) {
        EXPECT_EQ(source.id, web.id);
        EXPECT_EQ(path, "/a.txt");
        ++reads;
        gate.wait();
        fill(placeholder, "hello\n");
    };
    make();
    const URL folder = top();
    runTask(files->refresh(folder));
    const URL item = folder.appendingPathComponent("a.txt");
    ASSERT_TRUE(store->isPlaceholder(item));
    QCoro::Task<void> first = files->fetch({item});
    QCoro::Task<void> second = files->fetch({item});
    // One read has begun and is held at the gate, so neither fetch can have finished yet.
    ASSERT_TRUE(waitUntil([this] { return reads == 1; }));
    gate.open();
    runTask(std::move(first));
    runTask(std::move(second));
    ASSERT_TRUE(drainQueued(2));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(store->isPlaceholder(item));
    // One batch with one file: if the fetch that joined announced it as well, there would be two
    // batches.
    EXPECT_EQ(announced, (std::vector<std::vector<URL>> {{item}}));
}

TEST_F(ContainerFilesTest, CancellingTheOnlyWaiterOfATreeFetchClosesTheEngineConnection)
{
    // The engine answers the archive request and then sends nothing.
    FakeEngine peer(engine.socket,
                    FakeEngine::Script {FakeEngine::send("HTTP/1.1 200 OK\r\nContent-Type: application/x-tar\r\n"
                                                         "Transfer-Encoding: chunked\r\n\r\n"),
                                        FakeEngine::hold()});
    // readTree is left unset, so the service's own operation connects to the fake engine at
    // engine.socket.
    make();
    const URL folder = top();
    CancelSource cancel;
    QCoro::Task<void> copying = files->prepareForCopying({folder}, cancel.token());
    // Cancelling before the request has arrived would leave no open connection whose closing could
    // be seen.
    ASSERT_TRUE(waitUntil([&] { return peer.requests().size() == 1; }));
    EXPECT_TRUE(peer.requests().front().path.contains("/archive?path=")) << peer.requests().front().path.toStdString();
    cancel.cancel();
    // The peer never ends its answer, so the connection closes only if the cancellation reaches
    // the blocked read.
    EXPECT_TRUE(waitUntil([&] { return peer.closedByClient() == 1; }));
    // The caller must learn that the tree was not fetched; the type of the exception is left open.
    EXPECT_ANY_THROW(runTask(std::move(copying)));
}

TEST_F(ContainerFilesTest, CancellingOneOfTwoWaitersOfATreeFetchLetsItGoOn)
{
    std::atomic<bool> stopped {false};
    ops.readTree = [&](const Source&, const std::string&, const URL&, const StopFlag& stop) {
        ++reads;
        gate.wait();
        // Read after the gate, so a stop flag set by the cancellation in the meantime would be
        // seen.
        stopped = stop.isSet();
    };
    make();
    const URL folder = top();
    CancelSource cancel;
    QCoro::Task<void> leaving = files->prepareForCopying({folder}, cancel.token());
    QCoro::Task<void> staying = files->prepareForCopying({folder});
    ASSERT_TRUE(waitUntil([this] { return reads == 1; }));
    cancel.cancel();
    const std::string key = folder.lexicallyStandardized().path();
    // Waits for the count to fall from two to one. If the gate opened sooner, the transfer might
    // end before the cancellation was taken into account and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] {
        return runTask(files->isolated([key](State& state) { return state.fetches.waiterCount(key, CopyFetches::Kind::tree); })) == 1;
    }));
    gate.open();
    runTask(std::move(staying));
    // The waiter that left still gets the transfer's outcome.
    EXPECT_NO_THROW(runTask(std::move(leaving)));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(stopped);
}

TEST_F(ContainerFilesTest, AnInvalidationDuringAListingListsAgainBeforeTheRefreshReturns)
{
    ops.readListing = offThread([this](const Source&, const std::string&) {
        // Only the first listing is held; the one that the invalidation calls for passes straight
        // through.
        if (++listings == 1)
            gate.wait();
        return ContainerListingResult {{}, {}, ContainerFiles::freshFor};
    });
    make();
    const URL folder = top();
    QCoro::Task<void> refreshing = files->refresh(folder);
    ASSERT_TRUE(waitUntil([this] { return listings == 1; }));
    // Forgetting the engine's folder forgets the folders below it.
    runTask(files->invalidate(folder.deletingLastPathComponent()));
    // The listing that ends now began before the invalidation, so its result no longer counts, and
    // the waiting refresh has to list once more.
    gate.open();
    runTask(std::move(refreshing));
    EXPECT_EQ(listings, 2);
}

TEST_F(ContainerFilesTest, AFailedListingIsTriedAgainAtTheNextRefreshAndReported)
{
    std::vector<QString> problems;
    center.observe(QLatin1String(ContainerFiles::copyProblem), &observer, [&](const Notification& posted) {
        problems.push_back(posted.userInfo.value(QStringLiteral("message")).toString());
    });
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void and not fit Read.
    ops.readListing = offThread([this](const Source&, const std::string&) -> ContainerListingResult {
        ++listings;
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    });
    make();
    const URL folder = top();
    // The refresh returns normally: the engine's error is posted as a problem and not thrown to
    // the caller.
    runTask(files->refresh(folder));
    // The clock has not moved, so this shows that a failure is not kept as a fresh result.
    runTask(files->refresh(folder));
    EXPECT_EQ(listings, 2);
    ASSERT_TRUE(drainQueued(2));
    EXPECT_EQ(problems, std::vector<QString>(2, QStringLiteral("“web” no longer exists, or this folder is gone from it.")));
}

TEST_F(ContainerFilesTest, EngineAndProjectFoldersFollowTheContainerListAndOtherFoldersListNothing)
{
    std::atomic<int> asked {0};
    // With a project label, the container belongs at shop/web and not directly in the engine's
    // folder.
    web.compose = ComposeLabels {QStringLiteral("shop"), {}, {}};
    ops.listContainers = [&](const ContainerEngine&) {
        ++asked;
        return std::vector<ContainerInfo> {web};
    };
    ops.readListing = offThread([this](const Source&, const std::string&) {
        ++listings;
        return ContainerListingResult {{}, {}, ContainerFiles::freshFor};
    });
    make();
    const URL engineFolder = store->prepare(engine);
    runTask(files->refresh(engineFolder));
    EXPECT_EQ(asked, 1);
    const URL shop = engineFolder.appendingPathComponent("shop", true);
    // Refreshing the engine's folder alone has created the project folder and the container's
    // folder in it.
    EXPECT_TRUE(store->isContainerTop(shop.appendingPathComponent("web", true)));
    // Fresh for two seconds; then the project's folder asks for the engine's list again.
    seconds = 1;
    runTask(files->refresh(shop));
    EXPECT_EQ(asked, 1);
    seconds = 3;
    runTask(files->refresh(shop));
    EXPECT_EQ(asked, 2);
    // The store's root belongs to no engine and the temporary folder lies outside the tree, so
    // neither may ask for containers.
    runTask(files->refresh(URL::fileURL(store->rootPath(), true)));
    runTask(files->refresh(URL::fileURL(tree.root(), true)));
    EXPECT_EQ(asked, 2);
    // None of these refreshes reads a container's own files.
    EXPECT_EQ(listings, 0);
}

struct SelectionCase {
    const char* name;
    std::vector<std::pair<std::int64_t, std::uint32_t>> files;   // listed size and mode
    // Names in the order they were fetched; the whole list is compared, so the order counts.
    std::vector<std::string> fetched;
};

TEST_F(ContainerFilesTest, ASelectionIsFetchedWithinItsBudgetAndOnlyWhereOthersMayRead)
{
    const SelectionCase cases[] = {
        {"the budget is met exactly", {{60, 0644}, {40, 0644}, {10, 0644}}, {"f0", "f1"}},
        {"the second goes past it", {{60, 0644}, {50, 0644}, {10, 0644}}, {"f0"}},
        {"owner and group only, uncounted", {{60, 0640}, {60, 0644}, {40, 0644}}, {"f1", "f2"}},
    };
    for (const SelectionCase& c : cases) {
        std::vector<ListedEntry> entries;
        for (std::size_t i = 0; i < c.files.size(); ++i)
            entries.push_back(file("f" + std::to_string(i), c.files[i].first, c.files[i].second));
        // Each case gets its own operations and service, leaving the fixture's ops as they were.
        ContainerFiles::Operations caseOps = ops;
        // Sizes past 1 MiB: nothing is fetched ahead of the selection.
        for (ListedEntry& entry : entries)
            entry.size += ContainerFiles::eagerFileSize;
        caseOps.readListing = offThread([entries](const Source&, const std::string&) {
            return ContainerListingResult {entries, {}, ContainerFiles::freshFor};
        });
        std::vector<std::string> fetched;
        std::mutex mutex;
        caseOps.readFile = [&](const Source&, const std::string& path, const URL& placeholder, const StopFlag&) {
            fill(placeholder, "x");
            std::lock_guard lock(mutex);
            fetched.push_back(path.substr(1));
        };
        ContainerFiles service(store, caseOps, &center);
        const URL folder = top();
        runTask(service.refresh(folder));
        std::vector<URL> items;
        for (std::size_t i = 0; i < c.files.size(); ++i)
            items.push_back(folder.appendingPathComponent("f" + std::to_string(i)));
        // Each listed size has one eagerFileSize added and the budget has two, so for two files
        // the small numbers decide: 60 + 40 meets 100 exactly. With 60 + 50 the second file goes
        // past it and ends the selection, although the last file of 10 would still fit. A file of
        // mode 0640 is passed over and uses up none of the budget.
        runTask(service.fetchSelection(items, 100 + 2 * ContainerFiles::eagerFileSize));
        EXPECT_EQ(fetched, c.fetched) << c.name;
        // The next case uses the same folder and file names; files fetched in this one would no
        // longer be placeholders.
        runTask(service.discard(folder));
    }
}

TEST_F(ContainerFilesTest, FilesWhoseContentsCameWithTheListingAreAnnouncedOnceTogether)
{
    ops.readListing = offThread([](const Source&, const std::string&) {
        // The contents also hold a name that is not in the listing, "..", which must be neither
        // written nor announced.
        return ContainerListingResult {{file("a.txt", 2, 0644), file("b.txt", 2, 0644)},
                                       {{"a.txt", "aa"}, {"b.txt", "bb"}, {"..", "up"}},
                                       ContainerFiles::archiveFreshFor};
    });
    // Counts without writing anything, so the contents can only have come with the listing.
    ops.readFile = [this](const Source&, const std::string&, const URL&, const StopFlag&) { ++reads; };
    make();
    const URL folder = top();
    runTask(files->refresh(folder));
    ASSERT_TRUE(drainQueued(2));
    const URL a = folder.appendingPathComponent("a.txt");
    const URL b = folder.appendingPathComponent("b.txt");
    // One batch for both files, not one for each.
    EXPECT_EQ(announced, (std::vector<std::vector<URL>> {{a, b}}));
    EXPECT_FALSE(store->isPlaceholder(a));
    EXPECT_EQ(reads, 0);
}

TEST_F(ContainerFilesTest, AHundredSmallFilesAreFetchedSixAtATimeAndAnnouncedInBatchesOf64)
{
    std::vector<ListedEntry> entries;
    for (int i = 0; i < 100; ++i)
        entries.push_back(file("f" + std::to_string(100 + i), 10, 0644));
    ops.readListing = offThread([entries](const Source&, const std::string&) {
        return ContainerListingResult {entries, {}, ContainerFiles::freshFor};
    });
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    ops.readFile = [&](const Source&, const std::string&, const URL& placeholder, const StopFlag&) {
        {
            std::unique_lock lock(mutex);
            ++running;
            most = std::max(most, running);
            // The last read to begin brings this to 100, which releases the reads still waiting;
            // with fewer than six left, they would otherwise sit out the deadline.
            ++reads;
            changed.notify_all();
            // Each waits for a full set of six, so more than six at once would show.
            changed.wait_for(lock, 20s, [&] { return running >= 6 || reads == 100; });
        }
        // Done without the lock, so the files can be written side by side.
        fill(placeholder, "0123456789");
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    };
    make();
    // Files of 10 bytes that others may read are fetched ahead by the refresh itself; no fetch is
    // asked for.
    runTask(files->refresh(top()));
    ASSERT_TRUE(waitUntil([this] { return announcedCount() == 100; }));
    std::vector<std::size_t> sizes;
    for (const auto& batch : announced)
        sizes.push_back(batch.size());
    // 100 files make one full batch of 64 and a rest of 36.
    EXPECT_EQ(sizes, (std::vector<std::size_t> {64, 36}));
    EXPECT_EQ(reads, 100);
    std::lock_guard lock(mutex);
    // Equality checks both sides: six reads did run together, and never more.
    EXPECT_EQ(most, 6);
}

TEST_F(ContainerFilesTest, TwoDiscardsOfOneCopyRemoveItOnceAndBothReturnAfterItIsGone)
{
    ops.removeCopy = [this](const URL& url) {
        ++removals;
        gate.wait();
        store->remove(url);
    };
    make();
    const URL folder = top();
    QCoro::Task<void> first = files->discard(folder);
    QCoro::Task<void> second = files->discard(folder);
    ASSERT_TRUE(waitUntil([this] { return removals == 1; }));
    // The removal is still held at the gate, so the folder has to be there.
    EXPECT_TRUE(std::filesystem::exists(folder.path()));
    gate.open();
    runTask(std::move(first));
    // The first discard may return only once the folder is gone; the second, which shares its
    // removal, is awaited next.
    EXPECT_FALSE(std::filesystem::exists(folder.path()));
    runTask(std::move(second));
    EXPECT_EQ(removals, 1);
    // Left-over entries would make the service treat the copy as still closing.
    EXPECT_TRUE(runTask(files->isolated([](State& state) { return state.closing.empty() && state.removals.empty(); })));
}

struct PreviewCase {
    const char* name;
    std::size_t entries;
    bool swapped;   // the folder is replaced by another while its listing is read
    const char* error;
};

// Turns an exception into a word that the table of cases can hold; it has to be rethrown for its
// type to be examined.
std::string errorOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PosixError& posix) {
        return posix.code == ESTALE ? "ESTALE" : "errno " + std::to_string(posix.code);
    } catch (const FileError& file) {
        return file.code == FileError::Code::tooLarge ? "tooLarge" : "file error";
    } catch (...) {
        return "other";
    }
}

TEST_F(ContainerFilesTest, APreviewOfASwappedOrOversizedFolderIsRefusedAndWritesNothing)
{
    const PreviewCase cases[] = {
        {"swapped after it was pinned", 1, true, "ESTALE"},
        {"one entry past the bound", ContainerFiles::previewLimit + 1, false, "tooLarge"},
    };
    for (const PreviewCase& c : cases) {
        ContainerFiles::Operations caseOps = ops;
        caseOps.readListing = offThread([](const Source&, const std::string&) {
            return ContainerListingResult {{folderEntry("d")}, {}, ContainerFiles::freshFor};
        });
        const URL folder = top().appendingPathComponent("d", true);
        const std::string moved = folder.lexicallyStandardized().path() + ".old";
        std::vector<ListedEntry> entries;
        for (std::size_t i = 0; i < c.entries; ++i)
            entries.push_back(file("f" + std::to_string(i), 3, 0644));
        // The entries are copied into the operation, while the case and the paths are captured by
        // reference and outlive the service.
        caseOps.readPreviewListing = offThread([&, entries](const Source&, const std::string& path) {
            EXPECT_EQ(path, "/d");
            // The swap happens during the read, after the service has taken hold of the folder: d
            // becomes d.old and an empty folder takes its path. A check by path alone would notice
            // nothing.
            if (c.swapped) {
                std::filesystem::rename(folder.path(), moved);
                std::filesystem::create_directory(folder.path());
            }
            return ContainerListingResult {entries, {}, ContainerFiles::freshFor};
        });
        ContainerFiles service(store, caseOps, &center);
        // This listing creates d, the folder that is previewed next.
        runTask(service.refresh(top()));
        ASSERT_TRUE(std::filesystem::is_directory(folder.path())) << c.name;
        std::exception_ptr error;
        try {
            runTask(service.previewFolder(folder));
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(errorOf(error), c.error) << c.name;
        EXPECT_EQ(namesIn(folder), std::vector<std::string>()) << c.name;
        if (c.swapped) {
            // The folder that was moved away must be empty too, or the preview has written into it
            // through what it held open.
            EXPECT_EQ(namesIn(URL::fileURL(moved, true)), std::vector<std::string>()) << c.name;
        }
        // A refused preview must leave no entry behind in the service's state.
        EXPECT_TRUE(runTask(service.isolated([](State& state) { return state.modes.empty(); }))) << c.name;
        // Also takes away d.old, which lies inside the copy, so that the next case starts anew.
        runTask(service.discard(top()));
    }
}

struct OpenCase {
    const char* name;
    char id;   // the id of the container opened under the copy's name
    bool discarded;
};

TEST_F(ContainerFilesTest, OpeningANameHeldByAnotherContainerDiscardsTheOldCopyFirst)
{
    const OpenCase cases[] = {
        {"the same container", 'a', false},
        {"another container", 'b', true},
    };
    for (const OpenCase& c : cases) {
        // Records the container with id a again, whatever the case before has left.
        const URL old = top();
        const URL marker = old.appendingPathComponent("kept.txt");
        // This file is in no listing, so it shows whether the old folder was kept or replaced.
        std::ofstream(marker.path()) << "x";
        std::vector<QString> removedIds;
        ContainerFiles::Operations caseOps = ops;
        caseOps.removeCopy = [&](const URL& url) {
            // The record still there is the old container's: the new one is recorded after.
            const std::optional<ContainerCopyStore::Copy> copy = store->copy(url);
            // A missing record gives an empty id, which fails the comparison below: the old record
            // has to be there until the removal.
            removedIds.push_back(copy ? copy->source.id : QString());
            store->remove(url);
        };
        ContainerFiles service(store, caseOps, &center);
        ContainerInfo opened = web;
        opened.id = QString(64, QLatin1Char(c.id));
        const URL folder = runTask(service.open(opened, engine));
        // The path is the same in both cases, because it depends on the name and not on the id.
        EXPECT_EQ(folder.lexicallyStandardized(), old.lexicallyStandardized()) << c.name;
        EXPECT_EQ(removedIds, c.discarded ? std::vector<QString> {web.id} : std::vector<QString>()) << c.name;
        const std::optional<ContainerCopyStore::Copy> copy = store->copy(folder);
        ASSERT_TRUE(copy) << c.name;
        EXPECT_EQ(copy->source.id, opened.id) << c.name;
        EXPECT_EQ(std::filesystem::exists(marker.path()), !c.discarded) << c.name;
    }
}

// The path holds the components below the container's top; folder says what the last one is and
// also what reveal should answer.
struct RevealCase {
    const char* name;
    std::vector<std::string> path;
    bool folder;
    int listings;
};

TEST_F(ContainerFilesTest, RevealListsOnlyTheFoldersAboveItsTargetAndFindsOnlyFolders)
{
    // For d/e, the listing of the top finds d and the listing of d finds e, which makes two; the
    // target itself is not listed. The top folder has nothing above it to list and needs none.
    const RevealCase cases[] = {
        {"the top folder", {}, true, 0},
        {"a folder in the top folder", {"d"}, true, 1},
        {"a folder below that", {"d", "e"}, true, 2},
        {"a file in the top folder", {"a.txt"}, false, 1},
    };
    ops.readListing = offThread([this](const Source&, const std::string& path) {
        ++listings;
        std::vector<ListedEntry> entries;
        if (path == "/")
            entries = {folderEntry("d"), file("a.txt", 3, 0640)};
        else if (path == "/d")
            entries = {folderEntry("e")};
        return ContainerListingResult {entries, {}, ContainerFiles::freshFor};
    });
    for (const RevealCase& c : cases) {
        listings = 0;
        // A new service for each case, since one that is kept would still hold the listings of the
        // case before as fresh.
        ContainerFiles service(store, ops, &center);
        URL url = top();
        // Components before the last are folders in any case; the last follows the case.
        for (std::size_t i = 0; i < c.path.size(); ++i)
            url = url.appendingPathComponent(c.path[i], c.folder || i + 1 < c.path.size());
        // The file is found in the listing too, yet the answer for it is false.
        EXPECT_EQ(runTask(service.reveal(url)), c.folder) << c.name;
        EXPECT_EQ(listings, c.listings) << c.name;
    }
}

TEST_F(ContainerFilesTest, AListingThatEndsWhileItsCopyIsClosingWritesNothing)
{
    ops.readListing = offThread([this](const Source&, const std::string&) {
        ++listings;
        gate.wait();
        // A listing with these entries could leave three traces: placeholders, the contents of
        // b.txt, and a fetch ahead of a.txt. Each is checked below.
        return ContainerListingResult {{file("a.txt", 10, 0644), file("b.txt", 2, 0644)},
                                       {{"b.txt", "bb"}},
                                       ContainerFiles::freshFor};
    });
    ops.readFile = [this](const Source&, const std::string&, const URL& placeholder, const StopFlag&) {
        ++reads;
        fill(placeholder, "0123456789");
    };
    // The copy is left in place, so what the listing would have written shows.
    ops.removeCopy = [this](const URL&) { ++removals; };
    make();
    const URL folder = top();
    const std::string key = folder.lexicallyStandardized().path();
    QCoro::Task<void> refreshing = files->refresh(folder);
    ASSERT_TRUE(waitUntil([this] { return listings == 1; }));
    QCoro::Task<void> discarding = files->discard(folder);
    // The gate opens only once the copy is marked as closing, so the listing is certain to end in
    // that state.
    ASSERT_TRUE(waitUntil([&] {
        return runTask(files->isolated([key](State& state) { return state.closing.contains(key); }));
    }));
    gate.open();
    runTask(std::move(refreshing));
    runTask(std::move(discarding));
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>());
    // Delivers what may still be queued; without this, an announcement made by mistake could
    // arrive after the check.
    ASSERT_TRUE(drainQueued(2));
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(reads, 0);
}

} // namespace
} // namespace vf::test
