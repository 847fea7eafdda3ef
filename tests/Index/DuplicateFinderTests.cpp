#include "Index/DuplicateFinder.h"
#include "Index/IndexScanner.h"
#include "Index/IndexStore.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

using Storage = IndexStore::Storage;
using Groups = std::vector<std::vector<std::string>>;

// Bytes that differ from one offset to the next, so that a change anywhere changes the file.
std::string patterned(std::size_t size, unsigned seed = 1)
{
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

std::string changedAt(std::string bytes, std::size_t offset)
{
    bytes[offset] = char(bytes[offset] ^ 0x5a);
    return bytes;
}

// A store scanned from the test's tree, the way the index builds it.
std::shared_ptr<IndexStore> scanned(const std::string& root)
{
    auto store = std::make_shared<IndexStore>();
    std::int32_t rootId = -1;
    store->write([&](Storage& s) { rootId = s.addRoot(root, 0); });
    IndexScanner scanner(store, {}, {});
    scanner.scan({{rootId, root}}, 0);
    store->write([](Storage& s) { s.aggregate(); });
    return store;
}

// The groups found in the tree, as paths relative to its root.
Groups duplicatesIn(const TempTree& tree, std::int64_t minSize, const DuplicateFinder::Options& options = {},
                    const DuplicateFinder::IsCancelled& isCancelled = {})
{
    const std::shared_ptr<IndexStore> store = scanned(tree.root());
    const auto groups = DuplicateFinder::candidates(*store, minSize);
    Groups relative;
    for (const DuplicateGroup& group : DuplicateFinder::find(groups, {}, isCancelled, options)) {
        relative.emplace_back();
        for (const std::string& path : group.paths)
            relative.back().push_back(path.substr(tree.root().size() + 1));
    }
    return relative;
}

// Which files are reported together, for trees that show one rule each.
TEST(DuplicateFinderTest, ReportsOnlyFilesWhoseWholeContentsAreEqual)
{
    const std::string small = patterned(100'000);
    const std::string large = patterned(10'000'000, 2);
    const struct {
        const char* name;
        std::function<void(TempTree&)> make;
        std::int64_t minSize;
        Groups expected;
    } cases[] = {
        {"two equal files of 100,000 bytes",
         [&](TempTree& t) { t.file("a", small), t.file("b", small); }, 1, {{"a", "b"}}},
        // The first and last 64 KiB overlap, so the quick hash alone sees every byte.
        {"100,000 bytes differing in the first byte",
         [&](TempTree& t) { t.file("a", small), t.file("b", changedAt(small, 0)); }, 1, {}},
        {"100,000 bytes differing where the ranges overlap",
         [&](TempTree& t) { t.file("a", small), t.file("b", changedAt(small, 50'000)); }, 1, {}},
        {"100,000 bytes differing in the last byte",
         [&](TempTree& t) { t.file("a", small), t.file("b", changedAt(small, 99'999)); }, 1, {}},
        {"two equal files of 10,000,000 bytes",
         [&](TempTree& t) { t.file("a", large), t.file("b", large); }, 1, {{"a", "b"}}},
        // Equal first and last 64 KiB: only the whole file tells them apart.
        {"10,000,000 bytes differing in the middle",
         [&](TempTree& t) { t.file("a", large), t.file("b", changedAt(large, 5'000'000)); }, 1, {}},
        {"empty files", [](TempTree& t) { t.file("a"), t.file("b"), t.file("c"); }, 0, {}},
        // Never opened: a FIFO would hold a read open until something writes to it.
        {"FIFOs", [](TempTree& t) { t.fifo("song.mp3"), t.fifo("other.mp3"); }, 0, {}},
        {"a link to an equal file",
         [&](TempTree& t) { t.file("a", small), t.symlink("link", "a"); }, 1, {}},
        {"hidden files and files in hidden folders",
         [&](TempTree& t) { t.file("a", small), t.file(".b", small), t.file(".h/c", small); }, 1, {}},
        {"files in noise folders",
         [&](TempTree& t) { t.file("a", small), t.file("node_modules/b", small), t.file("x/.git/c", small); }, 1,
         {}},
        {"files below the smallest size",
         [&](TempTree& t) { t.file("a", small), t.file("b", small); }, 100'001, {}},
        {"three copies among other sizes",
         [&](TempTree& t) {
             t.file("x/c", small), t.file("a", small), t.file("b", small), t.file("other", patterned(100'000, 7));
         },
         1, {{"a", "b", "x/c"}}},
        // Names are bytes: one that is not UTF-8 is reported as it is.
        {"a name that is not UTF-8",
         [&](TempTree& t) { t.file("caf\xe9", small), t.file("b", small); }, 1, {{"b", "caf\xe9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        c.make(tree);
        EXPECT_EQ(duplicatesIn(tree, c.minSize), c.expected);
    }
}

// Files past 128 KiB: the quick hash only sorts them; each set is settled by its whole content,
// read a chunk ahead and hashed on several threads.
TEST(DuplicateFinderTest, LargeFilesAreSettledByTheirWholeContents)
{
    constexpr std::size_t mib = 1'048'576;
    const std::string big = patterned(3 * mib + 12'345, 8);
    const std::string other = patterned(3 * mib + 12'345, 9);
    const std::string chunks = patterned(2 * mib, 10);
    // One byte more than the two ranges cover: the byte at 65,536 is in neither.
    const std::string justPast = patterned(131'073, 11);
    const std::size_t end = big.size() - 1;
    const struct {
        const char* name;
        std::function<void(TempTree&)> make;
        Groups expected;
    } cases[] = {
        {"differing in the first byte", [&](TempTree& t) { t.file("a", big), t.file("b", changedAt(big, 0)); }, {}},
        {"differing in the last byte", [&](TempTree& t) { t.file("a", big), t.file("b", changedAt(big, end)); }, {}},
        {"differing just past the first 64 KiB",
         [&](TempTree& t) { t.file("a", big), t.file("b", changedAt(big, 65'536)); }, {}},
        {"differing just before the last 64 KiB",
         [&](TempTree& t) { t.file("a", big), t.file("b", changedAt(big, end - 65'536)); }, {}},
        // Either side of where one read ends and the next begins.
        {"differing in the last byte of a chunk",
         [&](TempTree& t) { t.file("a", big), t.file("b", changedAt(big, mib - 1)); }, {}},
        {"differing in the first byte of the next chunk",
         [&](TempTree& t) { t.file("a", big), t.file("b", changedAt(big, 2 * mib)); }, {}},
        {"131,073 bytes differing only where neither range reaches",
         [&](TempTree& t) { t.file("a", justPast), t.file("b", changedAt(justPast, 65'536)); }, {}},
        {"131,073 equal bytes", [&](TempTree& t) { t.file("a", justPast), t.file("b", justPast); }, {{"a", "b"}}},
        {"a size of whole chunks", [&](TempTree& t) { t.file("a", chunks), t.file("b", chunks); }, {{"a", "b"}}},
        // Equal ends for all four: the whole contents pair them crosswise.
        {"two sets behind one quick hash",
         [&](TempTree& t) {
             t.file("a", big), t.file("b", changedAt(big, 2'000'000)), t.file("c", big),
                 t.file("d", changedAt(big, 2'000'000));
         },
         {{"a", "c"}, {"b", "d"}}},
        {"two sets of other contents at one size",
         [&](TempTree& t) { t.file("a", big), t.file("b", other), t.file("c", other), t.file("d", big); },
         {{"a", "d"}, {"b", "c"}}},
        {"a link beside a copy",
         [&](TempTree& t) { t.file("a", big), t.symlink("link", "a"), t.file("copy", big); }, {{"a", "copy"}}},
        {"empty files beside large copies",
         [&](TempTree& t) { t.file("e1"), t.file("e2"), t.file("a", chunks), t.file("b", chunks); },
         {{"a", "b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        c.make(tree);
        Groups found = duplicatesIn(tree, 0);
        // Sets of one size saving the same come in no defined order.
        std::ranges::sort(found);
        EXPECT_EQ(found, c.expected);
    }
}

// A copy that cannot be read is left out, the others are still reported together.
TEST(DuplicateFinderTest, ACopyThatFailsToReadIsLeftOut)
{
    const std::string bytes = patterned(3'000'000, 12);
    {
        TempTree tree;
        tree.file("a", bytes), tree.file("b", bytes), tree.file("c", bytes);
        const std::string victim = tree.path("b");
        DuplicateFinder::Options options;
        // Fails halfway through the whole content, after the ends were read well.
        options.read = [&](int fd, std::span<std::byte> into, off_t offset) -> ssize_t {
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
            char target[4096] = {};
            const ssize_t length = ::readlink(self, target, sizeof target - 1);
            if (offset == 2 * DuplicateFinder::fullChunk && length > 0
                && victim == std::string(target, std::size_t(length))) {
                errno = EIO;
                return -1;
            }
            return ::pread(fd, into.data(), into.size(), offset);
        };
        EXPECT_EQ(duplicatesIn(tree, 1, options), (Groups {{"a", "c"}}));
    }
}

TEST(DuplicateFinderTest, ACopyWithoutReadPermissionIsLeftOut)
{
    const std::string bytes = patterned(3'000'000, 12);
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    TempTree tree;
    tree.file("a", bytes), tree.file("b", bytes), tree.file("c", bytes);
    ASSERT_EQ(::chmod(tree.path("a").c_str(), 0), 0);
    EXPECT_EQ(duplicatesIn(tree, 1), (Groups {{"b", "c"}}));
}

// Two names of one file are one file: never reported together, but a real copy is reported with
// one of them.
TEST(DuplicateFinderTest, HardLinksCountAsOneFile)
{
    TempTree tree;
    const std::string a = tree.file("a", patterned(2'000'000));
    ASSERT_EQ(::link(a.c_str(), tree.path("link").c_str()), 0);
    EXPECT_EQ(duplicatesIn(tree, 1), Groups {});

    tree.file("copy", patterned(2'000'000));
    const Groups found = duplicatesIn(tree, 1);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].size(), 2u);
    EXPECT_TRUE(found[0] == (std::vector<std::string> {"a", "copy"})
                || found[0] == (std::vector<std::string> {"copy", "link"}))
        << found[0][0] << ", " << found[0][1];
}

// A file that is no longer what the index or the first read saw is left out of its group.
TEST(DuplicateFinderTest, FilesThatChangedAreLeftOut)
{
    const std::string bytes = patterned(3'000'000);

    // Grown since it was indexed.
    {
        TempTree tree;
        tree.file("a", bytes), tree.file("b", bytes), tree.file("c", bytes);
        const std::shared_ptr<IndexStore> store = scanned(tree.root());
        tree.file("c", bytes + "more");
        const auto found = DuplicateFinder::find(DuplicateFinder::candidates(*store, 1), {}, {});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].paths, (std::vector<std::string> {tree.path("a"), tree.path("b")}));
    }
    // Rewritten in place, with the same bytes and size, while its whole content was hashed: what
    // was read may be half old, half new, so the hash proves nothing.
    {
        TempTree tree;
        tree.file("a", bytes), tree.file("b", bytes), tree.file("c", bytes);
        const std::string victim = tree.path("b");
        // An old modification time, so that the rewrite's is another one whatever the clock's grain.
        const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, victim.c_str(), old, 0), 0);
        std::atomic<bool> rewritten = false;
        DuplicateFinder::Options options;
        options.threads = 1;
        options.read = [&](int fd, std::span<std::byte> into, off_t offset) -> ssize_t {
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
            char target[4096] = {};
            const ssize_t length = ::readlink(self, target, sizeof target - 1);
            if (offset == 1'048'576 && !rewritten && length > 0 && victim == std::string(target, std::size_t(length))) {
                rewritten = true;
                const int writer = ::open(victim.c_str(), O_WRONLY | O_CLOEXEC);
                EXPECT_EQ(::pwrite(writer, bytes.data(), 16, 0), 16);
                ::close(writer);
            }
            return ::pread(fd, into.data(), into.size(), offset);
        };
        EXPECT_EQ(duplicatesIn(tree, 1, options), (Groups {{"a", "c"}}));
        EXPECT_TRUE(rewritten);
    }
}

// Cancelling stops the work at its next check and answers nothing, not a part.
TEST(DuplicateFinderTest, CancellingAnswersNothing)
{
    TempTree tree;
    const std::string bytes = patterned(10'000'000);
    tree.file("a", bytes), tree.file("b", bytes);
    std::atomic<bool> cancelled = false;
    std::atomic<int> fullReads = 0;
    DuplicateFinder::Options options;
    // One file at a time, so that the count of chunks read is exact.
    options.threads = 1;
    options.read = [&](int fd, std::span<std::byte> into, off_t offset) -> ssize_t {
        // The full hash reads whole chunks; the quick hash never more than 64 KiB.
        if (into.size() == std::size_t(DuplicateFinder::fullChunk) && ++fullReads == 2)
            cancelled = true;
        return ::pread(fd, into.data(), into.size(), offset);
    };
    EXPECT_EQ(duplicatesIn(tree, 1, options, [&] { return cancelled.load(); }), Groups {});
    EXPECT_EQ(fullReads, 2) << "no chunk is read after the cancellation";

    const std::shared_ptr<IndexStore> store = scanned(tree.root());
    EXPECT_TRUE(DuplicateFinder::candidates(*store, 1, [] { return true; }).empty());
}

// The biggest saving comes first; progress counts the size groups up to all of them.
TEST(DuplicateFinderTest, LargestSavingFirstWithProgressUpToTheTotal)
{
    TempTree tree;
    const std::string million = patterned(1'000'000, 3);
    const std::string more = patterned(1'500'000, 4);
    tree.file("m1", million), tree.file("m2", million), tree.file("m3", million);
    tree.file("p1", more), tree.file("p2", more);
    tree.file("unique1", patterned(1'200'000, 5)), tree.file("unique2", patterned(1'200'000, 6));
    const std::shared_ptr<IndexStore> store = scanned(tree.root());
    const auto candidates = DuplicateFinder::candidates(*store, DuplicateFinder::defaultMinSize);
    ASSERT_EQ(candidates.size(), 3u);

    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const auto found = DuplicateFinder::find(
        candidates, [&](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); }, {});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].size, 1'000'000);
    EXPECT_EQ(found[0].reclaimable(), 2'000'000);
    EXPECT_EQ(found[1].size, 1'500'000);
    EXPECT_EQ(found[1].reclaimable(), 1'500'000);
    ASSERT_FALSE(reports.empty());
    using Report = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(reports.front(), Report(0, 3));
    EXPECT_EQ(reports.back(), Report(3, 3));
    EXPECT_TRUE(std::ranges::is_sorted(reports)) << "the count handled never goes back";
}

TEST(DuplicateFinderTest, ReclaimableNeverOverflows)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t size;
        std::size_t copies;
        std::int64_t expected;
    } cases[] = {
        {10'000'000, 3, 20'000'000},
        {10, 0, 0},
        {-5, 3, 0},
        {most / 2, 4, most},
    };
    for (const auto& c : cases) {
        DuplicateGroup group {c.size, std::vector<std::string>(c.copies, "x")};
        EXPECT_EQ(group.reclaimable(), c.expected) << c.size << " × " << c.copies;
    }
}

} // namespace
} // namespace vf::test
