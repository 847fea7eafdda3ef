/*
 * Checks how WorkspaceChecks finds out which folders of a saved workspace are there. FakeDisk
 * takes the place of the disk: it hands the checks a read function and a mount lookup, both
 * working on its sets, and its counts show which paths were read and how often. Each check is run
 * to its end with test::runTask, while a read that hangs outlives it until release lets it
 * through. The last two tests use the real file system and the system's own mount points.
 */
#include "Records/WorkspaceChecks.h"

#include "Support/DiskOfPath.h"
#include "Support/MountPoints.h"
#include "Support/OwnThread.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace vf {
namespace {

using namespace std::chrono_literals;

// A file system in memory: the folders that are there, the mount points that are mounted, the
// folders whose status call never returns until released, and how often each path was read.
struct FakeDisk {
    // The tests fill the sets without taking this lock, so they may do so only while no read is
    // running.
    std::mutex lock;
    std::condition_variable released;
    // Stays true once set, so a path still listed as hanging is answered at once after release.
    bool open = false;
    std::set<QString> there;
    std::set<QString> mounted;
    std::set<QString> hanging;
    std::map<QString, int> reads;

    // The functions made by checks() hold a plain pointer to this object, so reads that are still
    // waiting have to end before its members go.
    ~FakeDisk() { release(); }

    void release()
    {
        {
            // Without the lock, open could change between a waiter's test of it and its sleep, and
            // that waiter would miss the wake-up.
            const std::lock_guard guard(lock);
            open = true;
        }
        released.notify_all();
        test::waitUntil([] { return OwnThread::liveThreads() == 0; });
    }
    int readsOf(const QString& path)
    {
        const std::lock_guard guard(lock);
        // Looking up a path that was never read adds it with a count of 0, which is the answer
        // wanted.
        return reads[path];
    }
    std::shared_ptr<WorkspaceChecks> checks()
    {
        MountLookup mounts;
        mounts.isMounted = [this](const QString& path) {
            const std::lock_guard guard(lock);
            return mounted.contains(path);
        };
        return std::make_shared<WorkspaceChecks>(
            [this](const QString& path) {
                std::unique_lock guard(lock);
                // Counted before the wait, so a read that hangs shows in readsOf too. The wait
                // gives the lock back, so other paths can still be answered.
                ++reads[path];
                if (hanging.contains(path))
                    released.wait(guard, [this] { return open; });
                return there.contains(path);
            },
            std::move(mounts));
    }
};

const QString disks = QString::fromStdString(DiskOfPath::removableRoots().front());
const QString photos = disks + QStringLiteral("Photos");
const QString share = QStringLiteral("/run/user/1000/gvfs/dav:host=nas,ssl=false,prefix=%2Fteam");
const QString address = QStringLiteral("http://nas/team");

Workspace workspaceOf(std::vector<QStringList> tabs)
{
    Workspace workspace;
    workspace.name = QStringLiteral("Work");
    workspace.tabs = std::move(tabs);
    workspace.shares = std::map<QString, QString> {{share, address}};
    return workspace;
}

TEST(WorkspaceChecks, APlanKnowsGoneFoldersAwayDisksAndSharesToMount)
{
    struct Case {
        const char* label;
        QString path;
        std::set<QString> there;
        std::set<QString> mounted;
        QStringList missing;
        QStringList offline;
        std::optional<WaitingFolder> waiting;
        std::map<QString, QString> shares;
    };
    const QString onDisk = photos + QStringLiteral("/2024");
    const QString onShare = share + QStringLiteral("/docs");
    // The place above a folder decides what its absence means. The folder 2024 is missing when
    // Photos is mounted and there, but only offline when Photos is not mounted. A share that is
    // not mounted goes into shares with its address, and not into offline.
    const std::vector<Case> cases {
        {"a disk that is away", onDisk, {}, {}, {}, {onDisk}, WaitingFolder {onDisk, 2, {}, {}, {}}, {}},
        {"a disk that is there without the folder", onDisk, {photos}, {photos}, {onDisk}, {}, {}, {}},
        {"a share that is not mounted", onShare, {}, {}, {}, {}, WaitingFolder {onShare, 2, share, address, {}},
         {{share, address}}},
        {"a share mounted without the folder", onShare, {share}, {share}, {onShare}, {}, {}, {}},
        {"a folder that is there", onDisk, {onDisk}, {}, {}, {}, std::nullopt, {}},
        {"a folder gone from no disk or share", QStringLiteral("/home/me/gone"), {}, {}, {"/home/me/gone"}, {}, {}, {}},
    };
    for (const Case& row : cases) {
        FakeDisk disk;
        disk.there = row.there;
        disk.mounted = row.mounted;
        Workspace workspace = workspaceOf({{row.path}});
        // The pane's mode must turn up in its WaitingFolder, which is why the rows that wait
        // expect a 2.
        workspace.modes = std::vector<std::vector<qint64>> {{2}};
        const WorkspacePlan plan = test::runTask(disk.checks()->plan(workspace, {}, 2s));
        EXPECT_EQ(plan.missing, row.missing) << row.label;
        EXPECT_EQ(plan.offline, row.offline) << row.label;
        EXPECT_EQ(plan.shares, row.shares) << row.label;
        if (row.missing.isEmpty()) {
            ASSERT_EQ(plan.tabs.size(), 1u) << row.label;
            EXPECT_EQ(plan.tabs[0][0].waiting, row.waiting) << row.label;
        } else {
            EXPECT_TRUE(plan.tabs.empty()) << row.label;
        }
        // A place that is not mounted is never looked into.
        for (const QString& place : {photos, share}) {
            if (!row.mounted.contains(place)) {
                EXPECT_EQ(disk.readsOf(place), 0) << row.label << " " << place.toStdString();
            }
        }
    }
}

TEST(WorkspaceChecks, ServerCopiesAndPathsThatCannotBeAreNeverReadAndOneFolderIsReadOnce)
{
    FakeDisk disk;
    const QString projects = QStringLiteral("/home/me/Projects");
    const QString copy = QStringLiteral("/home/me/.cache/servers/abc/docs");
    disk.there = {projects, copy};
    const Workspace workspace = workspaceOf({{projects, projects}, {QStringLiteral("relative/path"), copy}});
    // The copy is in the disk's set, so a read would find it. Because the map names server "abc"
    // for it, it waits for that server instead.
    const WorkspacePlan plan = test::runTask(disk.checks()->plan(workspace, {{copy, QStringLiteral("abc")}}, 2s));

    EXPECT_EQ(plan.missing, QStringList {"relative/path"});
    ASSERT_EQ(plan.tabs.size(), 2u);
    EXPECT_EQ(plan.tabs[0].size(), 2u);
    // The relative path is reported as missing and its pane removed, while the pane beside it
    // keeps the tab alive.
    ASSERT_EQ(plan.tabs[1].size(), 1u);
    EXPECT_EQ(plan.tabs[1][0].waiting, (WaitingFolder {copy, {}, {}, {}, QStringLiteral("abc")}));
    EXPECT_EQ(disk.readsOf(projects), 1) << "two panes on one folder";
    EXPECT_EQ(disk.readsOf(copy), 0) << "a server's copy waits for its server";
    EXPECT_EQ(disk.readsOf(QStringLiteral("relative/path")), 0);
}

TEST(WorkspaceChecks, AReadThatNeverReturnsCountsAsThereAndIsJoinedNotRepeated)
{
    FakeDisk disk;
    const QString stuck = QStringLiteral("/mnt/dead-nfs/work");
    disk.hanging = {stuck};
    const std::shared_ptr<WorkspaceChecks> checks = disk.checks();
    const Workspace workspace = workspaceOf({{stuck}});

    // No answer within 50 ms is not taken as absence: the pane opens as saved, and nothing is
    // waiting or missing.
    const WorkspacePlan plan = test::runTask(checks->plan(workspace, {}, 50ms));
    ASSERT_EQ(plan.tabs.size(), 1u);
    EXPECT_EQ(plan.tabs[0][0], (WorkspacePlan::Pane {stuck, {}, std::nullopt, std::nullopt, false}));
    EXPECT_TRUE(plan.missing.isEmpty());
    EXPECT_EQ(checks->reading(), 1u) << "the read goes on after the check gave up on it";

    // A second check joins the read in flight and gives up at its own deadline.
    std::vector<std::optional<bool>> answers;
    auto arrived = [&answers](const QString&, std::optional<bool> answer) { answers.push_back(answer); };
    test::runTask(checks->answers({stuck}, {}, {}, arrived, 50ms));
    EXPECT_EQ(answers, (std::vector<std::optional<bool>> {std::nullopt}));
    EXPECT_EQ(disk.readsOf(stuck), 1);

    // A fresh read does not join it.
    answers.clear();
    test::runTask(checks->answers({stuck}, {stuck}, {}, arrived, 50ms));
    EXPECT_EQ(disk.readsOf(stuck), 2);

    // Once the status calls return, the table is empty and the next question reads again.
    disk.release();
    // release waits for the threads, not for this table, so the table is waited for on its own
    // before the set is changed.
    EXPECT_TRUE(test::waitUntil([&] { return checks->reading() == 0; }));
    disk.there = {stuck};
    answers.clear();
    test::runTask(checks->answers({stuck}, {}, {}, arrived, 2s));
    // The released reads found the set empty and answered false, so true can only come from a new
    // read.
    EXPECT_EQ(answers, (std::vector<std::optional<bool>> {true}));
    EXPECT_EQ(disk.readsOf(stuck), 3);
}

TEST(WorkspaceChecks, FolderStatusCountsOnlyAbsenceAsNotThere)
{
    test::TempTree tree;
    const std::string file = tree.file("plain.txt", "x");
    EXPECT_TRUE(WorkspaceChecks::folderIsThereNow(tree.folder("here")));
    EXPECT_FALSE(WorkspaceChecks::folderIsThereNow(tree.path("gone")));
    // Below a plain file the status call fails with ENOTDIR, not ENOENT, and both have to count as
    // absence.
    EXPECT_FALSE(WorkspaceChecks::folderIsThereNow(file + "/below")) << "a component that is no folder";
    EXPECT_FALSE(WorkspaceChecks::folderIsThereNow(std::nullopt));
}

TEST(WorkspaceChecks, OnlyExactMountPointsCountAsMounted)
{
    std::optional<std::string> point;
    for (const std::string& mounted : MountPoints::current()) {
        if (mounted != "/")
            point = mounted;
    }
    if (!point)
        GTEST_SKIP() << "no mount point besides the root here";
    const MountLookup lookup = MountLookup::kernel(nullptr);
    EXPECT_TRUE(lookup.isMounted(QString::fromStdString(*point)));
    EXPECT_FALSE(lookup.isMounted(QString::fromStdString(*point) + QLatin1Char('/')));
    EXPECT_FALSE(lookup.isMounted(QStringLiteral("/vf-no-such-mount")));
    // A share this program mounted counts before GIO's list is taken again.
    MountLookup::sharesMounted("/vf-just-mounted");
    // The lookup was made before the share was announced, so it has to see shares that are added
    // later.
    EXPECT_TRUE(lookup.isMounted(QStringLiteral("/vf-just-mounted")));
}

} // namespace
} // namespace vf
