/*
 * Checks scans of a folder tree against trees built on disk. One helper adds a root to a fresh
 * store, runs the scanner over it and sums up the folder totals if the scan ran to its end; tests
 * whose stop callback has to look into the store drive the scanner directly. The strictest test
 * compares the stored entries with the output of find, in a child process without root rights when
 * the tests themselves run as root. The others cover thread counts, limits, cancelling, exclusions
 * and folders that change or cannot be opened.
 */
#include "Index/IndexScanner.h"
#include "Index/IndexStore.h"
#include "TestSupport/OwnMounts.h"
#include "TestSupport/TempTree.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;

// The outcome of one scan. The store is shared with the scanner, and the counters are copied out
// because the scanner itself ends with the helper.
struct Scanned {
    std::shared_ptr<IndexStore> store = std::make_shared<IndexStore>();
    std::int32_t root = -1;
    bool cancelled = false;
    int workers = 0;
};

Scanned scanTree(const std::string& root, int threads, std::set<std::string> excluded = {},
                 std::set<std::string> noise = {}, std::int64_t entryLimit = Storage::kDefaultEntryLimit,
                 IndexScanner::ShouldStop stop = {})
{
    Scanned scanned;
    scanned.store->write([&](Storage& s) {
        // The limit is set before the root is added, since the root counts as an entry too.
        s.entryLimit = entryLimit;
        scanned.root = s.addRoot(root, 0);
    });
    IndexScanner scanner(scanned.store, std::move(excluded), std::move(noise), std::move(stop));
    scanner.scan({{scanned.root, root}}, threads);
    scanned.cancelled = scanner.isCancelled();
    scanned.workers = scanner.workerCount();
    // Folder totals are worked out only after a complete scan. After a cancelled one the caller
    // may look at the stored entries, but not at the sums of a folder.
    if (!scanned.cancelled)
        scanned.store->write([](Storage& s) { s.aggregate(); });
    return scanned;
}

// One record of find -printf '%y\t%s\t%b\t%T@\t%i\t%P\0'.
struct Found {
    char type = 0;
    std::int64_t size = 0;
    // Counted in units of 512 bytes, whatever the block size of the file system.
    std::int64_t blocks = 0;
    double mtime = 0;
    std::uint64_t inode = 0;
};

std::map<std::string, Found> findBelow(const std::string& root)
{
    QProcess find;
    // -xdev: a mount point is listed but not entered, as the index does.
    find.start("find", {QString::fromLocal8Bit(root.c_str()), "-xdev", "-printf", "%y\\t%s\\t%b\\t%T@\\t%i\\t%P\\0"});
    find.waitForFinished(60'000);
    // The exit code is not looked at: find reports a folder it may not read as a failure, yet
    // still prints everything else, and such a folder is part of the fixture.
    const QByteArray output = find.readAllStandardOutput();
    std::map<std::string, Found> found;
    // Records end in a NUL byte, the one byte besides the slash that a name cannot hold. Splitting
    // at line ends would break the name "new\nline" in two.
    for (const QByteArray& record : output.split('\0')) {
        if (record.isEmpty())
            continue;
        QList<QByteArray> fields;
        qsizetype at = 0;
        // Only the first five tabs separate fields. What follows the fifth is the name as a whole,
        // so a tab within a name would not cut it short.
        for (int i = 0; i < 5; ++i) {
            const qsizetype tab = record.indexOf('\t', at);
            fields.push_back(record.mid(at, tab - at));
            at = tab + 1;
        }
        const std::string relative = record.mid(at).toStdString();
        // The root itself is printed with an empty relative path. Leaving it out here is why the
        // comparison takes one off the store's count.
        if (relative.empty())
            continue;
        found[relative] = Found{fields[0].at(0), fields[1].toLongLong(), fields[2].toLongLong(), fields[3].toDouble(),
                                fields[4].toULongLong()};
    }
    return found;
}

// What the index holds below the root equals what find lists, entry by entry.
void expectScanEqualsFind(const std::string& root, bool mounted, bool lockedUnreadable)
{
    const Scanned scanned = scanTree(root, 4);
    ASSERT_FALSE(scanned.cancelled);
    const auto found = findBelow(root);
    ASSERT_FALSE(found.empty());
    scanned.store->read([&](const Storage& s) {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        for (const auto& [relative, entry] : found) {
            // Links and pipes count as files, and a hard link counts under each of its names:
            // a.bin and b.bin add 10,000 bytes each, although they share one inode.
            if (entry.type != 'd') {
                ++files;
                bytes += entry.size;
            }
        }
        EXPECT_EQ(s.count() - 1, static_cast<std::int32_t>(found.size()));
        for (std::int32_t id = 0; id < s.count(); ++id) {
            if (id == scanned.root)
                continue;
            const std::string relative = s.path(id).substr(root.size() + 1);
            const auto it = found.find(relative);
            // An ASSERT returns from the lambda only, so a missing entry ends the comparison
            // before the iterator is used, but not the calling test.
            ASSERT_NE(it, found.end()) << "not found by find: " << relative;
            const Found& f = it->second;
            SCOPED_TRACE(relative);
            EXPECT_EQ(bool(s.flags[id] & Flag::directory), f.type == 'd');
            EXPECT_EQ(bool(s.flags[id] & Flag::symlink), f.type == 'l');
            // find prints fractions of a second and can go below zero. The store keeps whole
            // unsigned seconds, so 12.9 becomes 12 and a time before 1970 becomes 0.
            EXPECT_EQ(s.mtime[id], static_cast<std::uint32_t>(std::max(0.0, std::floor(f.mtime))));
            // The 64-bit inode is folded into 32 bits by XOR of its halves: 0x100000005 becomes 5
            // ^ 1 = 4. Different inodes can therefore share a key.
            EXPECT_EQ(s.fileKey[id], static_cast<std::uint32_t>(f.inode) ^ static_cast<std::uint32_t>(f.inode >> 32));
            // Sizes are compared for non-folders only. A folder's row holds the sum of what lies
            // below it, while find prints the size of the folder's own entry.
            if (f.type != 'd') {
                EXPECT_EQ(s.size[id], f.size);
                EXPECT_EQ(s.allocated[id], f.blocks * 512);
                EXPECT_EQ(s.fileCount[id], 1u);
            }
        }
        EXPECT_EQ(s.fileCount[scanned.root], static_cast<std::uint32_t>(files));
        EXPECT_EQ(s.size[scanned.root], bytes);
        const auto link = s.lookup(root + "/link");
        ASSERT_TRUE(link.has_value());
        EXPECT_TRUE(s.children(*link).empty());
        const auto mount = s.lookup(root + "/mnt");
        ASSERT_TRUE(mount.has_value());
        EXPECT_TRUE(s.isDirectory(*mount));
        // The file is written before anything is mounted, so a tmpfs on mnt hides it. Without the
        // mount it is an ordinary file and has to be in the index.
        EXPECT_EQ(s.lookup(root + "/mnt/inside").has_value(), !mounted);
        const auto locked = s.lookup(root + "/deep/locked");
        ASSERT_TRUE(locked.has_value());
        if (lockedUnreadable) {
            EXPECT_TRUE(s.flags[*locked] & Flag::unreadDirectory);
            EXPECT_TRUE(s.children(*locked).empty());
            // One unread folder makes the allocated size of the folders above it unknown, up to
            // the root. No value is returned, rather than a sum that is too low.
            EXPECT_FALSE(s.allocatedSize(*s.lookup(root + "/deep")).has_value());
            EXPECT_FALSE(s.allocatedSize(scanned.root).has_value());
        }
        // Names are kept as bytes, one entry per spelling.
        for (const char* name : {"caf\xE9.txt", "new\nline", "-rf", "\xE2\x80\xAEtxt.exe", "\xC3\xA9", "e\xCC\x81"})
            EXPECT_TRUE(s.lookup(root + "/" + name).has_value()) << name;
        // No noise paths were passed to this scan, so node_modules is recognised by name. Like the
        // hidden mark of .hidden, the noise mark passes to what lies inside.
        EXPECT_TRUE(s.flags[*s.lookup(root + "/node_modules/pkg/index.js")] & Flag::noise);
        EXPECT_TRUE(s.flags[*s.lookup(root + "/.hidden/x")] & Flag::hidden);
    });
}

void makeOddTree(TempTree& tree)
{
    ::chmod(tree.root().c_str(), 0755);
    // The names cover a byte that is not valid UTF-8, a line break, a leading dash, a
    // right-to-left override, and the same accented letter once composed and once as letter plus
    // accent. The last two look alike but are two files.
    for (const char* name : {"caf\xE9.txt", "new\nline", "-rf", "\xE2\x80\xAEtxt.exe", "\xC3\xA9", "e\xCC\x81"})
        tree.file(name, "odd");
    tree.fifo("pipe");
    tree.file("sub/inner.txt", std::string(3000, 'i'));
    tree.symlink("link", "sub");
    tree.file("a.bin", std::string(10000, 'a'));
    ASSERT_EQ(::link(tree.path("a.bin").c_str(), tree.path("b.bin").c_str()), 0);
    tree.file("deep/locked/secret.txt", "s");
    tree.file("deep/open.txt", "o");
    tree.folder("mnt");
    tree.file("mnt/inside", "under the mount point");
    tree.file(".hidden/x");
    tree.file("node_modules/pkg/index.js", "js");
}

constexpr char kFixtureVariable[] = "VF_INDEX_ORACLE_ROOT";
constexpr char kMountedVariable[] = "VF_INDEX_ORACLE_MOUNTED";

// As root, the scan runs as nobody (so a folder can be unreadable) in a mount namespace of its
// own with a tmpfs on mnt; unprivileged, it runs here without the mount.
TEST(IndexScannerOracle, TheScanEqualsFind)
{
    TempTree tree;
    makeOddTree(tree);
    if (::geteuid() != 0) {
        ::chmod(tree.path("deep/locked").c_str(), 0);
        expectScanEqualsFind(tree.root(), false, true);
        return;
    }
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "setpriv is missing (install util-linux)";
    ::chmod(tree.path("deep/locked").c_str(), 0700);
    const QString self = QCoreApplication::applicationFilePath();
    // The child is this same program, narrowed to the one disabled test that does the comparison
    // on the tree built here.
    const QStringList test = {self, "--gtest_also_run_disabled_tests", "--gtest_filter=IndexScannerOracle.DISABLED_ScanHere"};
    const QStringList drop = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kFixtureVariable, QString::fromLocal8Bit(tree.root().c_str()));
    // Mounts in a namespace of the child's own; without unshare the case runs without them.
    bool mounted = !QStandardPaths::findExecutable("unshare").isEmpty();
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (mounted) {
        environment.insert(kMountedVariable, "1");
        child.setProcessEnvironment(environment);
        // The shell takes the mount point as $1, mounts on it, shifts it away and replaces itself
        // with the rest of the arguments. The mount has to come before setpriv, because the
        // dropped user may not mount. The second "sh" only fills $0.
        child.start("unshare", QStringList{"-m", "--propagation", "private", "sh", "-c",
                                           "mount -t tmpfs tmpfs \"$1\" && shift && exec \"$@\"", "sh",
                                           QString::fromLocal8Bit(tree.path("mnt").c_str())}
                                   + drop + test);
    } else {
        child.setProcessEnvironment(environment);
        child.start(drop.front(), drop.mid(1) + test);
    }
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone would not do: a filter that matches no test also ends with 0. The text
    // proves that the comparison ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Stays out of ordinary runs by its DISABLED_ prefix, as it depends on the tree and the variables
// its parent test prepares.
TEST(IndexScannerOracle, DISABLED_ScanHere)
{
    const char* root = std::getenv(kFixtureVariable);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(::geteuid(), 0u) << "root reads every folder";
    expectScanEqualsFind(root, std::getenv(kMountedVariable) != nullptr, true);
}

// Ten folders of nine files: 100 entries below the root.
void makeHundred(TempTree& tree)
{
    for (int folder = 0; folder < 10; ++folder)
        for (int file = 0; file < 9; ++file)
            tree.file("f" + std::to_string(folder) + "/" + std::to_string(file));
}

TEST(IndexScannerTest, BatchesTakeAFairShareOfUpTo32Folders)
{
    // The folders are divided among the threads and the share kept between 1 and 32: 100 / 4 is
    // 25, 1000 / 4 = 250 is cut to 32, and 3 / 4 = 0 is raised to 1. Zero threads count as one, so
    // all 5 go into one batch.
    EXPECT_EQ(IndexScanner::batchSize(100, 4), 25u);
    EXPECT_EQ(IndexScanner::batchSize(1000, 4), 32u);
    EXPECT_EQ(IndexScanner::batchSize(3, 4), 1u);
    EXPECT_EQ(IndexScanner::batchSize(5, 0), 5u);
    EXPECT_GE(IndexScanner::performanceCores(), 1);
}

TEST(IndexScannerTest, AReadOnlyVolumeGetsAtMostThreeThreads)
{
    TempTree tree;
    const std::string disk = tree.folder("disk");
    const int cores = IndexScanner::performanceCores();
    EXPECT_EQ(IndexScanner::threadCount(disk), cores);
    // The lambda reports through its return value instead of EXPECT: 0 for the right thread count,
    // 1 for a wrong one, and a code of its own when the mount is refused, which skips the test.
    const int status = withOwnMounts([&] {
        if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
            return kNoOwnMounts;
        return IndexScanner::threadCount(disk) == std::min(cores, 3) ? 0 : 1;
    });
    if (status == kNoOwnMounts)
        GTEST_SKIP() << "needs a mount namespace of its own (root)";
    EXPECT_EQ(status, 0);
}

TEST(IndexScannerTest, NoThreadsRunsOneWorkerOverTheWholeTree)
{
    TempTree tree;
    makeHundred(tree);
    const Scanned scanned = scanTree(tree.root(), 0);
    EXPECT_EQ(scanned.workers, 1);
    EXPECT_FALSE(scanned.cancelled);
    scanned.store->read([&](const Storage& s) {
        // 10 folders, 90 files and the root itself make 101.
        EXPECT_EQ(s.count(), 101);
        EXPECT_EQ(s.fileCount[scanned.root], 90u);
        EXPECT_FALSE(s.flags[scanned.root] & Flag::unreadDirectory);
    });
}

TEST(IndexScannerTest, TheEntryLimitStopsTheScanByItself)
{
    TempTree tree;
    makeHundred(tree);
    const Scanned scanned = scanTree(tree.root(), 4, {}, {}, 10);
    EXPECT_TRUE(scanned.cancelled);
    scanned.store->read([](const Storage& s) { EXPECT_LE(s.count(), 10); });
}

TEST(IndexScannerTest, AStopRequestEndsTheScanWithWhatWasStored)
{
    TempTree tree;
    makeHundred(tree);
    std::atomic<int> asked = 0;
    // Says stop from the fourth question on. The counter is atomic because two workers may ask at
    // the same time.
    const Scanned scanned = scanTree(tree.root(), 2, {}, {}, Storage::kDefaultEntryLimit, [&] { return ++asked > 3; });
    EXPECT_TRUE(scanned.cancelled);
    scanned.store->read([](const Storage& s) { EXPECT_LT(s.count(), 101); });
}

// Between listing a folder and opening it, its name comes to stand for a link out of the root, or
// for another folder: neither is walked into.
TEST(IndexScannerTest, AFolderSwappedAfterItsListingIsNotEntered)
{
    TempTree tree;
    tree.file("root/viaLink/mine");
    tree.file("root/viaMove/mine");
    tree.file("outside/secret");
    const std::string root = tree.path("root");
    auto store = std::make_shared<IndexStore>();
    std::int32_t rootId = -1;
    store->write([&](Storage& s) { rootId = s.addRoot(root, 0); });
    bool swapped = false;
    // The stop callback serves as a hook into the middle of the scan. It does not ask to stop; it
    // waits until the root's listing is in the store and then swaps both folders, once.
    IndexScanner scanner(store, {}, {}, [&] {
        // Once the root's listing is stored, before its folders are opened.
        const bool listed = store->read([&](const Storage& s) { return s.lookup(root + "/viaLink").has_value(); });
        if (listed && !swapped) {
            swapped = true;
            std::filesystem::rename(tree.path("root/viaLink"), tree.path("viaLink.old"));
            std::filesystem::create_directory_symlink(tree.path("outside"), tree.path("root/viaLink"));
            std::filesystem::rename(tree.path("root/viaMove"), tree.path("viaMove.old"));
            std::filesystem::rename(tree.path("outside"), tree.path("root/viaMove"));
        }
        return false;
    });
    // A single worker keeps the order fixed, so the swap cannot fall while another thread is
    // already opening one of the folders.
    scanner.scan({{rootId, root}}, 1);
    ASSERT_TRUE(swapped);
    store->read([&](const Storage& s) {
        for (const char* name : {"viaLink", "viaMove"}) {
            const auto folder = s.lookup(root + "/" + name);
            ASSERT_TRUE(folder.has_value()) << name;
            EXPECT_TRUE(s.flags[*folder] & Flag::unreadDirectory) << name;
            EXPECT_TRUE(s.children(*folder).empty()) << name;
        }
    });
}

TEST(IndexScannerTest, CancelFromAnotherThreadKeepsTheStoredBatches)
{
    TempTree tree;
    makeHundred(tree);
    const std::string root = tree.root();
    auto store = std::make_shared<IndexStore>();
    std::int32_t rootId = -1;
    store->write([&](Storage& s) { rootId = s.addRoot(root, 0); });
    std::string workerName;
    // Declared ahead of its creation because the callback refers to it. The callback runs only
    // during the scan, when the pointer is set.
    std::unique_ptr<IndexScanner> scanner;
    scanner = std::make_unique<IndexScanner>(store, std::set<std::string>{}, std::set<std::string>{}, [&] {
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        workerName = name;
        // Once the root's listing is stored, someone else cancels.
        if (store->read([&](const Storage& s) { return s.count() > 1; }))
            std::thread([&] { scanner->cancel(); }).join();
        // Returning false leaves cancel() as the only thing that can end this scan early. The join
        // ensures that the cancel has taken effect by then.
        return false;
    });
    scanner->scan({{rootId, root}}, 1);
    EXPECT_TRUE(scanner->isCancelled());
    EXPECT_EQ(workerName, "vf-scan-0");
    store->read([&](const Storage& s) {
        // The root's listing was stored as a whole before the cancel: ten folders, plus the root,
        // and none of their files.
        EXPECT_EQ(s.children(rootId).size(), 10u);
        EXPECT_EQ(s.count(), 11);
    });
}

TEST(IndexScannerTest, ExcludedNoiseAndUnopenableFolders)
{
    TempTree tree;
    tree.file("skip/inside");
    tree.file("loud/a/b");
    tree.file("quiet/c");
    {
        const Scanned scanned = scanTree(tree.root(), 2, {tree.path("skip")}, {tree.path("loud")});
        scanned.store->read([&](const Storage& s) {
            // An excluded folder still gets its own entry, marked as unread, but nothing inside it
            // is stored.
            const auto skip = s.lookup(tree.path("skip"));
            ASSERT_TRUE(skip.has_value());
            EXPECT_TRUE(s.flags[*skip] & Flag::unreadDirectory);
            EXPECT_TRUE(s.children(*skip).empty());
            for (const char* path : {"loud", "loud/a", "loud/a/b"})
                EXPECT_TRUE(s.isNoise(*s.lookup(tree.path(path)))) << path;
            EXPECT_FALSE(s.isNoise(*s.lookup(tree.path("quiet/c"))));
        });
    }
    // A root given through a link is read; a link below it is not.
    tree.symlink("alias", tree.path("quiet"));
    const Scanned linked = scanTree(tree.path("alias"), 2);
    linked.store->read([&](const Storage& s) { EXPECT_TRUE(s.lookup(tree.path("alias/c")).has_value()); });
    // A root that cannot be opened does not count as a cancelled scan. Its entry stays, marked as
    // unread, so a caller has to look at the flag to tell it from an empty folder.
    const Scanned missing = scanTree(tree.path("missing"), 2);
    EXPECT_FALSE(missing.cancelled);
    missing.store->read([](const Storage& s) {
        EXPECT_EQ(s.count(), 1);
        EXPECT_TRUE(s.flags[0] & Flag::unreadDirectory);
    });
}

} // namespace
} // namespace vf::test
