/*
 * Checks a folder reader at three levels: raw directory records handed to its parser, real folders
 * and files read by path, and threads that read many folders at once. Results go into a vector of
 * items and one string holding the names end to end, with each item pointing into the string by
 * offset and length. Calls append to both, so tests that pass the same pair to several calls also
 * see whether a failed call left anything behind. The last tests cover the path helpers of
 * IndexRefresh, which are given plain strings and need no files.
 */
#include "Index/BulkDirectoryReader.h"
#include "Index/IndexRefresh.h"
#include "TestSupport/RunQuietly.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <barrier>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

namespace Reader = BulkDirectoryReader;

// One getdents64 record: inode, offset, length, type, then the name, its zero and padding.
std::string record(std::string_view name, int length = -1, unsigned char type = DT_REG)
{
    // The name starts at byte 19, and the record is rounded up to a multiple of 8 after the
    // closing zero. "a" needs 19 + 1 + 1 = 21 bytes and gets 24; "abcdefgh" needs 28 and gets 32.
    const std::size_t natural = (19 + name.size() + 1 + 7) & ~std::size_t(7);
    std::string bytes(std::max<std::size_t>(natural, 19), '\0');
    const std::uint64_t inode = 1234;
    std::memcpy(bytes.data(), &inode, 8);
    // A given length changes only what the record claims, not how many bytes it has, which lets a
    // case build a record that contradicts itself. The field has 16 bits, so the length must stay
    // below 65536.
    const auto reclen = static_cast<std::uint16_t>(length < 0 ? natural : static_cast<std::size_t>(length));
    std::memcpy(bytes.data() + 16, &reclen, 2);
    bytes[18] = static_cast<char>(type);
    std::memcpy(bytes.data() + 19, name.data(), std::min(name.size(), bytes.size() - 19));
    return bytes;
}

struct Parsed {
    int status = 0;
    std::vector<std::string> names;
};

// Runs the parser over a made-up reply. `folder` must be an open descriptor of a folder that
// really holds the expected names, because a record whose entry is not there is dropped from the
// result.
Parsed parse(int folder, const std::string& reply)
{
    std::vector<ScannedItem> items;
    std::string names;
    Parsed parsed;
    parsed.status = Reader::parse({reinterpret_cast<const std::byte*>(reply.data()), reply.size()}, folder, 0, nullptr, items, names);
    // Offsets count from the start of the shared string, so each name is cut out by its own offset
    // and length; no separator stands between names.
    for (const ScannedItem& item : items)
        parsed.names.emplace_back(names, static_cast<std::size_t>(item.nameOffset), static_cast<std::size_t>(item.nameLength));
    return parsed;
}

// A malformed record ends the listing with EIO, but the good records before it stay in the output.
// A caller must therefore look at the status before it takes the items for the whole folder.
TEST(BulkDirectoryReaderTest, RecordsThatCannotBeTrustedFailTheListing)
{
    TempTree tree;
    tree.file("a");
    tree.file("b");
    const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    struct Case {
        const char* name;
        std::string reply;
        int status;
        std::vector<std::string> names;
    };
    // The record claims 4096 bytes and has 24, so the cut to 64 below keeps all of it and the
    // reply ends far short of the claim.
    const std::string tooLong = record("a", 4096);
    // Two cases turn on the record's size. The 17-byte name with a zero inside makes a record of
    // 40 bytes, yet read up to its first zero it is "ab", for which 24 would do. "abcdefgh" with a
    // claimed length of 24 leaves 24 - 19 = 5 bytes for the name, so "abcde" fills them and no
    // zero follows.
    const Case cases[] = {
        {"plain records", record(".", -1, DT_DIR) + record("..", -1, DT_DIR) + record("a") + record("b"), 0, {"a", "b"}},
        {"an entry gone before its stat is skipped", record("a") + record("gone") + record("b"), 0, {"a", "b"}},
        {"a slash in a name", record("a") + record("x/y"), EIO, {"a"}},
        {"a zero inside a name", record(std::string_view("ab\0cdefghijklmnop", 17)), EIO, {}},
        {"an empty name", record(""), EIO, {}},
        {"a record length of 0", record("a", 0), EIO, {}},
        {"a record running past the reply", record("b") + tooLong.substr(0, 64), EIO, {"b"}},
        {"a name without its zero inside the record", record("abcdefgh", 24), EIO, {}},
        {"a reply cut inside a record's head", record("a") + std::string(10, '\0'), EIO, {"a"}},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(folder, c.reply);
        EXPECT_EQ(parsed.status, c.status) << c.name;
        EXPECT_EQ(parsed.names, c.names) << c.name;
    }
    ::close(folder);
}

TEST(BulkDirectoryReaderTest, AFolderListsWithTheFactsOfEachEntry)
{
    TempTree tree;
    tree.file("dir/file", std::string(5000, 'x'));
    tree.folder("dir/Sub.app");
    tree.folder("dir/.hidden");
    tree.folder("dir/share");
    tree.symlink("dir/link", "Sub.app");
    // "share" is an ordinary folder of the tree, so only its "nfs" entry here can make it a mount
    // point. "file" has an entry with a local type and must still be listed with its full facts.
    const auto types = std::map<std::string, std::string>{{tree.path("dir/share"), "nfs"}, {tree.path("dir/file"), "ext4"}};
    const Reader::MountSkips skips(types);
    std::vector<ScannedItem> items;
    std::string names;
    Reader::ReadBuffer buffer;
    ASSERT_EQ(Reader::read(tree.path("dir"), items, names, buffer, {}, {&skips, std::nullopt}), 0);
    std::map<std::string, ScannedItem> byName;
    // The order in which a file system returns entries is not fixed, so items are looked up by
    // name instead of by position.
    for (const ScannedItem& item : items)
        byName[names.substr(static_cast<std::size_t>(item.nameOffset), static_cast<std::size_t>(item.nameLength))] = item;
    ASSERT_EQ(byName.size(), 5u);
    struct stat info {};
    ASSERT_EQ(::stat(tree.path("dir/file").c_str(), &info), 0);
    const ScannedItem& file = byName["file"];
    EXPECT_EQ(file.size, 5000);
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    EXPECT_EQ(file.allocatedSize, info.st_blocks * 512);
    EXPECT_EQ(file.mtime, static_cast<std::uint32_t>(info.st_mtime));
    // The key folds a 64-bit inode into 32 bits by XORing the high half onto the low one: inode
    // 0x100000005 gives 5 ^ 1 = 4. Different inodes can therefore share a key.
    EXPECT_EQ(file.fileKey, static_cast<std::uint32_t>(info.st_ino) ^ static_cast<std::uint32_t>(static_cast<std::uint64_t>(info.st_ino) >> 32));
    EXPECT_TRUE(byName["Sub.app"].isDirectory && byName["Sub.app"].isPackage && !byName["Sub.app"].allocatedSize);
    EXPECT_TRUE(byName[".hidden"].isHidden);
    EXPECT_TRUE(byName["link"].isSymlink && !byName["link"].isDirectory);
    // A network mount is listed as a mount point without a look inside.
    EXPECT_TRUE(byName["share"].isDirectory && byName["share"].isMountPoint);
    EXPECT_EQ(byName["share"].fileKey, 0u);
}

TEST(BulkDirectoryReaderTest, AFolderReplacedOrLinkedIsGoneAndAStopIsCancelled)
{
    TempTree tree;
    tree.file("real/x");
    tree.symlink("alias", "real");
    Reader::ReadBuffer buffer;
    std::vector<ScannedItem> items;
    std::string names;
    // A link fails even though it leads to a real folder, and with the same status as a plain
    // file, so a folder replaced by a link is not read through the link.
    EXPECT_EQ(Reader::read(tree.path("alias"), items, names, buffer), ENOTDIR);
    EXPECT_EQ(Reader::read(tree.path("missing"), items, names, buffer), ENOENT);
    EXPECT_EQ(Reader::read(tree.path("real/x"), items, names, buffer), ENOTDIR);
    struct stat info {};
    ASSERT_EQ(::stat(tree.path("real").c_str(), &info), 0);
    // The right device with an inode one too high stands for a folder that was replaced since its
    // identity was noted.
    const Reader::FolderIdentity other{info.st_dev, info.st_ino + 1};
    EXPECT_EQ(Reader::read(tree.path("real"), items, names, buffer, {}, {nullptr, other}), ENOTDIR);
    EXPECT_TRUE(items.empty());
    std::atomic<int> asked = 0;
    // The stop callback says yes at its first call, so one question is enough to end the read
    // before it adds any item.
    EXPECT_EQ(Reader::read(tree.path("real"), items, names, buffer, [&] { return ++asked > 0; }), ECANCELED);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(asked, 1);
    Reader::ReadBuffer empty(0);
    EXPECT_EQ(Reader::read(tree.path("real"), items, names, empty), EINVAL);
    const Reader::FolderIdentity same{info.st_dev, info.st_ino};
    EXPECT_EQ(Reader::read(tree.path("real"), items, names, buffer, {}, {nullptr, same}), 0);
    // The same `names` went through the calls above, so "x" alone also shows that none of the
    // failed reads added to it.
    EXPECT_EQ(names, "x");
}

// A folder opened with the identity its parent's listing saw is confirmed without a stat of its
// own when its "." record carries that inode; another object under the name is gone.
TEST(BulkDirectoryReaderTest, AnExpectedFolderIsTheOneItsParentListed)
{
    TempTree tree;
    tree.file("real/x");
    tree.folder("real/sub");
    tree.file("moved/y");
    struct stat real {};
    struct stat moved {};
    ASSERT_EQ(::stat(tree.path("real").c_str(), &real), 0);
    ASSERT_EQ(::stat(tree.path("moved").c_str(), &moved), 0);
    // "moved" goes away and another folder takes its name, as between a listing and a read.
    ASSERT_EQ(::rename(tree.path("moved").c_str(), tree.path("gone").c_str()), 0);
    // The old folder lives on as "gone", which keeps its inode in use and forces a different one
    // on the new "moved". Had it been deleted, the file system could give the same number out
    // again and the two folders would look alike.
    tree.file("moved/z");
    const std::uint32_t realKey = Reader::fileKeyOf(real.st_ino);
    struct Case {
        const char* what;
        std::string path;
        Reader::FolderIdentity identity;
        std::uint32_t key;
        int status;
        const char* names;
    };
    // A key of 0 means that no key is compared: the first case passes on its identity alone. A key
    // that is given must match as well, so realKey + 1 fails although the inode is right.
    const std::vector<Case> cases = {
        {"as listed", tree.path("real"), {real.st_dev, real.st_ino}, 0, 0, "xsub"},
        {"as listed, by key too", tree.path("real"), {real.st_dev, real.st_ino}, realKey, 0, "xsub"},
        {"another inode", tree.path("real"), {real.st_dev, real.st_ino + 1}, 0, ENOTDIR, ""},
        {"the right inode, another key", tree.path("real"), {real.st_dev, real.st_ino}, realKey + 1, ENOTDIR, ""},
        {"replaced under its name", tree.path("moved"), {moved.st_dev, moved.st_ino}, Reader::fileKeyOf(moved.st_ino),
         ENOTDIR, ""},
        {"not there", tree.path("missing"), {real.st_dev, real.st_ino}, 0, ENOENT, ""},
    };
    for (const Case& c : cases) {
        std::vector<ScannedItem> items;
        std::string names;
        Reader::ReadBuffer buffer;
        Reader::ReadOptions options;
        options.expected = c.identity;
        options.expectedKey = c.key;
        EXPECT_EQ(Reader::read(c.path, items, names, buffer, {}, options), c.status) << c.what;
        // Names arrive in no fixed order and run together, so both sides are compared as sorted
        // letters: "xsub" and "subx" both become "bsux".
        std::sort(names.begin(), names.end());
        std::string sorted = c.names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(names, sorted) << c.what;
        // The folder's device is known: a subfolder on it is no mount point.
        for (const ScannedItem& item : items)
            EXPECT_FALSE(item.isMountPoint) << c.what;
    }
}

// Reading a single item works only for a plain file with one link. ENOENT is kept for a name
// missing from a folder that exists; when the parent folder is missing too, the answer is ENOTSUP,
// as it is for a link, a pipe, a folder or a file with a second hard link.
TEST(BulkDirectoryReaderTest, SingleFilesByStatus)
{
    TempTree tree;
    tree.file("plain", "abc");
    tree.file("linked");
    ASSERT_EQ(::link(tree.path("linked").c_str(), tree.path("second").c_str()), 0);
    tree.file("old");
    // A date before 1970 has a negative time, which the unsigned 32-bit mtime cannot hold. A bare
    // cast would turn 1960 into a date near 2096.
    ASSERT_TRUE(runQuietly({"touch", "-d", "1960-01-01", tree.path("old")}));
    tree.fifo("pipe");
    tree.symlink("link", "plain");
    tree.file("gone/file");
    struct Case {
        std::string path;
        int status;
    };
    const Case cases[] = {
        {tree.path("plain"), 0},
        {tree.path("linked"), ENOTSUP},
        {tree.path("deleted"), ENOENT},
        {tree.path("nofolder/deleted"), ENOTSUP},
        {tree.path("old"), 0},
        {tree.path("pipe"), ENOTSUP},
        {tree.path("link"), ENOTSUP},
        {tree.root(), ENOTSUP},
    };
    for (const Case& c : cases) {
        std::vector<ScannedItem> items;
        std::string names;
        EXPECT_EQ(Reader::readItem(c.path, items, names), c.status) << c.path;
        EXPECT_EQ(items.size(), c.status == 0 ? 1u : 0u) << c.path;
    }
    std::vector<ScannedItem> items;
    std::string names;
    ASSERT_EQ(Reader::readItem(tree.path("plain"), items, names), 0);
    EXPECT_EQ(names, "plain");
    EXPECT_EQ(items[0].size, 3);
    ASSERT_EQ(Reader::readItem(tree.path("old"), items, names), 0);
    // The second call appended its item after "plain", hence index 1. The time before 1970 is
    // stored as 0.
    EXPECT_EQ(items[1].mtime, 0u);
}

// The part after the last dot decides, with case taken into account, and there must be something
// before that dot: "a.b.prefPane" is a package name, while ".app" and "X.APP" are not.
TEST(BulkDirectoryReaderTest, PackageNamesByTheirExactExtension)
{
    for (const auto& [name, package] : std::vector<std::pair<std::string, bool>>{
             {"X.app", true}, {".app", false}, {"app.", false}, {"X.APP", false}, {"X.dSYM", true},
             {"X.dsym", false}, {"a.b.prefPane", true}, {"noextension", false}})
        EXPECT_EQ(Reader::isPackageName(name), package) << name;
}

// A worker count of 0 is raised to one, so the work is still done, under index 0.
TEST(BulkDirectoryReaderTest, NoWorkersStillRunsOne)
{
    std::atomic<int> ran = 0;
    Reader::runParallel(0, "vf-test", [&](int index) {
        EXPECT_EQ(index, 0);
        ++ran;
    });
    EXPECT_EQ(ran, 1);
}

// The workers run side by side, each on a stack of its own that holds a good part of a MiB,
// named after the label, as walk threads; a second call gets stacks as sound as the first's.
TEST(BulkDirectoryReaderTest, WorkersRunTogetherOnStacksOfTheirOwn)
{
    constexpr int workers = 6;
    for (int call = 0; call < 2; ++call) {
        // The barrier opens only when all six workers have arrived. If they ran one after another,
        // or fewer were started, the first would wait here for ever and the test would hang
        // instead of failing.
        std::barrier filled(workers);
        std::atomic<int> sound = 0;
        std::vector<std::string> names(workers);
        // Ints and not bools, because std::vector<bool> packs its elements into shared bytes and
        // workers writing neighbouring elements would race.
        std::vector<int> ranOnWalkThread(workers, 0);
        Reader::runParallel(workers, "vf-test", [&](int index) {
            // Far more than a default guard would catch, far less than the stack holds.
            volatile unsigned char block[512 * 1024];
            // One byte in every 64 is enough to touch the whole block. The value is index + 1, so
            // it differs between workers and is never the 0 of fresh memory; overlapping stacks
            // would show another worker's number.
            for (std::size_t n = 0; n < sizeof block; n += 64)
                block[n] = static_cast<unsigned char>(index + 1);
            filled.arrive_and_wait();   // every stack written before any is checked
            bool same = true;
            for (std::size_t n = 0; n < sizeof block; n += 64)
                same = same && block[n] == static_cast<unsigned char>(index + 1);
            sound += same;
            // Linux limits a thread's name to 15 characters and a closing zero.
            char name[16] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof name);
            names[static_cast<std::size_t>(index)] = name;
            ranOnWalkThread[static_cast<std::size_t>(index)] = Reader::onWalkThread();
        });
        EXPECT_EQ(sound, workers) << "call " << call;
        for (int index = 0; index < workers; ++index) {
            EXPECT_EQ(names[static_cast<std::size_t>(index)], "vf-test-" + std::to_string(index));
            EXPECT_TRUE(ranOnWalkThread[static_cast<std::size_t>(index)]);
        }
    }
    // The calling thread does not become a walk thread by starting some.
    EXPECT_FALSE(Reader::onWalkThread());
}

// Each result stands at the index of its folder, whichever worker read it. A folder that cannot be
// read still goes through the transform, with its error status and no items, so an empty result
// means that the folder was not reached.
TEST(BulkDirectoryReaderTest, ManyFoldersReadInTheirOrderUntilStopped)
{
    TempTree tree;
    std::vector<std::string> folders;
    for (int i = 0; i < 40; ++i) {
        folders.push_back(tree.folder("f" + std::to_string(i)));
        tree.file("f" + std::to_string(i) + "/n" + std::to_string(i));
    }
    folders.push_back(tree.path("missing"));
    const std::function<std::string(const std::string&)> path = [](const std::string& p) { return p; };
    const std::function<std::string(const std::string&, int, std::vector<ScannedItem>&, std::string&)> transform =
        [](const std::string&, int status, std::vector<ScannedItem>& items, std::string& names) {
            return std::to_string(status) + ":" + std::to_string(items.size()) + ":" + names;
        };
    // With 0 workers one still runs, which shows in the single buffer; buffers start empty and are
    // made by the call, one for each worker.
    for (const int workers : {0, 4}) {
        std::vector<Reader::ReadBuffer> buffers;
        std::vector<std::optional<std::string>> results;
        std::atomic<bool> cancelled = false;
        Reader::readBatch(folders, workers, buffers, path, transform, results, cancelled);
        EXPECT_EQ(buffers.size(), workers == 0 ? 1u : 4u);
        ASSERT_EQ(results.size(), folders.size());
        // Folder 7 must give "0:1:n7": status 0, one item and its name alone. Names left over from
        // a folder read earlier by the same worker would show here.
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(results[static_cast<std::size_t>(i)], "0:1:n" + std::to_string(i));
        EXPECT_EQ(results.back(), std::to_string(ENOENT) + ":0:");
    }
    std::vector<Reader::ReadBuffer> buffers;
    std::vector<std::optional<std::string>> results;
    std::atomic<bool> cancelled = false;
    std::atomic<int> asked = 0;
    // The seventh question and those after it are answered with yes. Two workers may ask at the
    // same time, so the counter is atomic.
    Reader::readBatch(folders, 2, buffers, path, transform, results, cancelled, [&] { return ++asked > 6; });
    EXPECT_TRUE(cancelled);
    // There are 41 folders, the 40 made above and the missing one, so fewer than 41 values means
    // that at least one was left unread.
    EXPECT_LT(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.has_value(); }), 41);
}

TEST(IndexRefreshTest, SplitPath)
{
    // Repeated and trailing slashes are dropped: "/a//b/" splits like "/a/b". The root is its own
    // parent and its own name, and a relative name without a slash has an empty parent. Bytes that
    // are not valid UTF-8 pass through unchanged.
    const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
        {"/a/b", {"/a", "b"}}, {"/a", {"/", "a"}}, {"//a", {"/", "a"}}, {"/a//b/", {"/a", "b"}},
        {"a/b", {"a", "b"}}, {"a", {"", "a"}}, {"/", {"/", "/"}}, {"///", {"/", "/"}}, {"", {"", ""}},
        {"/caf\xE9/x\xFF", {"/caf\xE9", "x\xFF"}},
    };
    for (const auto& [path, split] : cases)
        EXPECT_EQ(IndexRefresh::splitPath(path), split) << path;
}

TEST(IndexRefreshTest, IsExcluded)
{
    const std::set<std::string> ab{"/a/b"};
    // A match has to end at a slash or at the end of the path, so "/a/b" covers "/a/b/c" but not
    // "/a/bc".
    EXPECT_FALSE(IndexRefresh::isExcluded("/a/bc", ab));
    EXPECT_TRUE(IndexRefresh::isExcluded("/a/b/c", ab));
    EXPECT_TRUE(IndexRefresh::isExcluded("/a/b", ab));
    EXPECT_FALSE(IndexRefresh::isExcluded("/a", ab));
    EXPECT_FALSE(IndexRefresh::isExcluded("/a/b", {}));
    // The root already ends in a slash and covers every absolute path; looking for it with another
    // slash added would search for "//" and miss "/x/y".
    EXPECT_TRUE(IndexRefresh::isExcluded("/", {"/"}));
    EXPECT_TRUE(IndexRefresh::isExcluded("/x/y", {"/"}));
    // Entries are compared as written. One with a trailing slash matches only the same spelling
    // and not what lies below it, so folders belong in the set without that slash.
    EXPECT_FALSE(IndexRefresh::isExcluded("/a/b/c", {"/a/b/"}));
    EXPECT_TRUE(IndexRefresh::isExcluded("/a/b/", {"/a/b/"}));
}

} // namespace
} // namespace vf::test
