#include "Support/DirectoryWatcher.h"

#include "Platform/InotifyHub.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <filesystem>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vf;
using namespace std::chrono_literals;

namespace {

using Watchers = std::vector<std::unique_ptr<DirectoryWatcher>>;

// The tests' one hub, as the program has one; never destroyed, as watchers may outlive a test.
InotifyHub& hub()
{
    static InotifyHub* const made = new InotifyHub;
    return *made;
}

// With `items`, the items report is asked for too and writes down the names it gets.
Watchers watch(std::vector<std::string> folders, int* reports, std::vector<std::string>* items = nullptr)
{
    std::vector<URL> urls;
    for (const auto& f : folders)
        urls.push_back(URL::fileURL(f, true));
    DirectoryWatcher::ItemsChanged onItems;
    if (items) {
        onItems = [items](std::vector<URL> changed) {
            for (const URL& url : changed)
                items->push_back(url.lastPathComponent());
        };
    }
    return test::runTask(DirectoryWatcher::watching(hub(), urls, [reports] { ++*reports; }, onItems));
}

// Watches of this folder the process holds, as the kernel lists them for its inotify descriptors.
int kernelWatchesOf(const std::string& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return -1;
    char inode[32];
    std::snprintf(inode, sizeof inode, " ino:%lx ", static_cast<unsigned long>(status.st_ino));
    int watches = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::FILE* info = std::fopen(fd.path().c_str(), "r");
        if (!info)
            continue;
        char line[512];
        while (std::fgets(line, sizeof line, info))
            watches += std::string_view(line).starts_with("inotify wd:") && std::strstr(line, inode);
        std::fclose(info);
    }
    return watches;
}

// Waits for what is to be reported: the condition over the counts and names the reports left.
::testing::AssertionResult reported(const std::function<bool()>& condition)
{
    if (test::waitUntil(condition))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the report never came";
}

// That no report, or no further one, came has no event to wait for. A change's event is taken in
// the loop's first turns and starts the debounce then: past three debounces and what their timers
// queued, a report that was due has been made.
void pastAnyDueReport()
{
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(DirectoryWatcher::kDebounceMilliseconds * 3)));
}

} // namespace

TEST(DirectoryWatcher, LeavesOutFoldersThatCannotBeOpenedAndKeepsOrder)
{
    test::TempTree tree;
    int reports = 0;
    EXPECT_TRUE(watch({}, &reports).empty());
    const auto one = tree.folder("one"), three = tree.folder("three");
    auto watchers = watch({one, tree.path("missing"), three, tree.file("plain")}, &reports);
    ASSERT_EQ(watchers.size(), 2u);
    watchers[0].reset();   // the watcher of "one"
    tree.file("one/new");
    pastAnyDueReport();
    EXPECT_EQ(reports, 0);
    tree.file("three/new");
    ASSERT_TRUE(reported([&] { return reports >= 1; }));
    pastAnyDueReport();
    EXPECT_EQ(reports, 1);
}

TEST(DirectoryWatcher, ABurstOfChangesGivesOneReportAfterTheLast)
{
    test::TempTree tree;
    const auto folder = tree.folder("w");
    int reports = 0;
    auto watchers = watch({folder}, &reports);
    // A change's wait starts when the watcher takes its event, at the latest when the spin after
    // it ends. A busy machine can hold this thread so long that a change and the end of the next
    // spin are the quiet time apart: only such a gap may give a report before the last change.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> written, spun;
    // Ten changes 30 ms apart, made from this thread's event loop; `spun` is the turn after each.
    int made = 0;
    int beforeTheLast = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(30ms);
    const auto change = [&] {
        if (made > 0)
            spun.push_back(clock.elapsed());
        if (made == 10) {
            pacer.stop();
            return;
        }
        written.push_back(clock.elapsed());
        if (made == 9)
            beforeTheLast = reports;
        tree.file("w/f" + std::to_string(made++));
    };
    QObject::connect(&pacer, &QTimer::timeout, change);
    change();
    pacer.start();
    ASSERT_TRUE(test::waitUntil([&] { return !pacer.isActive(); }, 20s));
    int longGaps = 0;
    for (std::size_t i = 0; i + 1 < written.size(); ++i)
        longGaps += spun[i + 1] - written[i] >= DirectoryWatcher::kDebounceMilliseconds;
    const int duringTheBurst = reports;
    EXPECT_LE(duringTheBurst, longGaps + 1);   // each change restarted the wait
    EXPECT_LE(beforeTheLast, longGaps);
    ASSERT_TRUE(reported([&] { return reports >= beforeTheLast + 1; }));
    pastAnyDueReport();
    // One report after the last change; a late last turn of the pacer may have seen it already.
    // When the gap before the last change was long, its report may be delivered after the count
    // before the last change was taken: then one more.
    ASSERT_EQ(written.size(), 10u);
    ASSERT_EQ(spun.size(), 10u);
    const bool lastGapLong = spun[9] - written[8] >= DirectoryWatcher::kDebounceMilliseconds;
    EXPECT_GE(reports, beforeTheLast + 1);
    EXPECT_LE(reports, beforeTheLast + 1 + int(lastGapLong));
    EXPECT_LE(reports, longGaps + 1);
}

// A folder that never goes quiet for 0.12 s is still reported while it changes.
TEST(DirectoryWatcher, AFolderThatKeepsChangingIsReportedWhileItChanges)
{
    test::TempTree tree;
    const auto folder = tree.folder("w");
    int reports = 0;
    auto watchers = watch({folder}, &reports);
    QElapsedTimer clock;
    clock.start();
    int changes = 0;
    // A change every 50 ms, made from this thread's event loop.
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(50ms);
    const auto change = [&] {
        if (clock.elapsed() >= 3 * DirectoryWatcher::kMaximumWaitMilliseconds)
            pacer.stop();
        else
            tree.file("w/f" + std::to_string(changes++));
    };
    QObject::connect(&pacer, &QTimer::timeout, change);
    change();
    pacer.start();
    ASSERT_TRUE(test::waitUntil([&] { return !pacer.isActive(); }, 20s));
    EXPECT_GE(reports, 2) << changes << " changes";
}

TEST(DirectoryWatcher, EntryChangesAreReportedButFileContentsAreNot)
{
    test::TempTree tree;
    const auto folder = tree.folder("w");
    const auto file = tree.file("w/a.txt", "one");
    int reports = 0;
    auto watchers = watch({folder}, &reports);

    std::FILE* f = std::fopen(file.c_str(), "w");   // rewrite the contents in place
    std::fputs("two, longer", f);
    std::fclose(f);
    ::chmod(file.c_str(), 0600);
    pastAnyDueReport();
    EXPECT_EQ(reports, 0);

    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"rename", [&] { std::filesystem::rename(file, tree.path("w/b.txt")); }},
        {"subfolder", [&] { tree.folder("w/sub"); }},
        {"remove", [&] { std::filesystem::remove(tree.path("w/b.txt")); }},
        {"symlink", [&] { tree.symlink("w/link", "/nowhere"); }},
    };
    int expected = 0;
    for (const auto& c : changes) {
        c.change();
        ++expected;
        ASSERT_TRUE(reported([&] { return reports >= expected; })) << c.what;
        pastAnyDueReport();
        EXPECT_EQ(reports, expected) << c.what;
    }
}

// With an items report, every change that names an item reaches it, coalesced, each name once:
// contents written, status changed, items added, removed and renamed, and the folder's report
// stays quiet.
TEST(DirectoryWatcher, ChangesNamingAnItemGoToTheItemsReportOnly)
{
    test::TempTree tree;
    const auto folder = tree.folder("w");
    const auto written = tree.file("w/a.txt", "one");
    const auto touched = tree.file("w/b.txt", "two");
    tree.folder("w/sub");
    int reports = 0;
    std::vector<std::string> items;
    auto watchers = watch({folder}, &reports, &items);

    for (int i = 0; i < 3; ++i) {
        std::FILE* f = std::fopen(written.c_str(), "a");
        std::fputs("more", f);
        std::fclose(f);
    }
    ::chmod(touched.c_str(), 0600);
    ::chmod(tree.path("w/sub").c_str(), 0700);
    ASSERT_TRUE(reported([&] { return items.size() >= 3; }));
    pastAnyDueReport();
    EXPECT_EQ(reports, 0);
    std::ranges::sort(items);
    EXPECT_EQ(items, (std::vector<std::string> {"a.txt", "b.txt", "sub"})) << "one report, each item once";

    items.clear();
    tree.file("w/c.txt");
    tree.file("w/gone");
    std::filesystem::remove(tree.path("w/gone"));
    std::filesystem::rename(written, tree.path("w/renamed.txt"));
    std::filesystem::remove_all(tree.path("w/sub"));
    ASSERT_TRUE(reported([&] { return items.size() >= 5; }));
    pastAnyDueReport();
    EXPECT_EQ(reports, 0);
    std::ranges::sort(items);
    EXPECT_EQ(items, (std::vector<std::string> {"a.txt", "c.txt", "gone", "renamed.txt", "sub"}));
}

// The folder itself gone, events the kernel dropped (IN_Q_OVERFLOW) and more names than one
// items report takes each give one report of the whole folder, with or without an items report.
// With one, so does a change of the folder's own mode: it decides whether its rows can be read.
TEST(DirectoryWatcher, TheWholeFolderIsReportedOnceForWhatNamesCannotSay)
{
    const struct {
        const char* what;
        std::function<void(test::TempTree&)> change;
        bool onlyWithItems = false;
    } cases[] = {
        {"overflow", [](test::TempTree&) { hub().deliverOverflow(); }},
        {"deleted", [](test::TempTree& tree) { std::filesystem::remove_all(tree.path("w")); }},
        {"too many names",
         [](test::TempTree& tree) {
             const int descriptor = ::open(tree.path("w").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             for (std::size_t i = 0; i <= DirectoryWatcher::kMostItemsPerReport; ++i)
                 ::close(::openat(descriptor, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
             ::close(descriptor);
         }},
        {"own mode", [](test::TempTree& tree) { ::chmod(tree.path("w").c_str(), 0700); }, true},
    };
    for (const auto& c : cases) {
        for (const bool withItems : {false, true}) {
            if (c.onlyWithItems && !withItems)
                continue;
            SCOPED_TRACE(std::string(c.what) + (withItems ? ", with items" : ""));
            test::TempTree tree;
            const auto folder = tree.folder("w");
            int reports = 0;
            std::vector<std::string> items;
            auto watchers = watch({folder}, &reports, withItems ? &items : nullptr);
            c.change(tree);
            ASSERT_TRUE(reported([&] { return reports > 0; }));
            pastAnyDueReport();
            EXPECT_EQ(reports, 1);
            EXPECT_TRUE(items.empty()) << items.size() << " names";
        }
    }
}

TEST(DirectoryWatcher, RenamingOrDeletingTheFolderGivesOneReport)
{
    test::TempTree tree;
    const auto renamed = tree.folder("renamed");
    const auto deleted = tree.folder("deleted");
    tree.file("deleted/a");
    tree.file("deleted/b");
    int renameReports = 0, deleteReports = 0;
    auto a = watch({renamed}, &renameReports);
    auto b = watch({deleted}, &deleteReports);
    std::filesystem::rename(renamed, tree.path("elsewhere"));
    std::filesystem::remove_all(deleted);
    ASSERT_TRUE(reported([&] { return renameReports >= 1 && deleteReports >= 1; }));
    pastAnyDueReport();
    EXPECT_EQ(renameReports, 1);
    EXPECT_EQ(deleteReports, 1);
    a.clear();
    b.clear();   // the kernel already dropped the deleted folder's watch
}

TEST(DirectoryWatcher, TwoWatchersOfOneFolderAreBothToldAndOutliveEachOther)
{
    test::TempTree tree;
    const auto folder = tree.folder("w");
    int first = 0, second = 0;
    auto a = watch({folder}, &first);
    auto b = watch({folder}, &second);
    tree.file("w/x");
    ASSERT_TRUE(reported([&] { return first >= 1 && second >= 1; }));
    pastAnyDueReport();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    a.clear();
    tree.file("w/y");
    ASSERT_TRUE(reported([&] { return second >= 2; }));
    pastAnyDueReport();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    const auto watchesBefore = hub().watchCount();
    b.clear();
    EXPECT_EQ(hub().watchCount(), watchesBefore - 1);
}

TEST(DirectoryWatcher, NothingIsReportedAfterTheWatcherIsGone)
{
    test::TempTree tree;
    const auto folder = tree.folder("w");
    int reports = 0;
    auto watchers = watch({folder}, &reports);
    // A listener of the test's own on the same watch is handed the event in the same delivery.
    const int wd = hub().addWatch(folder, IN_CREATE);
    ASSERT_GE(wd, 0);
    const int owner = 0;
    bool arrived = false;
    hub().attach(wd, IN_CREATE, &owner, [&](const InotifyHub::Event& event) { arrived = arrived || event.name == "x"; });
    tree.file("w/x");
    const bool seen = test::waitUntil([&] { return arrived; });   // its report waits out the debounce
    watchers.clear();   // the report is still pending
    pastAnyDueReport();
    hub().detach(wd, &owner);
    ASSERT_TRUE(seen);
    EXPECT_EQ(reports, 0);
}

// A folder at least `itemsLaterFrom` big has only its entries watched at first: entries that come
// or go are reported at once, changes inside its items only once watchItems() ran. A folder
// smaller than that has both at once. watchItems() for a watcher gone meanwhile leaves no watch.
TEST(DirectoryWatcher, ABigFolderHasItsItemsWatchedWhenAsked)
{
    test::TempTree tree;
    const auto big = tree.folder("big");
    const auto small = tree.folder("small");
    const auto inBig = tree.file("big/a.txt", "one");
    const auto inSmall = tree.file("small/a.txt", "one");
    struct stat status {};
    ASSERT_EQ(::stat(big.c_str(), &status), 0);
    int reports = 0;
    std::vector<std::string> items;
    const auto onItems = [&items](std::vector<URL> changed) {
        for (const URL& url : changed)
            items.push_back(url.deletingLastPathComponent().lastPathComponent() + "/" + url.lastPathComponent());
    };
    // Entries enough to take more than a block of the folder's own.
    for (int i = 0; i < 200; ++i)
        tree.file("big/a-long-name-that-makes-the-folder-take-more-room-" + std::to_string(i) + ".txt");
    ASSERT_EQ(::stat(big.c_str(), &status), 0);
    struct stat smallStatus {};
    ASSERT_EQ(::stat(small.c_str(), &smallStatus), 0);
    if (status.st_size <= smallStatus.st_size)
        GTEST_SKIP() << "this file system gives both folders the same size";
    const std::int64_t from = std::int64_t(smallStatus.st_size) + 1;
    auto watchers = test::runTask(DirectoryWatcher::watching(hub(), {URL::fileURL(big, true), URL::fileURL(small, true)},
                                                             [&reports] { ++reports; }, onItems, from));
    ASSERT_EQ(watchers.size(), 2u);
    EXPECT_TRUE(watchers[0]->itemsDeferred());
    EXPECT_FALSE(watchers[1]->itemsDeferred());

    ::chmod(inBig.c_str(), 0600);
    ::chmod(inSmall.c_str(), 0600);
    tree.file("big/new");
    ASSERT_TRUE(reported([&] { return items.size() >= 2; }));
    pastAnyDueReport();
    std::ranges::sort(items);
    EXPECT_EQ(items, (std::vector<std::string> {"big/new", "small/a.txt"}));

    items.clear();
    test::runTask(DirectoryWatcher::watchItems(hub(), {URL::fileURL(big, true)}));
    watchers[0]->setItemsWatched();
    ::chmod(inBig.c_str(), 0644);
    ASSERT_TRUE(test::waitUntil([&] { return !items.empty(); }));
    EXPECT_EQ(items, (std::vector<std::string> {"big/a.txt"}));
    EXPECT_EQ(reports, 0);

    // The watch is shared and counted: it goes with the last of its users, also when the items
    // were asked for after the watcher went.
    EXPECT_EQ(kernelWatchesOf(big), 1);
    watchers.clear();
    EXPECT_EQ(kernelWatchesOf(big), 0);
    test::runTask(DirectoryWatcher::watchItems(hub(), {URL::fileURL(big, true)}));
    EXPECT_EQ(kernelWatchesOf(big), 0);
}
