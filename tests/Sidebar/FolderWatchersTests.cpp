/*
 * Tests how sets of watched folders share one budget, mostly with a fake opener that the test can
 * hold back. A newly accepted folder reserves its cost at once and starts an opening that suspends
 * on a gate; releasing the gate delivers watches whose deleters count the closings. Reservations,
 * open watches and late arrivals can thus be compared at chosen moments. The budget and the fake
 * are declared before the watchers that use them, because destroying the watchers reaches back to
 * both. The last test opens a real folder through inotify instead.
 */
#include "Sidebar/FolderWatchers.h"

#include "Platform/InotifyHub.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <coroutine>
#include <fstream>

namespace vf {
namespace {

using Watch = FolderWatchers::Watch;

// Holds an opening until the test lets it finish. Awaited through a pointer: an awaitable may
// be copied on its way to the coroutine.
struct Gate {
    // Stays true once set, so a wait that begins after the release does not suspend.
    bool open = false;
    // Room for one waiter only: a second suspended wait would overwrite the first handle.
    std::coroutine_handle<> waiting;
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { gate->waiting = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter {this}; }
    void release()
    {
        // Set before resuming, so that code run by the resumption already sees the gate as open.
        open = true;
        // The handle is cleared before the resume because a coroutine may be resumed only once per
        // suspension; with nobody waiting, release just leaves the gate open.
        if (auto handle = std::exchange(waiting, nullptr))
            handle.resume();
        // Delivers events queued by the resumption, so the assertions after a release can see
        // their effect.
        QCoreApplication::processEvents();
    }
};

// Records every opening and the watches it made and closed.
struct FakeOpens {
    struct Call {
        std::vector<std::string> directories;
        std::function<void()> onChange;
        Gate gate;
    };
    // Shared with the suspended coroutine and with tests that keep one call at hand, so a Call
    // stays valid while the vector grows.
    std::vector<std::shared_ptr<Call>> calls;
    // Consulted after the gate opens, so what counts is the content at release time, not at the
    // time of the call.
    std::set<std::string> unopenable;
    // Counts watches, not calls: one call for the applications pair can add two.
    int opened = 0;
    int closed = 0;

    FolderWatchers::Open opener()
    {
        return [this](std::vector<URL> directories, std::function<void()> onChange) {
            return run(this, std::move(directories), std::move(onChange));
        };
    }
    // A coroutine whose parameters are taken by value, so they live in its frame and survive the
    // suspension after the opener has returned.
    static QCoro::Task<std::vector<Watch>> run(FakeOpens* self, std::vector<URL> directories, std::function<void()> onChange)
    {
        auto call = std::make_shared<Call>();
        for (const URL& directory : directories)
            call->directories.push_back(directory.path());
        call->onChange = std::move(onChange);
        // Recorded before the suspension, so a test can inspect and release an opening that is
        // still pending.
        self->calls.push_back(call);
        co_await call->gate.wait();
        std::vector<Watch> watches;
        for (const std::string& directory : call->directories) {
            // A failed directory is left out of the result, which may therefore be shorter than
            // the request or empty.
            if (self->unopenable.contains(directory))
                continue;
            ++self->opened;
            // The integer is only something to own; the deleter does the counting, so closed rises
            // exactly when a watch is given up.
            watches.push_back(Watch(new int(0), [self](void* watch) {
                delete static_cast<int*>(watch);
                ++self->closed;
            }));
        }
        co_return watches;
    }
    // Finishes pending openings in the order they were requested and skips those already released,
    // so it can be called after each batch.
    void releaseAll()
    {
        for (const auto& call : calls) {
            if (!call->gate.open)
                call->gate.release();
        }
    }
    int held() const { return opened - closed; }
};

URL folder(const std::string& path)
{
    return URL::fileURL(path, true);
}

const ApplicationsFolders apps {URL::fileURL("/apps", true), URL::fileURL("/sysapps", true)};

// The budget counts exactly what its instances reserve or hold, and every instance keeps its
// order and limit.
void expectInvariant(const FolderWatchers::Budget& budget, const std::vector<const FolderWatchers*>& instances,
                     const std::string& step)
{
    int total = 0;
    for (const FolderWatchers* watchers : instances) {
        total += watchers->totalCost();
        EXPECT_LE(int(watchers->order().size()), watchers->limit()) << step;
        // A set drops duplicates, so equal sizes prove that no key appears twice in the order.
        std::set<std::string> unique(watchers->order().begin(), watchers->order().end());
        EXPECT_EQ(unique.size(), watchers->order().size()) << step;
    }
    EXPECT_EQ(budget.count, total) << step;
    EXPECT_LE(budget.count, budget.limit) << step;
}

TEST(FolderWatchers, KeysDropOneTrailingSlashAndTheRootIsItsOwn)
{
    // With or without the trailing slash the key is the same; stripping the root's only slash
    // would leave an empty key.
    EXPECT_EQ(FolderWatchers::key(URL::fileURL("/home/a/", false)), "/home/a");
    EXPECT_EQ(FolderWatchers::key(URL::fileURL("/home/a", false)), "/home/a");
    EXPECT_EQ(FolderWatchers::key(URL::fileURL("/", true)), "/");
}

TEST(FolderWatchers, BudgetTable)
{
    FakeOpens fake;
    FolderWatchers::Budget budget(96);
    FolderWatchers mine(budget, 48, apps, fake.opener());
    // A limit of 200 exceeds the budget of 96, so this instance is bounded by the budget alone.
    FolderWatchers other(budget, 200, apps, fake.opener());
    const std::vector<const FolderWatchers*> all {&mine, &other};
    const auto check = [&](const std::string& step) { expectInvariant(budget, all, step); };

    int firstCalls = 0;
    mine.watch(URL::fileURL("/home/a/", false), [&] { ++firstCalls; });
    check("watch /home/a/");
    // Same key as above: no second opening starts, nothing more is reserved and the first handler
    // stays.
    mine.watch(URL::fileURL("/home/a", false), [] { ADD_FAILURE() << "the second handler replaced the first"; });
    check("watch /home/a again");
    EXPECT_EQ(mine.order(), std::vector<std::string> {"/home/a"});
    EXPECT_EQ(budget.count, 1);
    EXPECT_EQ(fake.calls.size(), 1u);
    mine.watch(folder("/"), [] {});
    check("watch /");
    EXPECT_EQ(mine.order(), (std::vector<std::string> {"/home/a", "/"}));
    fake.releaseAll();
    check("both opened");
    fake.calls.front()->onChange();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(mine.cost("/home/a"), 1);

    // The 49th folder pushes out the oldest, even one still opening.
    mine.removeAll();
    check("removeAll");
    for (int i = 0; i < 48; ++i) {
        mine.watch(folder("/f" + std::to_string(i)), [] {});
        check("fill " + std::to_string(i));
    }
    // Nothing has been released yet, so the eviction below hits a folder whose opening is still
    // pending.
    EXPECT_TRUE(mine.isOpening("/f0"));
    mine.watch(folder("/f48"), [] {});
    check("49th");
    EXPECT_EQ(mine.order().size(), 48u);
    EXPECT_EQ(mine.order().front(), "/f1");
    EXPECT_EQ(mine.order().back(), "/f48");
    fake.releaseAll();
    check("fill opened");
    // In numbers: 2 + 49 watches opened, 2 closed by removeAll and 1 for the evicted /f0, leaving
    // 48.
    EXPECT_EQ(fake.held(), 48) << "the evicted opening's watch was closed when it arrived";

    // The other instance takes the rest; then this one can only give up its own.
    for (int i = 0; i < 48; ++i)
        other.watch(folder("/o" + std::to_string(i)), [] {});
    check("other fills");
    EXPECT_EQ(budget.count, 96);
    mine.removeAll();
    check("mine empties");
    for (int i = 48; i < 96; ++i)
        other.watch(folder("/o" + std::to_string(i)), [] {});
    check("other takes all");
    const std::size_t callsBefore = fake.calls.size();
    // This instance has nothing of its own to evict and may not take from the other, so the folder
    // is refused before any opening starts.
    mine.watch(folder("/left-out"), [] {});
    check("no room");
    EXPECT_TRUE(mine.order().empty());
    EXPECT_EQ(budget.count, 96);
    EXPECT_EQ(fake.calls.size(), callsBefore);

    // The applications pair reserves two: with one free, the oldest own go until two are free.
    other.remove(folder("/o95"));
    // Now 94 are taken; /m0 makes it 95, leaving one free. The pair needs two, so /m0 is evicted
    // and the count ends at 96.
    other.remove(folder("/o94"));
    mine.watch(folder("/m0"), [] {});
    check("one own");
    EXPECT_EQ(budget.limit - budget.count, 1);
    mine.watch(apps.installed, [] {});
    check("applications");
    EXPECT_EQ(mine.order(), std::vector<std::string> {"/apps"});
    EXPECT_EQ(mine.cost("/apps"), 2);
    // One key stands for both directories, and a single opening asks for the two together.
    EXPECT_EQ(fake.calls.back()->directories, (std::vector<std::string> {"/apps", "/sysapps"}));
    fake.releaseAll();
    check("applications opened");
    EXPECT_EQ(mine.cost("/apps"), 2);
}

TEST(FolderWatchers, LateAndStaleOpeningsCloseTheirWatches)
{
    FakeOpens fake;
    FolderWatchers::Budget budget(96);
    FolderWatchers watchers(budget, 48, apps, fake.opener());
    const auto check = [&](const std::string& step) { expectInvariant(budget, {&watchers}, step); };

    watchers.watch(folder("/a"), [] {});
    const auto first = fake.calls.back();
    // The reservation comes back on removal, without waiting for the pending opening to arrive.
    watchers.remove(folder("/a"));
    check("removed while opening");
    EXPECT_EQ(budget.count, 0);
    watchers.watch(folder("/a"), [] {});
    const auto second = fake.calls.back();
    check("watched again");
    // Both openings are for the same path, so the arrival has to be matched to its own request:
    // the old watch is closed and the new one keeps opening.
    first->gate.release();
    check("stale opening arrived");
    EXPECT_EQ(fake.opened, 1);
    EXPECT_EQ(fake.closed, 1) << "the stale opening's watch is closed at once";
    EXPECT_TRUE(watchers.isOpening("/a"));
    second->gate.release();
    check("new opening arrived");
    EXPECT_FALSE(watchers.isOpening("/a"));
    EXPECT_EQ(fake.held(), 1);

    // A folder none of whose directories opens gives its reservation back and can be tried again.
    fake.unopenable = {"/gone"};
    watchers.watch(folder("/gone"), [] {});
    fake.releaseAll();
    check("unopenable");
    EXPECT_EQ(watchers.order(), std::vector<std::string> {"/a"});
    fake.unopenable.clear();
    watchers.watch(folder("/gone"), [] {});
    fake.releaseAll();
    check("tried again");
    EXPECT_EQ(watchers.cost("/gone"), 1);

    // Applications with one directory unopenable keeps the one that opened.
    fake.unopenable = {"/sysapps"};
    watchers.watch(apps.installed, [] {});
    // One for /a, one for /gone and two reserved for the pair. After the release only one of the
    // pair is held, and the other reservation is returned.
    EXPECT_EQ(budget.count, 4);
    fake.releaseAll();
    check("half the applications");
    EXPECT_EQ(watchers.cost("/apps"), 1);
}

TEST(FolderWatchers, RemovingUnderAFolderSparesItsNamesakes)
{
    FakeOpens fake;
    FolderWatchers::Budget budget(96);
    FolderWatchers watchers(budget, 48, apps, fake.opener());
    for (const char* path : {"/a", "/a/b", "/ab", "/a/b/c", "/b"})
        watchers.watch(folder(path), [] {});
    fake.releaseAll();
    // Takes /a, /a/b and /a/b/c. A plain text prefix would also match /ab, so the comparison has
    // to respect the path separator.
    watchers.remove(folder("/a"));
    expectInvariant(budget, {&watchers}, "remove under /a");
    EXPECT_EQ(watchers.order(), (std::vector<std::string> {"/ab", "/b"}));
    EXPECT_EQ(fake.held(), 2);
    // Every path lies under the root, so this empties the list.
    watchers.remove(folder("/"));
    EXPECT_TRUE(watchers.order().empty());
    EXPECT_EQ(budget.count, 0);
}

TEST(FolderWatchers, ReleasingAnInstanceReturnsEverything)
{
    FakeOpens fake;
    FolderWatchers::Budget budget(96);
    {
        FolderWatchers watchers(budget, 48, apps, fake.opener());
        watchers.watch(folder("/x"), [] {});
        watchers.watch(folder("/y"), [] {});
        // Leaves /x open and /y still opening, so destruction has to return one held watch and one
        // bare reservation.
        fake.calls.front()->gate.release();
        EXPECT_EQ(budget.count, 2);
    }
    EXPECT_EQ(budget.count, 0);
    // The opening of /y arrives after its instance is gone; its watch must still be closed.
    fake.releaseAll();
    EXPECT_EQ(fake.held(), 0);
}

TEST(FolderWatchers, RealWatchesGoThroughTheInotifyHub)
{
    test::TempTree tree;
    FolderWatchers::Budget budget(96);
    InotifyHub hub;
    const std::size_t before = hub.watchCount();
    int changes = 0;
    {
        FolderWatchers watchers(budget, 48, ApplicationsFolders::standard(), FolderWatchers::through(hub));
        watchers.watch(URL::fileURL(tree.folder("watched"), true), [&] { ++changes; });
        // Opening is asynchronous, and a file created before the watch exists would raise no
        // event.
        ASSERT_TRUE(test::waitUntil([&] { return !watchers.isOpening(FolderWatchers::key(URL::fileURL(tree.path("watched"), true))); }));
        EXPECT_EQ(budget.count, 1);
        EXPECT_EQ(hub.watchCount(), before + 1);
        std::ofstream(tree.path("watched/new.txt")) << "x";
        EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }));
        watchers.watch(URL::fileURL(tree.path("missing"), true), [] {});
        // The missing folder holds a place only until its opening fails, then the order shrinks
        // back to the one real folder.
        ASSERT_TRUE(test::waitUntil([&] { return watchers.order().size() == 1; }));
        EXPECT_EQ(budget.count, 1);
    }
    EXPECT_EQ(budget.count, 0);
    EXPECT_EQ(hub.watchCount(), before);
}

} // namespace
} // namespace vf
