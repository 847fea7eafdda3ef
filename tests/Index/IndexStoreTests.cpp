#include "Listing.h"

#include "Index/IndexStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vf::test {
namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;

// Roots /Users/a, /Users/a/b (inside the first), a folding stick, /srv/x/ with its slash, and /.
class IndexLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.write([this](Storage& s) {
            ids["A"] = s.addRoot("/Users/a", 0);
            const auto a = Listing()
                               .folder("b")
                               .file("x")
                               .file("Readme.TXT")
                               .file("\xC3\xA9")      // é composed
                               .file("e\xCC\x81")     // é decomposed: another name on ext4
                               .file("caf\xE9.txt")   // not UTF-8
                               .appendTo(s, ids["A"]);
            ids["A/b"] = a.lower;
            ids["A/x"] = a.lower + 1;
            ids["A/Readme"] = a.lower + 2;
            ids["A/nfc"] = a.lower + 3;
            ids["A/nfd"] = a.lower + 4;
            ids["A/latin1"] = a.lower + 5;
            ids["A/b/c"] = Listing().file("c").appendTo(s, ids["A/b"]).lower;
            ids["B"] = s.addRoot("/Users/a/b", 0);
            ids["B/c"] = Listing().file("c").appendTo(s, ids["B"]).lower;
            ids["F"] = s.addRoot("/Volumes/stick", 0, true);
            const auto f = Listing().file("Readme.TXT").file("caf" "e\xCC\x81").file("Both").file("both").appendTo(s, ids["F"]);
            ids["F/Readme"] = f.lower;
            ids["F/cafe"] = f.lower + 1;
            ids["F/Both"] = f.lower + 2;
            ids["F/both"] = f.lower + 3;
            ids["X"] = s.addRoot("/srv/x/", 0);
            ids["X/c"] = Listing().file("c").appendTo(s, ids["X"]).lower;
            ids["S"] = s.addRoot("/", 0);
            ids["S/tmp"] = Listing().folder("tmp").appendTo(s, ids["S"]).lower;
        });
    }

    IndexStore store;
    std::map<std::string, std::int32_t> ids;
};

TEST_F(IndexLookupTest, PathsResolveByTheFirstCoveringRootAndByBytes)
{
    struct Case {
        std::string path;
        std::optional<std::string> entry;
    };
    const Case cases[] = {
        {"/Users/a", "A"},
        {"/Users/a/b/c", "A/b/c"},            // the first covering root wins, though /Users/a/b is deeper
        {"/Users/a/b", "A/b"},
        {"/Users/ab", std::nullopt},          // the byte after the root must be "/"
        {"/Users/a//x/", "A/x"},              // doubled and trailing slashes fold
        {"/Users/a/x", "A/x"},
        {"/Users/a/readme.txt", std::nullopt}, // ext4 keeps case: another name
        {"/Users/a/Readme.TXT", "A/Readme"},
        {"/Users/a/\xC3\xA9", "A/nfc"},       // each Unicode form finds its own entry
        {"/Users/a/e\xCC\x81", "A/nfd"},
        {"/Users/a/caf\xE9.txt", "A/latin1"},
        {"/Users/a/caf\xEF\xBF\xBD.txt", std::nullopt},
        {"/Volumes/stick/readme.txt", "F/Readme"},   // a folding file system matches case ...
        {"/Volumes/stick/caf\xC3\xA9", "F/cafe"},    // ... and Unicode form
        {"/Volumes/stick/both", "F/both"},           // the exact name wins
        {"/Volumes/stick/Both", "F/Both"},
        {"/srv/x/", "X"},
        {"/srv/x/c", std::nullopt},           // a root kept with its slash covers only itself
        {"/", "S"},
        {"/tmp", "S/tmp"},
        {"/nowhere", std::nullopt},
        {"relative/path", std::nullopt},
    };
    store.read([&](const Storage& s) {
        for (const Case& c : cases) {
            const auto found = s.lookup(c.path);
            if (c.entry)
                EXPECT_EQ(found, ids.at(*c.entry)) << c.path;
            else
                EXPECT_FALSE(found.has_value()) << c.path << " found " << s.path(*found);
        }
    });
}

TEST_F(IndexLookupTest, FullPathsAreTheRootPathAndNameBytes)
{
    store.read([&](const Storage& s) {
        EXPECT_EQ(s.path(-1), "");
        EXPECT_EQ(s.path(ids["A"]), "/Users/a");
        EXPECT_EQ(s.path(ids["A/b/c"]), "/Users/a/b/c");
        EXPECT_EQ(s.path(ids["A/latin1"]), "/Users/a/caf\xE9.txt");
        EXPECT_EQ(s.path(ids["X"]), "/srv/x/");
        EXPECT_EQ(s.path(ids["X/c"]), "/srv/x/c");
        EXPECT_EQ(s.path(ids["S/tmp"]), "/tmp");
        // Shown names repair what is not UTF-8; the stored bytes stay.
        EXPECT_EQ(s.name(ids["A/latin1"]), QString::fromUtf8("caf\xEF\xBF\xBD.txt"));
        EXPECT_TRUE(s.flags[ids["A/latin1"]] & Flag::unicodeName);
        EXPECT_FALSE(s.flags[ids["A/x"]] & Flag::unicodeName);
    });
}

TEST_F(IndexLookupTest, ADeletedRootFindsNothing)
{
    store.write([&](Storage& s) { s.remove(ids["A"]); });
    store.read([&](const Storage& s) {
        EXPECT_FALSE(s.lookup("/Users/a/x").has_value());
        // The first covering root is deleted: a later root does not stand in for it.
        EXPECT_FALSE(s.lookup("/Users/a/b/c").has_value());
    });
}

TEST_F(IndexLookupTest, FolderNamesMatchByBytesUnlessTheRootFolds)
{
    store.write([&](Storage& s) {
        Listing().folder("Docs").appendTo(s, ids["A"]);
        Listing().folder("Docs").appendTo(s, ids["F"]);
    });
    store.read([&](const Storage& s) {
        EXPECT_TRUE(s.hasDirectoryChild(ids["A"], {"Docs"}));
        EXPECT_FALSE(s.hasDirectoryChild(ids["A"], {"docs"}));
        EXPECT_FALSE(s.hasDirectoryChild(ids["A"], {"x"}));   // a file
        EXPECT_FALSE(s.hasDirectoryChild(ids["A"], {}));
        EXPECT_TRUE(s.hasDirectoryChild(ids["F"], {"Docs"}));
    });
}

TEST(IndexStoreTest, OnlyOpaquePackagesByTheirExtensionInAnyCase)
{
    IndexStore store;
    store.write([](Storage& s) {
        const auto root = s.addRoot("/r", 0);
        const auto range = Listing().folder("Foo.APP", true).folder("Foo.bundle", true).folder("Foo.app").appendTo(s, root);
        EXPECT_TRUE(s.isOpaquePackage(range.lower));
        EXPECT_FALSE(s.isOpaquePackage(range.lower + 1));   // a package, not an opaque one
        EXPECT_FALSE(s.isOpaquePackage(range.lower + 2));   // no package bit
    });
}

// Holds the store's lock on a thread of its own, for writing or reading, until it goes away.
class HeldLock {
public:
    HeldLock(IndexStore& store, bool forWriting)
        : m_thread([this, &store, forWriting] {
              if (forWriting)
                  store.write([this](Storage&) { hold(); });
              else
                  store.read([this](const Storage&) { hold(); });
          })
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    ~HeldLock()
    {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_release; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_release = false;
    std::thread m_thread;
};

TEST(IndexStoreTest, TryReadGivesNoneWhileAWriterHoldsTheLock)
{
    IndexStore store;
    bool ran = false;
    {
        HeldLock writing(store, true);
        EXPECT_FALSE(store.tryRead([&](const Storage&) { ran = true; }));
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(store.tryRead([](const Storage& s) { return s.count(); }), std::optional<std::int32_t>(0));
}

// Searches that follow each other keep the lock read-held; a waiting writer must still get in:
// once it waits, new readers wait behind it.
TEST(IndexStoreTest, AWaitingWriterHoldsBackNewReaders)
{
    IndexStore store;
    std::atomic<bool> wrote = false;
    auto reading = std::make_unique<HeldLock>(store, false);
    std::thread writer([&] { store.write([&](Storage&) { wrote = true; }); });
    bool heldBack = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!heldBack && std::chrono::steady_clock::now() < deadline) {
        heldBack = !store.tryRead([](const Storage&) {});
        if (!heldBack)
            std::this_thread::yield();
    }
    EXPECT_TRUE(heldBack);
    reading.reset();
    writer.join();
    EXPECT_TRUE(wrote);
}

} // namespace
} // namespace vf::test
