/*
 * Runs RemoteFiles against a scripted backend and checks what lands in the copy folder. A refresh
 * lists a folder and writes unreadable placeholders; fetching, previewing and preparing for a copy
 * then build on those, so a test refreshes first. The evidence is the backend's call counts, the
 * notices gathered by Posts and the lstat results of the copy. Time comes from the fixture's
 * seconds counter, so a listing ages just when a test moves it. A listing also starts fetching
 * small readable files ahead, which is why tests that count requested downloads give their files
 * modes such as 0600.
 */
#include "Connections/SFTPPackets.h"
#include "Containers/CopyWriter.h"
#include "Platform/FileError.h"
#include "Platform/NotificationCenter.h"
#include "Remote/RemoteFilesFixture.h"
#include "TestSupport/ListedRows.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using test::runTask;
using test::waitUntil;
using Kind = ListedEntry::Kind;

// A whole second, so that a test can add milliseconds and find exactly those on disk: 125 ms more
// must show as 125'000'000 ns.
constexpr std::int64_t kTime = 1'600'000'000;

ListedEntry row(QString name, Kind kind, std::int64_t size = 0, std::uint32_t mode = 0644,
                std::optional<QDateTime> modified = QDateTime::fromSecsSinceEpoch(kTime))
{
    return test::listedRow(std::move(name), kind, size, mode, std::move(modified));
}

// Uses lstat so that a link is described itself and not its target. Any failure gives nullopt, so
// callers that dereference the result at once rely on the item being there.
std::optional<struct stat> lstatOf(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

// The notifications of one name posted while it lives, in order.
class Posts {
public:
    explicit Posts(const char* name)
    {
        // The callback keeps a pointer to this object, so the object must stay where it is; the
        // QObject member already rules out copying it.
        NotificationCenter::shared().observe(QLatin1String(name), &m_receiver,
                                             [this](const Notification& n) { m_posts.push_back(n); });
    }
    const std::vector<Notification>& all() const { return m_posts; }
    // The URL lists of fetched-files notices.
    std::vector<std::vector<URL>> batches() const
    {
        // A notice without "urls" adds an empty list, so the result has one entry for each notice
        // seen.
        std::vector<std::vector<URL>> result;
        for (const Notification& n : m_posts)
            result.push_back(n.userInfo.value(QStringLiteral("urls")).value<std::vector<URL>>());
        return result;
    }

private:
    QObject m_receiver;
    std::vector<Notification> m_posts;
};

class RemoteListingTest : public test::RemoteFilesTest {
protected:
    // The lambda returns the map by value, so the caller gets a snapshot and not a reference into
    // state that work on the files may still change.
    std::map<std::string, std::uint32_t> modes(RemoteFiles& files)
    {
        return runTask(files.isolated([](RemoteFiles& f) { return f.state().modes; }));
    }
    // No entry for the server and an empty entry both count as done. That is also true before a
    // pass has begun, so ask this after a refresh.
    bool eagerDone(RemoteFiles& files)
    {
        const QString id = server.id;
        return runTask(files.isolated([id](RemoteFiles& f) {
            const auto found = f.state().eager.find(id);
            return found == f.state().eager.end() || found->second.empty();
        }));
    }
    static QCoro::Task<void> updating(RemoteFiles& f, URL url) { return f.update(std::move(url)); }
    // A task and not a blocking call, so that two updates can be under way together. The failure
    // is written through the pointer, which must outlive the task.
    static QCoro::Task<void> failing(RemoteFiles& files, URL url, std::exception_ptr* failure)
    {
        std::function<QCoro::Task<void>(RemoteFiles&)> work = [url](RemoteFiles& f) { return updating(f, url); };
        try {
            co_await files.isolatedTask<void>(std::move(work));
        } catch (...) {
            *failure = std::current_exception();
        }
    }
    // Blocks until the update ends. A null result means it succeeded, so a test can expect the
    // pointer to be set.
    std::exception_ptr updateFailure(RemoteFiles& files, const URL& url)
    {
        try {
            runTask(files.isolatedTask<void>([url](RemoteFiles& f) { return updating(f, url); }));
        } catch (...) {
            return std::current_exception();
        }
        return {};
    }
};

TEST_F(RemoteListingTest, AListingWritesPlaceholdersRecordsModesAndRemovesWhatIsGone)
{
    const URL copy = top();
    const std::string t = copy.path();
    const std::string inTop = "Servers.noindex/" + server.id.toStdString() + "/";
    // Neither of these two items is in the scripted listing. The folder must go although it isn't
    // empty; the other stays because of its name, as removing it would pull the file from under a
    // running download.
    tree.file(inTop + "stale/inner", "x");
    tree.file(inTop + ".vellfiles-fetch-RUNNING", "partial");
    ListedEntry link = row("c", Kind::symlink);
    link.linkTarget = QStringLiteral("a.txt");
    backend->script("/", {row("a.txt", Kind::file, 100, 0755, QDateTime::fromMSecsSinceEpoch(kTime * 1000 + 125)),
                          row("b", Kind::directory, 0, 0755), link});
    const auto files = make();
    runTask(files->refresh(copy));

    const auto a = lstatOf(t + "/a.txt");
    ASSERT_TRUE(a);
    EXPECT_TRUE(S_ISREG(a->st_mode));
    EXPECT_EQ(a->st_size, 100);
    // Of the server's 0755 just the execute bits are kept, 0755 & 0111 = 0111. Without read bits,
    // nobody takes the empty contents for the real ones.
    EXPECT_EQ(a->st_mode & 07777, 0111u);
    // The file claims 100 bytes but takes up no blocks: the size was set without writing data.
    EXPECT_EQ(a->st_blocks, 0);
    EXPECT_EQ(a->st_mtim.tv_sec, kTime);
    EXPECT_EQ(a->st_mtim.tv_nsec, 125'000'000);
    EXPECT_TRUE(S_ISDIR(lstatOf(t + "/b")->st_mode));
    EXPECT_TRUE(S_ISLNK(lstatOf(t + "/c")->st_mode));
    EXPECT_FALSE(lstatOf(t + "/stale")) << "an item the server no longer lists goes";
    EXPECT_TRUE(lstatOf(t + "/.vellfiles-fetch-RUNNING")) << "a running fetch's file stays";
    // The full server mode is remembered for the regular file, since the placeholder's own bits
    // have lost it. The folder and the link get no entry.
    EXPECT_EQ(modes(*files), (std::map<std::string, std::uint32_t> {{t + "/a.txt", 0755}}));
    EXPECT_TRUE(waitUntil([&] { return eagerDone(*files); }));
}

TEST_F(RemoteListingTest, HostileRowsNeitherEscapeNorStopTheRestOfTheFolder)
{
    const URL copy = top();
    const std::string t = copy.path();
    // The first rows can't be names within one folder: a parent step, names with slashes, a NUL,
    // and 256 characters where Linux allows 255 bytes. The last three are odd but usable: 2^50
    // bytes, a date before 1970 and a plain file.
    backend->script("/", {row("..", Kind::directory), row("a/b", Kind::file, 1), row("../../escape", Kind::directory),
                          row(QStringLiteral("nul") + QChar(0), Kind::file, 1), row(QString(256, u'n'), Kind::file, 1),
                          row("huge", Kind::file, std::int64_t(1) << 50, 0600),
                          row("old", Kind::file, 3, 0600, QDateTime::fromSecsSinceEpoch(-86'400)),
                          row("kept", Kind::file, 1, 0600)});
    const auto files = make();
    runTask(files->refresh(copy));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(t))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"huge", "kept", "old"}));
    // An escaped row would show up here as a second entry. The accepted files are 0600, so no
    // fetch ahead runs and adds the .fetching folder to the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store().root().path()), {}), 1) << "nothing beside the top";
    EXPECT_EQ(lstatOf(t + "/old")->st_mtim.tv_sec, -86'400);
    // The claimed 2^50 bytes are cut to at most 2^44, so one absurd size doesn't keep the row from
    // getting its placeholder.
    EXPECT_LE(lstatOf(t + "/huge")->st_size, std::int64_t(1) << 44);
    const auto recorded = modes(*files);
    EXPECT_EQ(recorded.size(), 3u);
    EXPECT_FALSE(recorded.contains(t + "/a/b"));
}

TEST_F(RemoteListingTest, AFolderIsListedOnceWhileFreshAndAgainWhenInvalidated)
{
    const URL copy = top();
    backend->put("/x", "x", 0600);
    // Keeps the first listing running long enough for the second refresh to find it and join.
    backend->delay = std::chrono::milliseconds(100);
    const auto files = make();
    auto first = files->refresh(copy);
    auto second = files->refresh(copy);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(backend->calls("list"), 1) << "two refreshes at once share one listing";
    seconds = 5;
    runTask(files->refresh(copy));
    EXPECT_EQ(backend->calls("list"), 1) << "fresh for 10 seconds";
    // The listing was made at second 0. At 5 it still counts, at exactly 10 it no longer does, so
    // the limit itself is already too old.
    seconds = 10;
    runTask(files->refresh(copy));
    EXPECT_EQ(backend->calls("list"), 2);

    // Invalidated while it lists: the waiting caller lists a second time.
    seconds = 30;
    auto waiting = files->refresh(copy);
    // The invalidation must fall into the running listing, so wait until the backend has been
    // asked. Its rows may be older than the change, hence a fourth call instead of a result taken
    // from the third.
    ASSERT_TRUE(waitUntil([&] { return backend->calls("list") == 3; }));
    runTask(files->invalidate(copy));
    runTask(std::move(waiting));
    EXPECT_EQ(backend->calls("list"), 4);
}

TEST_F(RemoteListingTest, AFailedListingRetiresASilentConnectionAndIsReportedOnce)
{
    const URL copy = top();
    // The delay lets the second update join the first one's listing, so that one failed call has
    // to reach two waiting callers.
    backend->delay = std::chrono::milliseconds(100);
    backend->failing("list", SFTPError::stoppedAnswering());
    Posts problems(RemoteFiles::copyProblem);
    const auto files = make();
    std::exception_ptr failures[2];
    auto a = failing(*files, copy, &failures[0]);
    auto b = failing(*files, copy, &failures[1]);
    runTask(std::move(a));
    runTask(std::move(b));
    for (const auto& failure : failures) {
        ASSERT_TRUE(failure);
        EXPECT_THROW(std::rethrow_exception(failure), SFTPError);
    }
    EXPECT_EQ(backend->calls("list"), 1);
    // Handed back once, not once per caller, and together with the server's id and the very
    // backend that went silent.
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_EQ(retired[0].first, server.id);
    EXPECT_EQ(retired[0].second, backend);
    ASSERT_EQ(problems.all().size(), 1u);
    const QVariantMap& info = problems.all()[0].userInfo;
    // QVariantMap keeps its keys sorted, so the expected names are in alphabetical order.
    EXPECT_EQ(info.keys(), (QStringList {"copyRoot", "folder", "message"}));
    EXPECT_EQ(info["message"].toString(), RemoteFiles::message(failures[0]));
    EXPECT_EQ(info["copyRoot"].toString().toStdString(), store().rootPath());
    EXPECT_EQ(info["folder"].value<URL>().path(), copy.lexicallyStandardized().path());
    // No freshness was recorded: the next look lists again, and a cancelled one is never reported.
    EXPECT_TRUE(updateFailure(*files, copy));
    EXPECT_EQ(backend->calls("list"), 2);
}

TEST_F(RemoteListingTest, FetchingDownloadsOnceAndPlacesAReadOnlyMarkedCopy)
{
    const URL copy = top();
    backend->put("/f.txt", "hello", 0750, QDateTime::fromMSecsSinceEpoch(kTime * 1000 + 987));
    backend->put("/g.txt", "world", 0640);
    // Keeps the download of f running while the second fetch asks for it too.
    backend->delay = std::chrono::milliseconds(50);
    const auto files = make();
    runTask(files->refresh(copy));
    const URL f = copy.appendingPathComponent("f.txt");
    const URL g = copy.appendingPathComponent("g.txt");
    const struct stat placeholder = *lstatOf(f.path());
    // Forgets the mode of g alone, so that f shows a recorded mode at work and g the fallback.
    runTask(files->isolated([g](RemoteFiles& r) { return r.state().modes.erase(g.path()); }));

    Posts fetched(RemoteFiles::filesFetched);
    auto first = files->fetch({f, g});
    auto second = files->fetch({f});
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(backend->calls("download"), 2) << "one download per file however many ask";
    ASSERT_EQ(fetched.batches().size(), 1u) << "the second caller joined and announces nothing";
    EXPECT_EQ(fetched.batches()[0], (std::vector<URL> {f, g}));
    const struct stat done = *lstatOf(f.path());
    // The recorded 0750 without its write bits is 0550. For g the fallback 0644 gives 0444 in the
    // same way, not the 0440 its real 0640 would give.
    EXPECT_EQ(done.st_mode & 07777, 0550u);
    EXPECT_EQ(lstatOf(g.path())->st_mode & 07777, 0444u) << "no recorded mode counts as 0644";
    // The times are compared with the placeholder's, so replacing it with the contents doesn't
    // look like a change of date.
    EXPECT_EQ(done.st_mtim.tv_sec, placeholder.st_mtim.tv_sec);
    EXPECT_EQ(done.st_mtim.tv_nsec, placeholder.st_mtim.tv_nsec);
    EXPECT_EQ(done.st_size, 5);
    char mark[128] {};
    const ssize_t marked = ::getxattr(f.path().c_str(), CopyWriter::quarantineAttribute, mark, sizeof mark - 1);
    if (marked < 0 && errno == ENOTSUP)
        GTEST_SKIP() << "the file system keeps no user attributes";
    // A failed read gives -1; raising it to 0 makes that an empty text and not a huge length.
    EXPECT_EQ(std::string(mark, std::max<ssize_t>(marked, 0)), CopyWriter::quarantine());
    // Downloads are written here first and then moved into place, so an empty folder means that
    // both were moved and nothing was left behind.
    EXPECT_TRUE(std::filesystem::is_empty(store().root().path() + "/.fetching"));
}

TEST_F(RemoteListingTest, WhatChangedDuringTheDownloadIsNeverReplaced)
{
    const URL copy = top();
    // Each change happens in the middle of a download. "replaced" puts an empty file of mode 0 in
    // the placeholder's place, as unreadable as the placeholder was, so permission bits alone
    // could not tell the two apart.
    const struct {
        const char* name;
        bool cancelled;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"edited", false, [this](const std::string&) {
             std::lock_guard lock(mutex);
             saved[server.id].name = QStringLiteral("Edited");
         }},
        {"folder", false, [](const std::string& path) {
             ::unlink(path.c_str());
             ::mkdir(path.c_str(), 0755);
         }},
        {"replaced", false, [](const std::string& path) {
             ::unlink(path.c_str());
             ::close(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0));
         }},
        {"cancelled", true, {}},
    };
    for (const auto& c : cases)
        backend->put(QStringLiteral("/") + c.name, "abc", 0600);
    const auto files = make();
    runTask(files->refresh(copy));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy.path() + "/" + c.name;
        const struct stat before = *lstatOf(path);
        CancelSource caller;
        // Set anew in each round because it refers to that round's path, case and cancel source.
        backend->duringDownload = [&](const QString&) {
            if (c.change)
                c.change(path);
            if (c.cancelled)
                caller.cancel();
        };
        // The caller hears of its own cancelling as Cancelled. In the other three cases the fetch
        // ends without an error and simply leaves the path as it found it.
        if (c.cancelled) {
            EXPECT_THROW(runTask(files->fetch({URL::fileURL(path)}, caller.token())), Cancelled);
        } else {
            EXPECT_NO_THROW(runTask(files->fetch({URL::fileURL(path)})));
        }
        const struct stat after = *lstatOf(path);
        if (S_ISDIR(after.st_mode)) {
            EXPECT_EQ(std::string(c.name), "folder") << "the folder put there stays";
        } else {
            // The fetched contents would carry read bits, so a mode without read and write bits
            // shows that they were not put there.
            EXPECT_EQ(after.st_mode & 0666, 0u) << "nothing readable was put there";
        }
        if (!c.change) {
            // The same inode proves that the placeholder was left alone, not removed and written
            // again.
            EXPECT_EQ(after.st_ino, before.st_ino) << "the placeholder stays";
        }
        EXPECT_TRUE(std::filesystem::is_empty(store().root().path() + "/.fetching")) << "no temporary file stays";
        std::lock_guard lock(mutex);
        // Undoes the rename made by "edited"; with that name still saved, the following rounds
        // would work with another record than the one the test began with.
        saved[server.id] = server;
    }
}

TEST_F(RemoteListingTest, RevealingListsEachFolderOnTheWay)
{
    const URL copy = top();
    backend->makeFolderNow("/a");
    backend->put("/a/b", "x", 0600);
    backend->makeFolderNow("/a/c");
    const auto files = make();
    EXPECT_TRUE(runTask(files->reveal(copy)));
    EXPECT_EQ(backend->calls("list"), 0) << "the top itself needs no listing";
    // Two listings are needed on the way, "/" and "/a". The answer is false for b, which was found
    // but is a file, and true for the folder c below.
    EXPECT_FALSE(runTask(files->reveal(copy.appendingPathComponent("a").appendingPathComponent("b"))));
    EXPECT_EQ(backend->calls("list"), 2);
    EXPECT_TRUE(runTask(files->reveal(copy.appendingPathComponent("a").appendingPathComponent("c", true))));
    EXPECT_FALSE(runTask(files->reveal(URL::fileURL(tree.path("elsewhere"), true))));
}

TEST_F(RemoteListingTest, AFolderReachedThroughALinkIsTheSameFolder)
{
    const URL copy = top();
    backend->put("/f", "x", 0600);
    // The link lies outside the copy tree and points at the server's top, so taken literally its
    // path belongs to no server.
    const URL link = URL::fileURL(tree.symlink("link", copy.path()), true);
    const auto files = make();
    runTask(files->refresh(copy));
    runTask(files->refresh(link));
    EXPECT_EQ(backend->calls("list"), 1) << "fresh under its resolved path";
    std::function<QCoro::Task<void>(RemoteFiles&)> relisting = [link](RemoteFiles& f) { return f.relist(link); };
    runTask(files->isolatedTask<void>(std::move(relisting)));
    EXPECT_EQ(backend->calls("list"), 2) << "relisting forgets the freshness under the resolved path";
    runTask(files->refresh(copy));
    // Relisting recorded a new freshness under the same resolved path, so this refresh needs no
    // third call.
    EXPECT_EQ(backend->calls("list"), 2);
}

TEST_F(RemoteListingTest, RetiringTheServerStopsFetchingAhead)
{
    const URL copy = top();
    for (int i = 0; i < 40; ++i)
        backend->put(QStringLiteral("/f%1").arg(i), "x", 0644);
    const auto files = make();
    // Forty files at 100 ms each, at most four at a time, take about a second, which leaves time
    // to retire the server in the middle of the pass.
    backend->delay = std::chrono::milliseconds(100);
    runTask(files->refresh(copy));
    ASSERT_TRUE(waitUntil([&] { return backend->calls("download") >= 1; }));
    runTask(files->discard(server.id));
    // Read once discard has returned. The bound of 8 leaves room for the four downloads under way
    // and four more begun before the cancelling took hold.
    const int started = backend->calls("download");
    EXPECT_LE(started, 8) << "no child starts once the pass is cancelled";
    EXPECT_TRUE(eagerDone(*files));
    EXPECT_FALSE(std::filesystem::exists(copy.path()));
}

TEST_F(RemoteListingTest, ASelectionIsFetchedOnlyAsFarAsItsLimitReaches)
{
    // The sizes are 100, 200 and 50, added up in order. With 250, a fits and b would make 300, so
    // fetching stops there; c is not tried although 100 + 50 would fit. With 300, a and b fill the
    // limit exactly and still count as within it.
    const struct {
        std::int64_t limit;
        std::vector<bool> fetched;
    } cases[] = {{250, {true, false, false}}, {300, {true, true, false}}, {350, {true, true, true}}, {99, {false, false, false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        backend = std::make_shared<test::FakeBackend>();
        backend->put("/a", QByteArray(100, 'a'), 0600);
        backend->put("/b", QByteArray(200, 'b'), 0600);
        backend->put("/c", QByteArray(50, 'c'), 0600);
        const auto files = make();
        const URL copy = top();
        runTask(files->refresh(copy));
        std::vector<URL> items;
        for (const char* name : {"a", "b", "c"})
            items.push_back(copy.appendingPathComponent(name));
        runTask(files->fetchSelection(items, c.limit));
        // A placeholder has no read bits, so the owner's read bit tells a fetched file from one
        // that was left.
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ((lstatOf(items[i].path())->st_mode & 0400) != 0, c.fetched[i]) << items[i].lastPathComponent();
        // Removes the copy, so that the next limit starts from placeholders again and not from
        // files fetched in this round.
        runTask(files->discard(server.id));
    }
}

TEST_F(RemoteListingTest, ModesStartAfreshPastTheirLimit)
{
    // The limit is checked before the new mode is stored. Holding exactly the limit, the map grows
    // by one; holding one more, it is emptied first and ends with just the entry for /f.
    for (const std::size_t held : {RemoteFiles::modesLimit, RemoteFiles::modesLimit + 1}) {
        backend = std::make_shared<test::FakeBackend>();
        backend->put("/f", "x", 0600);
        const auto files = make();
        const URL copy = top();
        runTask(files->isolated([held](RemoteFiles& f) {
            for (std::size_t i = 0; i < held; ++i)
                f.state().modes["/elsewhere/" + std::to_string(i)] = 0644;
            return true;
        }));
        runTask(files->refresh(copy));
        EXPECT_EQ(modes(*files).size(), held == RemoteFiles::modesLimit ? held + 1 : 1u) << held;
        runTask(files->discard(server.id));
    }
}

TEST_F(RemoteListingTest, SmallReadableFilesAreFetchedAheadInBatches)
{
    const URL copy = top();
    // The numbers are padded to three digits, so that sorting by name gives the same order as
    // counting.
    for (int i = 0; i < 150; ++i)
        backend->put(QStringLiteral("/f%1").arg(i, 3, 10, QChar(u'0')), QByteArray(1024, 'x'), 0644);
    backend->delay = std::chrono::milliseconds(5);
    Posts fetched(RemoteFiles::filesFetched);
    const auto files = make();
    runTask(files->refresh(copy));
    ASSERT_TRUE(waitUntil([&] { return eagerDone(*files); }, std::chrono::seconds(20)));
    std::vector<std::size_t> sizes;
    std::vector<URL> all;
    for (const auto& batch : fetched.batches()) {
        sizes.push_back(batch.size());
        all.insert(all.end(), batch.begin(), batch.end());
    }
    // One pass takes 100 of the 150 files and announces them by 32: 3 × 32 = 96, then the
    // remaining 4.
    EXPECT_EQ(sizes, (std::vector<std::size_t> {32, 32, 32, 4}));
    // Downloads run side by side and may finish in any order. Sorted, they must be f000 to f099,
    // the first hundred by name.
    std::sort(all.begin(), all.end());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(all.at(i), copy.appendingPathComponent(QStringLiteral("f%1").arg(i, 3, 10, QChar(u'0')).toStdString()));
    EXPECT_LE(backend->mostDownloads, 4);
    // More than one at a time shows that the pass really runs downloads in parallel; the 5 ms
    // delay makes them overlap.
    EXPECT_GT(backend->mostDownloads, 1);
}

// A server gone mid-way (each download fails as a dropped connection does) is not dialled for
// every file still to fetch ahead; the next listing fetches them.
TEST_F(RemoteListingTest, FetchingAheadEndsAtTheFirstFailureAndTheNextListingStartsAgain)
{
    const URL copy = top();
    for (int i = 0; i < 40; ++i)
        backend->put(QStringLiteral("/f%1").arg(i, 2, 10, QChar(u'0')), QByteArray(16, 'x'), 0644);
    backend->failing("download", SFTPError::disconnected(QStringLiteral("Connection closed")));
    const auto files = make();
    runTask(files->refresh(copy));
    ASSERT_TRUE(waitUntil([&] { return eagerDone(*files); }));
    EXPECT_LE(backend->calls("download"), 4) << "only the downloads already under way when the first failed";

    backend->healed("download");
    // The clock stands still, so without this the refresh would find the folder fresh and start no
    // new pass.
    runTask(files->invalidate(copy));
    runTask(files->refresh(copy));
    ASSERT_TRUE(waitUntil([&] { return eagerDone(*files); }));
    int placeholders = 0;
    for (int i = 0; i < 40; ++i)
        placeholders += store().isPlaceholder(copy.appendingPathComponent(QStringLiteral("f%1").arg(i, 2, 10, QChar(u'0')).toStdString()));
    // All 40 are fetched, including those whose download failed or was never begun in the first
    // pass.
    EXPECT_EQ(placeholders, 0);
}

TEST_F(RemoteListingTest, WhichFilesAreTakenAheadDependsOnModeSizeAndKind)
{
    // On SFTP, reading must be allowed to others: 0644 is taken, 0640 is not. On S3 the same 0640
    // is taken. The size limit is inclusive: 262'144 bytes still go, one more does not.
    const struct {
        RemoteServer::Kind kind;
        const char* name;
        std::uint32_t mode;
        int size;
        bool taken;
    } cases[] = {
        {RemoteServer::Kind::sftp, "others-read", 0644, 10, true},
        {RemoteServer::Kind::sftp, "group-only", 0640, 10, false},
        {RemoteServer::Kind::sftp, "largest", 0644, 262'144, true},
        {RemoteServer::Kind::sftp, "too-large", 0644, 262'145, false},
        {RemoteServer::Kind::s3, "group-only", 0640, 10, true},
    };
    for (const auto& c : cases) {
        server.kind = c.kind;
        // The kind is looked up in the saved records, so changing the test's own record is not
        // enough.
        save();
        backend = std::make_shared<test::FakeBackend>();
        backend->put(QStringLiteral("/") + c.name, QByteArray(c.size, 'x'), c.mode);
        const auto files = make();
        const URL copy = top();
        runTask(files->refresh(copy));
        ASSERT_TRUE(waitUntil([&] { return eagerDone(*files); }));
        EXPECT_EQ(backend->calls("download"), c.taken ? 1 : 0) << c.name;
        runTask(files->discard(server.id));
    }
}

TEST_F(RemoteListingTest, TreesAreFetchedDeepestFolderFirstWithinTheDepthLimit)
{
    const URL copy = top();
    // Mode 0640 keeps these from being fetched ahead, so the recorded order holds just the
    // downloads that the preparation asked for.
    for (const char* path : {"/a/1", "/a/b/2", "/a/b/c/3"})
        backend->put(QString::fromLatin1(path), "x", 0640);
    for (const char* path : {"/a", "/a/b", "/a/b/c", "/d0", "/d0/d1", "/d0/d1/d2", "/d0/d1/d2/d3"})
        backend->makeFolderNow(QString::fromLatin1(path));
    std::vector<QString> order;
    backend->duringDownload = [&](const QString& path) { order.push_back(path); };
    // With a limit of 3, the tree a, b, c has three levels and passes; d0 to d3 has four and
    // fails.
    const auto files = make(3);
    runTask(files->refresh(copy));
    runTask(files->prepareForCopying({copy.appendingPathComponent("a", true)}));
    EXPECT_EQ(order, (std::vector<QString> {"/a/b/c/3", "/a/b/2", "/a/1"}));
    try {
        runTask(files->prepareForCopying({copy.appendingPathComponent("d0", true)}));
        ADD_FAILURE() << "a folder at the depth limit fails the preparation";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::corrupt);
    }
    // d2 is written when d1 is listed, so its presence shows that the walk went down to the limit
    // before it gave up.
    EXPECT_TRUE(lstatOf(copy.path() + "/d0/d1/d2")) << "the shallower folders were listed";

    // Single items: a placeholder is fetched; a fetched file, a link and an item elsewhere are left.
    backend->put("/one", "1", 0600);
    backend->put("/two", "2", 0600);
    tree.file("outside", "o");
    // The two new files are not in the copy yet, and the listing from the start still counts as
    // fresh because the clock never moves.
    runTask(files->invalidate(copy));
    runTask(files->refresh(copy));
    runTask(files->fetch({copy.appendingPathComponent("two")}));
    ::symlink("one", (copy.path() + "/link").c_str());
    const int before = backend->calls("download");
    // None of the three is a placeholder to fill: "two" was fetched above, "link" is a symbolic
    // link even though it points at a placeholder, and "outside" lies beyond the copy.
    runTask(files->prepareForCopying({copy.appendingPathComponent("two"), copy.appendingPathComponent("link"),
                                      URL::fileURL(tree.path("outside"))}));
    EXPECT_EQ(backend->calls("download"), before);
    runTask(files->prepareForCopying({copy.appendingPathComponent("one")}));
    EXPECT_EQ(backend->calls("download"), before + 1);
    EXPECT_NE(lstatOf(copy.path() + "/one")->st_mode & 0400, 0u);
}

TEST_F(RemoteListingTest, PreviewsListOnceAndRefuseVeryLargeFolders)
{
    const URL copy = top();
    backend->makeFolderNow("/big");
    backend->makeFolderNow("/small");
    backend->put("/small/one", "1", 0600);
    const auto files = make();
    runTask(files->refresh(copy));
    // The second preview must ask while the first one's listing is under way: a busy machine can
    // hold the files' queue a good part of a second between the two.
    backend->delay = std::chrono::milliseconds(1000);
    const URL small = copy.appendingPathComponent("small", true);
    auto first = files->previewFolder(small);
    auto second = files->previewFolder(small);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(backend->calls("list"), 2) << "the top's listing and one preview listing";
    EXPECT_TRUE(lstatOf(small.path() + "/one"));
    backend->delay = std::chrono::milliseconds(0);

    const URL big = copy.appendingPathComponent("big", true);
    std::vector<ListedEntry> rows;
    // One more than the 50,000 entries a preview accepts. Size 0 and mode 0600 keep the rows cheap
    // and out of the fetching ahead.
    for (int i = 0; i < 50'001; ++i)
        rows.push_back(row(QString::number(i), Kind::file, 0, 0600));
    backend->script("/big", rows);
    try {
        runTask(files->previewFolder(big));
        ADD_FAILURE() << "50,001 entries are too many";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::tooLarge);
    }
    // The count is checked before anything is written, so a refused folder doesn't stay behind
    // half filled.
    EXPECT_TRUE(std::filesystem::is_empty(big.path()));
    // Dropping one row leaves exactly 50,000, which must pass and be written in full.
    rows.pop_back();
    backend->script("/big", rows);
    runTask(files->previewFolder(big), std::chrono::seconds(60));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(big.path()), {}), 50'000);

    // The server edited while its folder is listed for a preview: nothing is written.
    backend->makeFolderNow("/edited");
    backend->put("/edited/x", "x", 0600);
    runTask(files->invalidate(copy));
    runTask(files->refresh(copy));
    const URL edited = copy.appendingPathComponent("edited", true);
    backend->delay = std::chrono::milliseconds(200);
    const int listed = backend->calls("list");
    auto preview = files->previewFolder(edited);
    // The edit must come after the backend was asked, so that it is the check on the finished
    // listing, not one at the start, that ends the preview with Cancelled.
    ASSERT_TRUE(waitUntil([&] { return backend->calls("list") > listed; }));
    {
        std::lock_guard lock(mutex);
        saved[server.id].name = QStringLiteral("Edited");
    }
    EXPECT_THROW(runTask(std::move(preview)), Cancelled);
    EXPECT_TRUE(std::filesystem::is_empty(edited.path()));
}

} // namespace
} // namespace vf
