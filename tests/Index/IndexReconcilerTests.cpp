/*
 * Checks that an index store ends up holding what a folder listing, or the disk itself, says. The
 * disk tests share one path: build a temporary tree, scan it into a store, change the tree with a
 * shell script, refresh through a pass object, then look entries up by path. The in-memory tests
 * put children under a root /r and hand listings straight to the comparing or reconciling code.
 * Tests about how often folders are read wrap the real directory reader in a counting one, and two
 * mount tests do their work only inside a namespace of their own.
 */
#include "InUserNamespace.h"
#include "Listing.h"
#include "Index/IndexPersistence.h"
#include "Index/IndexReconciler.h"
#include "Index/IndexRefresh.h"
#include "Index/IndexScanner.h"
#include "TestSupport/RunQuietly.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include <cstdlib>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>

namespace vf::test {
namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;
using FolderChanges = IndexReconciler::FolderChanges;

// A store scanned from a real tree, the way the index builds it.
struct ScannedTree {
    TempTree tree;
    // Filled in by scan(). Until then id() and path() have no root to work from, so code running
    // earlier asks tree.root() instead.
    std::string root;
    std::shared_ptr<IndexStore> store = std::make_shared<IndexStore>();
    // Exclusions and noise paths must be set before scan(), which hands them to the scanner. The
    // tests then pass the same config to the reconciler, so both sides work under the same rules.
    IndexConfig config;

    // The root has to be in the store first, because the scanner is given its id together with its
    // path. aggregate() comes last, once all entries are in, so that folder sizes are totals of
    // what lies below them.
    void scan()
    {
        root = tree.root();
        config.roots = {root};
        std::int32_t rootId = -1;
        store->write([&](Storage& s) { rootId = s.addRoot(root, 0); });
        IndexScanner scanner(store, config.excluded, config.noise);
        scanner.scan({{rootId, root}}, 0);
        store->write([](Storage& s) { s.aggregate(); });
    }
    // An empty name means the root. A path the store does not hold gives -1, which is how the
    // tests check that an entry is gone or was never taken in.
    std::int32_t id(const std::string& relative) const
    {
        const std::string path = relative.empty() ? root : root + "/" + relative;
        return store->read([&](const Storage& s) { return s.lookup(path).value_or(-1); });
    }
    // Joins strings without asking the store, so it also names entries that are already gone or
    // not yet stored.
    std::string path(const std::string& relative) const { return relative.empty() ? root : root + "/" + relative; }
};

// Runs the script with the tree as its working directory. The folder travels as $1 rather than
// being pasted into the script, so spaces or quotes in it do no harm; the "sh" before it fills $0.
// The && keeps the script's first command from running anywhere else if cd fails.
bool sh(const std::string& folder, const std::string& script)
{
    return runQuietly({"sh", "-c", "cd \"$1\" && " + script, "sh", folder});
}

// A complete listing of /r with these names, a trailing '/' making a folder.
FolderListing listingOfR(const std::vector<const char*>& names)
{
    Listing listed;
    // Each C string becomes a std::string here, which is what provides ends_with and substr. "b/"
    // is recorded as folder "b", "a" as file "a".
    for (const std::string name : names) {
        if (name.ends_with('/'))
            listed.folder(name.substr(0, name.size() - 1));
        else
            listed.file(name);
    }
    FolderListing listing;
    listing.items = listed.items;
    listing.names = listed.names;
    // One flag per item, so this has to be sized after the items are copied in.
    listing.ownNoise.assign(listing.items.size(), false);
    // Ends in a slash, so prefix and name together give a child's full path: "/r/" and "b" make
    // "/r/b".
    listing.prefix = "/r/";
    return listing;
}

// Each row prepares a tree, scans it, changes it and re-reads a single folder, then checks both
// the reported changes and the store. Two deep refreshes follow: the first may still find work,
// such as reading a new folder, and the second must find none.
TEST(IndexReconcilerTest, AFolderListedAgainTable)
{
    struct Case {
        const char* name;
        const char* before;     // shell, in the tree, before the scan
        const char* change;     // shell, after the scan
        std::string folder;     // re-read, relative
        // With nullopt the folder is read whole; a set asks about those names alone.
        std::optional<std::set<std::string>> names;
        std::function<void(const ScannedTree&, const FolderChanges&, std::int32_t oldId)> check;
        // Empty when the row has no use for an earlier id; check then gets -1.
        std::string watched;    // entry whose id before the change is passed to check
    };
    const Case cases[] = {
        {"folder renamed", "mkdir d && touch d/x", "mv d e", "", std::nullopt,
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t) {
             // A rename shows up as one path gone and one path added. The set is compared exactly,
             // so d/x, which went along with its folder, must not be named by itself.
             EXPECT_EQ(*c.paths.paths, (std::set<std::string>{t.path("d"), t.path("e")}));
             // The folder under its new name is an addition whose contents are not stored yet, so
             // it is handed on to be read.
             ASSERT_EQ(c.newFolders.size(), 1u);
             EXPECT_EQ(c.newFolders[0].second, t.path("e"));
             EXPECT_EQ(t.id("d"), -1);
         }, "d"},
        {"file replaced by a folder", "touch f", "rm f && mkdir f", "", std::nullopt,
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t old) {
             // An entry does not change kind in place: the file's id is dropped and the folder
             // gets a new one.
             EXPECT_NE(t.id("f"), old);
             ASSERT_EQ(c.newFolders.size(), 1u);
             EXPECT_EQ(c.newFolders[0].second, t.path("f"));
         }, "f"},
        {"another file moved over with equal size and time", "echo one > f && echo two > other",
         "touch -r f other && mv other f", "", std::nullopt,
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t old) {
             // Both files hold four bytes ("one" or "two" and a newline) and touch -r copies the
             // time across, so neither size nor time tells them apart.
             EXPECT_TRUE(c.changed);
             EXPECT_NE(t.id("f"), old);   // replaced, by its file key
             EXPECT_TRUE(c.paths.affects(t.path("f")));
         }, "f"},
        {"time only", "echo one > f", "touch -m -d 2001-01-01 f", "", std::nullopt,
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t old) {
             EXPECT_TRUE(c.changed);
             // The same file with another time keeps its entry. As no size moved, the change must
             // not count as one of capacity.
             EXPECT_EQ(t.id("f"), old);
             EXPECT_FALSE(c.paths.affectsCapacity());
             EXPECT_TRUE(c.paths.affects(t.path("f")));
         }, "f"},
        {"grown", "echo one > f", "truncate -s +1 f", "", std::nullopt,
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t old) {
             EXPECT_EQ(t.id("f"), old);
             EXPECT_TRUE(c.paths.affectsCapacity());
             // "one" and its newline make 4 bytes, and truncate adds 1.
             t.store->read([&](const Storage& s) { EXPECT_EQ(s.size[old], 5); });
         }, "f"},
        {"partial with one name deleted", "touch a.txt b.txt c.txt", "rm b.txt", "",
         std::set<std::string>{"a.txt", "b.txt"},
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t old) {
             EXPECT_TRUE(c.wasPartial);
             // Of the two names asked about, a.txt is unchanged and stays out of the report. c.txt
             // was not asked about, so it is not taken for deleted and keeps its id.
             EXPECT_EQ(*c.paths.paths, std::set<std::string>{t.path("b.txt")});
             EXPECT_EQ(t.id("b.txt"), -1);
             EXPECT_EQ(t.id("c.txt"), old);
         }, "c.txt"},
        {"partial naming a stored folder is listed whole", "mkdir s && touch c.txt", "rm c.txt", "",
         std::set<std::string>{"s"},
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t) {
             // The selection names a stored folder, so it is given up and the parent is listed
             // whole. That is how the loss of c.txt, which nobody named, comes to light.
             EXPECT_FALSE(c.wasPartial);
             EXPECT_EQ(t.id("c.txt"), -1);
         }, "s"},
        {"folder turned into a file", "mkdir g && touch g/x", "rm -r g && touch g", "g", std::nullopt,
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t old) {
             // Here the folder being re-read is itself no longer a folder. Its old entry dies, g/x
             // goes with it, and g is the one path reported.
             EXPECT_TRUE(c.changed);
             EXPECT_EQ(*c.paths.paths, std::set<std::string>{t.path("g")});
             t.store->read([&](const Storage& s) { EXPECT_FALSE(s.isLive(old)); });
             EXPECT_EQ(t.id("g/x"), -1);
         }, "g"},
        {"new noise folder", "", "mkdir n", "", std::nullopt,
         [](const ScannedTree& t, const FolderChanges&, std::int32_t) {
             // The folder appeared after the scan, so the flag can only have come from the
             // reconciler applying the config's noise paths to an addition.
             t.store->read([&](const Storage& s) { EXPECT_TRUE(s.flags[t.id("n")] & Flag::noise); });
         }, ""},
        {"new excluded folder", "", "mkdir x && touch x/inside", "", std::nullopt,
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t) {
             // An excluded folder gets an entry of its own but is not queued for reading, so
             // x/inside stays out of the store.
             EXPECT_NE(t.id("x"), -1);
             EXPECT_TRUE(c.newFolders.empty());
         }, ""},
        {"name not UTF-8", "touch 'caf\xE9'", "touch 'caf\xE9' 'caf\xEA' && rm 'caf\xE9'", "", std::nullopt,
         [](const ScannedTree& t, const FolderChanges& c, std::int32_t) {
             // The two names differ in one byte that is not valid UTF-8 by itself. Paths have to
             // carry the raw bytes: replacing bad bytes with a common substitute would make both
             // names equal.
             EXPECT_EQ(*c.paths.paths, (std::set<std::string>{t.path("caf\xE9"), t.path("caf\xEA")}));
             EXPECT_NE(t.id("caf\xEA"), -1);
         }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedTree t;
        // An empty script would leave nothing after the && in sh(), which is a shell syntax error,
        // so "true" stands in for it.
        ASSERT_TRUE(sh(t.tree.root(), *c.before ? c.before : "true"));
        // These paths depend on the temporary folder's name, so they cannot sit in the table.
        // t.root is still empty here, hence tree.root().
        t.config.noise = {t.tree.root() + "/n"};
        t.config.excluded = {t.tree.root() + "/x"};
        t.scan();
        // Looked up before the change, since afterwards the same path may lead to a new entry or
        // to none.
        const std::int32_t old = c.watched.empty() ? -1 : t.id(c.watched);
        ASSERT_TRUE(sh(t.root, c.change));
        IndexReconciler reconciler = IndexReconciler::onDisk({});
        IndexRefreshPass pass;
        // The id comes from the store as it was scanned, while the path leads to what is on disk
        // now. In the row with g the two disagree about what kind of thing g is.
        const auto changes = reconciler.readFolder(t.id(c.folder), t.path(c.folder), c.names, std::nullopt, false,
                                                   *t.store, t.config, pass);
        ASSERT_TRUE(changes.has_value());
        c.check(t, *changes, old);
        // A deep refresh afterwards brings the store to what is on disk: nothing more changes.
        IndexRefreshPass again;
        reconciler.refreshFolder(t.id(""), t.root, true, std::nullopt, *t.store, t.config, again);
        IndexRefreshPass still;
        // Takes a new pass object, because a pass remembers which folders it has listed and would
        // not list them again.
        EXPECT_FALSE(reconciler.refreshFolder(t.id(""), t.root, true, std::nullopt, *t.store, t.config, still));
        // Trivially true in rows that make no such folder. In the excluded row it shows that two
        // deep walks did not enter x either.
        EXPECT_EQ(t.id("x/inside"), -1);
    }
}

// A listing beside the stored children a, b/ and c, stored in that order: whether it matches,
// and which stored subfolders go on to be read, whatever the order and wherever names were
// added or went, on a root that keeps bytes and on one that folds names.
TEST(IndexReconcilerTest, AListingIsComparedWithTheStoredChildrenInAnyOrder)
{
    struct Case {
        const char* what;
        std::vector<const char*> listed;   // a trailing '/' makes a folder
        bool same;
        // Whether b, the one stored subfolder, is handed on. This is independent of same: with x
        // added the listing differs, yet b is still there to be read.
        bool subfolderPaired;
    };
    // The expectations hold for both kinds of root. B/ is therefore not taken for b even where
    // names are folded, so a rename that changes only the case still counts as a difference.
    const std::vector<Case> cases = {
        {"as stored", {"a", "b/", "c"}, true, true},
        {"added first", {"x", "a", "b/", "c"}, false, true},
        {"added between", {"a", "x", "b/", "y/", "c"}, false, true},
        {"added last", {"a", "b/", "c", "x"}, false, true},
        {"in another order", {"c", "b/", "a"}, true, true},
        {"added, in another order", {"c", "x", "b/", "a"}, false, true},
        {"one gone", {"a", "c"}, false, false},
        {"one gone, one added", {"x", "a", "c"}, false, false},
        {"one renamed", {"a", "B/", "c"}, false, false},
        {"the last gone", {"a", "b/"}, false, true},
        {"none left", {}, false, false},
    };
    for (const bool folds : {false, true}) {
        for (const Case& c : cases) {
            Storage s;
            const std::int32_t root = s.addRoot("/r", 0, folds);
            // The three get consecutive ids, so b is range.lower + 1.
            const auto range = Listing().file("a").folder("b").file("c").appendTo(s, root);
            const std::int32_t b = range.lower + 1;
            // No scan ran, so the unread marks are cleared by hand on the root and on b. A
            // subfolder still waiting to be read makes the comparison come out as different, which
            // would spoil the rows that expect a match. The cast is needed because ~ works on int.
            s.flags[root] &= static_cast<std::uint16_t>(~Flag::unreadDirectory);
            s.flags[b] &= static_cast<std::uint16_t>(~Flag::unreadDirectory);
            const FolderListing listing = listingOfR(c.listed);
            const IndexReconciler::Comparison comparison =
                IndexReconciler::compareWithStore(listing, root, s, IndexConfig());
            EXPECT_EQ(comparison.same, c.same) << c.what << (folds ? ", folding" : "");
            // The pair carries the stored id and the full path, so both the match and the path
            // built from the prefix are checked.
            const bool paired = comparison.subfolders.size() == 1 && comparison.subfolders[0].first == b
                && comparison.subfolders[0].second == "/r/b";
            EXPECT_EQ(paired, c.subfolderPaired) << c.what << (folds ? ", folding" : "");
            // b is the only subfolder in the store. A folder that is merely listed, such as y/,
            // must not turn up here, as it has no entry to be read into.
            EXPECT_LE(comparison.subfolders.size(), 1u) << c.what;
        }
    }
}

// A folder read in full is linked in its listing's order, additions where they were listed,
// so its next listing pairs in order; the store stays sound, and a partial listing leaves the
// order as it was.
TEST(IndexReconcilerTest, AFolderReadInFullKeepsItsListingsOrder)
{
    struct Case {
        const char* what;
        std::vector<const char*> listed;   // a trailing '/' makes a folder
        // The children's names in sibling order once the folder has been read.
        std::vector<std::string> after;
        bool sameAfter;   // a folder just added is still to be read
    };
    // In the last row c was a file and is listed as a folder, so it gets a new entry still marked
    // unread. Comparing the same listing again then reports a difference until c has been read.
    const std::vector<Case> cases = {
        {"as stored", {"a", "b/", "c"}, {"a", "b", "c"}, true},
        {"in another order", {"c", "b/", "a"}, {"c", "b", "a"}, true},
        {"added between", {"a", "x", "b/", "c", "y"}, {"a", "x", "b", "c", "y"}, true},
        {"one gone, one added first", {"x", "c", "a"}, {"x", "c", "a"}, true},
        {"one replaced by a folder", {"c/", "a", "b/"}, {"c", "a", "b"}, false},
    };
    for (const Case& c : cases) {
        auto store = std::make_shared<IndexStore>();
        std::int32_t root = -1;
        store->write([&](Storage& s) {
            root = s.addRoot("/r", 0);
            const auto range = Listing().file("a").folder("b").file("c").appendTo(s, root);
            s.flags[root] &= static_cast<std::uint16_t>(~Flag::unreadDirectory);
            s.flags[range.lower + 1] &= static_cast<std::uint16_t>(~Flag::unreadDirectory);
            s.aggregate();
        });
        const FolderListing listing = listingOfR(c.listed);
        IndexReconciler reconciler = IndexReconciler::onDisk({});
        IndexRefreshPass pass;
        IndexConfig config;
        // The listing is handed in ready-made, so the outcome does not depend on a folder /r on
        // disk.
        ASSERT_TRUE(reconciler.readFolder(root, "/r", std::nullopt, PrefetchedFolder{0, listing}, false, *store, config,
                                          pass))
            << c.what;
        store->read([&](const Storage& s) {
            std::vector<std::string> names;
            for (const std::int32_t child : s.children(root))
                names.emplace_back(s.nameBytes(child));
            EXPECT_EQ(names, c.after) << c.what;
            EXPECT_TRUE(IndexPersistence::validStructure(s)) << c.what;
            // Feeds the very same listing back: once it has been applied there should be nothing
            // left to tell apart, except for a new folder waiting to be read.
            EXPECT_EQ(IndexReconciler::compareWithStore(listing, root, s, config).same, c.sameAfter) << c.what;
            return 0;
        });
    }
}

// A few named files read alone leave the stored order as it was.
TEST(IndexReconcilerTest, APartialListingLeavesTheStoredOrder)
{
    auto store = std::make_shared<IndexStore>();
    std::int32_t root = -1;
    store->write([&](Storage& s) {
        root = s.addRoot("/r", 0);
        Listing().file("a").file("b").file("c").appendTo(s, root);
        s.flags[root] &= static_cast<std::uint16_t>(~Flag::unreadDirectory);
        s.aggregate();
    });
    FolderListing listing;
    // Listed in the opposite order to the store and with new sizes, so a wrong relinking and a
    // skipped update would both show.
    const Listing listed = Listing().file("c", 20).file("a", 30);
    listing.items = listed.items;
    listing.names = listed.names;
    listing.ownNoise.assign(listing.items.size(), false);
    listing.prefix = "/r/";
    // Marks the listing as covering just these two names. Without it, b's absence would mean that
    // b was deleted.
    listing.selectedNames = std::set<std::string>{"a", "c"};
    IndexReconciler reconciler = IndexReconciler::onDisk({});
    IndexRefreshPass pass;
    ASSERT_TRUE(reconciler.readFolder(root, "/r", std::nullopt, PrefetchedFolder{0, listing}, false, *store,
                                      IndexConfig(), pass));
    store->read([&](const Storage& s) {
        std::vector<std::string> names;
        for (const std::int32_t child : s.children(root))
            names.emplace_back(s.nameBytes(child));
        EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
        // The first child is still a and has the size 30 from the listing, which shows that the
        // listing was applied and not simply ignored.
        EXPECT_EQ(s.size[s.children(root)[0]], 30);
        return 0;
    });
}

// Reconciling a full listing with the stored children a, b/ and c, stored in that order: which
// stored child each listed name keeps, which names are additions and which stored children go,
// whatever the order and wherever names were added or went, on a root that keeps bytes and on
// one that folds names.
TEST(IndexReconcilerTest, AListingIsReconciledWithTheStoredChildrenInAnyOrder)
{
    struct Case {
        const char* what;
        std::vector<const char*> listed;   // a trailing '/' makes a folder
        std::vector<int> kept;             // per listed name: the stored child kept (0 a, 1 b, 2 c), or -1
        std::vector<const char*> left;     // the stored names still there, in the store's order
    };
    // A renamed entry has no partner on either side: B/ becomes an addition (-1) and the stored b
    // goes, on the folding root as well.
    const std::vector<Case> cases = {
        {"as stored", {"a", "b/", "c"}, {0, 1, 2}, {"a", "b", "c"}},
        {"added first", {"x", "a", "b/", "c"}, {-1, 0, 1, 2}, {"a", "b", "c"}},
        {"added between", {"a", "x", "b/", "y/", "c"}, {0, -1, 1, -1, 2}, {"a", "b", "c"}},
        {"added last", {"a", "b/", "c", "x"}, {0, 1, 2, -1}, {"a", "b", "c"}},
        {"in another order", {"c", "b/", "a"}, {2, 1, 0}, {"a", "b", "c"}},
        {"added, in another order", {"c", "x", "b/", "a"}, {2, -1, 1, 0}, {"a", "b", "c"}},
        {"one gone", {"a", "c"}, {0, 2}, {"a", "c"}},
        {"one gone, one added", {"x", "a", "c"}, {-1, 0, 2}, {"a", "c"}},
        {"one renamed", {"a", "B/", "c"}, {0, -1, 2}, {"a", "c"}},
        {"the last gone", {"a", "b/"}, {0, 1}, {"a", "b"}},
        {"none left", {}, {}, {}},
    };
    for (const bool folds : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (folds ? ", folding" : "");
            Storage s;
            const std::int32_t root = s.addRoot("/r", 0, folds);
            const auto range = Listing().file("a").folder("b").file("c").appendTo(s, root);
            s.flags[root] &= static_cast<std::uint16_t>(~Flag::unreadDirectory);
            s.flags[range.lower + 1] &= static_cast<std::uint16_t>(~Flag::unreadDirectory);
            const FolderListing listing = listingOfR(c.listed);
            IndexReconciler::FolderChanges changes;
            // Works on the storage directly, without a pass or a disk. Stored children that are
            // not listed go at once, while new names are collected in changes and are not linked
            // under the root yet.
            IndexReconciler::reconcile(listing, root, s, IndexConfig(), changes);
            std::vector<int> kept;
            // listedOrder has one element per listed name, a stored id or a negative number for an
            // addition. Taking off range.lower turns ids into 0, 1 and 2: for c, x, b/, a the
            // result is 2, -1, 1, 0.
            for (const std::int32_t e : changes.listedOrder)
                kept.push_back(e < 0 ? -1 : e - range.lower);
            EXPECT_EQ(kept, c.kept) << what;
            EXPECT_EQ(changes.additions.size(),
                      static_cast<std::size_t>(std::count(c.kept.begin(), c.kept.end(), -1))) << what;
            std::vector<std::string> left;
            // Follows the raw sibling links and skips dead entries, so the check holds whether a
            // removed child is unlinked or merely marked.
            for (std::int32_t at = s.firstChild[root]; at >= 0; at = s.nextSibling[at])
                if (s.isLive(at))
                    left.emplace_back(s.nameBytes(at));
            EXPECT_EQ(left, std::vector<std::string>(c.left.begin(), c.left.end())) << what;
        }
    }
}

TEST(IndexReconcilerTest, AMountPointIsStoredButNotRead)
{
    // Without the variable this is the outer run. It passes on the test's own name, skips if no
    // namespace can be had and otherwise has nothing left to do. The string repeats the suite and
    // test name, so renaming the test means changing it here too.
    if (!std::getenv(kInNamespace)) {
        if (!inUserNamespace("IndexReconcilerTest.AMountPointIsStoredButNotRead"))
            GTEST_SKIP() << "needs a mount namespace of its own (user namespaces are off here)";
        return;
    }
    ScannedTree t;
    t.tree.file("f");
    // Scanned before m exists, so the mount point reaches the store as an addition found by the
    // reconciler.
    t.scan();
    const std::string mount = t.tree.folder("m");
    ASSERT_EQ(::mount("tmpfs", mount.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    // Created after the mount, so the file lies in the mounted file system and not in the folder
    // beneath it.
    t.tree.file("m/inside");
    IndexReconciler reconciler = IndexReconciler::onDisk({});
    IndexRefreshPass pass;
    const auto changes = reconciler.readFolder(t.id(""), t.root, std::nullopt, std::nullopt, false, *t.store, t.config, pass);
    ASSERT_TRUE(changes.has_value());
    EXPECT_TRUE(changes->paths.affects(mount));
    // The mount point is reported as a changed path but not queued for reading, unlike an ordinary
    // new folder.
    EXPECT_TRUE(changes->newFolders.empty());
    IndexRefreshPass deep;
    // A deep walk reaches m as a stored folder, which is a second way into the mount and must stop
    // there as well.
    reconciler.refreshFolder(t.id(""), t.root, true, std::nullopt, *t.store, t.config, deep);
    EXPECT_NE(t.id("m"), -1);
    EXPECT_EQ(t.id("m/inside"), -1);
}

TEST(IndexReconcilerTest, ANetworkOrKernelMountIsComparedNeverStatted)
{
    if (!std::getenv(kInNamespace)) {
        if (!inUserNamespace("IndexReconcilerTest.ANetworkOrKernelMountIsComparedNeverStatted"))
            GTEST_SKIP() << "needs a mount namespace of its own (user namespaces are off here)";
        return;
    }
    ScannedTree t;
    t.tree.file("f");
    const std::string mount = t.tree.folder("m");
    // A kernel file system stands in for a dead server: nothing may wait on it.
    ASSERT_TRUE(runQuietly({"mount", "--rbind", "/proc", mount}));
    // Detached before the tree is removed, so that removing it never reaches into /proc.
    struct Unmount {
        // Locals are destroyed in reverse order, so this one, declared after t, runs before the
        // temporary tree goes. MNT_DETACH takes the mount away even if something in it is still in
        // use.
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount};
    // The mount is already in place this time, so the refresh below meets an entry the scan has
    // stored and must find nothing to change.
    t.scan();
    IndexReconciler reconciler = IndexReconciler::onDisk({});
    IndexRefreshPass pass;
    EXPECT_FALSE(reconciler.refreshFolder(t.id(""), t.root, true, std::nullopt, *t.store, t.config, pass));
    t.store->read([&](const Storage& s) {
        // Zero in both fields means that neither the scan nor the refresh filled them in from a
        // stat of the mount point.
        EXPECT_EQ(s.mtime[t.id("m")], 0u);
        EXPECT_EQ(s.fileKey[t.id("m")], 0u);
    });
    // /proc has an entry called self, so finding none in the store shows that the mount was not
    // listed.
    EXPECT_EQ(t.id("m/self"), -1);
}

// The refresh is asked for by an id whose path now leads to another object. Reading that object
// into the old entry would mix the two, so the old entry has to die and a new one take the name.
TEST(IndexReconcilerTest, AFolderSwappedUnderItsNameIsReplacedNotReadAsTheOldOne)
{
    struct Case {
        const char* name;
        const char* swap;
        bool link;
        // Empty for the link, which has nothing stored beneath it to look for.
        const char* inside;   // relative; under the new object at d
    };
    const Case cases[] = {
        {"another folder", "mv d d.old && mkdir d && touch d/new", false, "d/new"},
        {"a link to a folder elsewhere", "mv d d.old && ln -s \"$PWD/outside\" d", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedTree t;
        t.tree.file("d/x");
        t.tree.file("outside/y");
        t.scan();
        const std::int32_t old = t.id("d");
        ASSERT_TRUE(sh(t.root, c.swap));
        IndexReconciler reconciler = IndexReconciler::onDisk({});
        IndexRefreshPass pass;
        EXPECT_TRUE(reconciler.refreshFolder(old, t.path("d"), true, std::nullopt, *t.store, t.config, pass));
        const std::int32_t now = t.id("d");
        ASSERT_NE(now, -1);
        EXPECT_NE(now, old);
        t.store->read([&](const Storage& s) {
            EXPECT_FALSE(s.isLive(old));
            // The link is stored as a link rather than as the folder it points to.
            EXPECT_EQ(bool(s.flags[now] & Flag::symlink), c.link);
        });
        EXPECT_EQ(t.id("d/x"), -1);
        // y lies in outside, so an entry d/y would mean that the link had been followed.
        EXPECT_EQ(t.id("d/y"), -1);
        // d.old lies beside the folder that was asked for, so finding it with its contents means
        // the parent was brought up to date as well.
        EXPECT_NE(t.id("d.old/x"), -1);
        if (*c.inside) {
            EXPECT_NE(t.id(c.inside), -1);
        }
        EXPECT_TRUE(pass.changes.affects(t.path("d")));
        EXPECT_TRUE(pass.changes.affects(t.path("d.old")));
    }
}

// Every live entry by path: kind, size (a folder's total) and time.
std::map<std::string, std::tuple<bool, std::int64_t, std::uint32_t>> entriesOf(const IndexStore& store)
{
    // Keyed by path because ids depend on the order in which entries were added: two stores with
    // equal contents may number them differently. Ids below count() can belong to dead entries,
    // hence the isLive check.
    std::map<std::string, std::tuple<bool, std::int64_t, std::uint32_t>> entries;
    store.read([&](const Storage& s) {
        for (std::int32_t id = 0; id < s.count(); ++id)
            if (s.isLive(id))
                entries[s.path(id)] = {s.isDirectory(id), s.size[id], s.mtime[id]};
    });
    return entries;
}

// The store holds what a fresh scan of its root with these exclusions finds (the root's own time
// is read by neither).
void expectAsAFreshScanFinds(const ScannedTree& t, const IndexConfig& config)
{
    // Borrows only the store and the helpers' shape. Calling fresh.scan() would point root at this
    // object's own empty tree, so its steps are repeated here with the root of t.
    ScannedTree fresh;
    fresh.root = t.root;
    fresh.config = config;
    std::int32_t rootId = -1;
    fresh.store->write([&](Storage& s) { rootId = s.addRoot(fresh.root, 0); });
    IndexScanner scanner(fresh.store, fresh.config.excluded, fresh.config.noise);
    scanner.scan({{rootId, fresh.root}}, 0);
    fresh.store->write([](Storage& s) { s.aggregate(); });
    auto refreshed = entriesOf(*t.store);
    auto scanned = entriesOf(*fresh.store);
    refreshed.erase(t.root);
    scanned.erase(t.root);
    // Compares whole maps, so a stale entry left in the refreshed store fails just as one that was
    // not picked up does.
    EXPECT_EQ(refreshed, scanned);
}

TEST(IndexReconcilerTest, ADeepRefreshOnOneOrManyThreadsLeavesWhatAFreshScanFinds)
{
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        ScannedTree t;
        // Makes 3 x 3 x 2 = 18 innermost folders with one file each.
        for (const char* a : {"a", "b", "c"})
            for (const char* b : {"x", "y", "z"})
                for (const char* c : {"1", "2"})
                    t.tree.file(std::string(a) + "/" + b + "/" + c + "/f", "12345");
        t.tree.file("top.txt", "t");
        t.scan();
        // In place in folders that did not change, and the usual changes elsewhere.
        ASSERT_TRUE(sh(t.root, "truncate -s 100 a/x/1/f && touch -m -d 2001-01-01 b/y/2/f && echo more >> top.txt"
                               " && rm c/z/1/f && mkdir -p a/new/deeper && echo n > a/new/deeper/g"
                               " && mv b/z b/renamed && rm -r c/x/2 && echo file > c/x/2"));
        IndexReconciler reconciler = IndexReconciler::onDisk({});
        reconciler.readAheadWorkers = workers;
        IndexRefreshPass pass;
        EXPECT_TRUE(reconciler.refreshFolder(t.id(""), t.root, true, std::nullopt, *t.store, t.config, pass));
        EXPECT_FALSE(pass.interrupted);
        // Truncating a file does not touch its folder's time, so a/x/1 looks unchanged from
        // outside. The pass must have listed it all the same to notice the new size.
        EXPECT_TRUE(pass.covers(t.path("a/x/1")));
        // A renamed folder counts under both names, and a new subtree is asked about by its top
        // folder.
        for (const char* changed : {"a/x/1/f", "b/y/2/f", "top.txt", "c/z/1/f", "a/new", "b/z", "b/renamed", "c/x/2"})
            EXPECT_TRUE(pass.changes.affects(t.path(changed))) << changed;

        expectAsAFreshScanFinds(t, t.config);
    }
}

// Lists from disk, counting the folders read and failing one path with EACCES when asked.
struct CountingReader {
    // Guards reads and threads, which are written from whichever thread lists a folder. The tests
    // look at them without the lock, after refreshFolder has returned.
    std::mutex mutex;
    std::map<std::string, int> reads;
    std::set<std::thread::id> threads;
    std::string failing;

    // The reader installed here keeps a pointer to this object, so the counter must outlive the
    // reconciler and must not be moved while that is in use.
    IndexReconciler reconciler(std::function<bool()> stop = {}, int workers = 1)
    {
        IndexReconciler r = IndexReconciler::onDisk(std::move(stop));
        r.readAheadWorkers = workers;
        r.readDirectory = [this](const std::string& path, std::vector<ScannedItem>& items, std::string& names,
                                 BulkDirectoryReader::ReadBuffer& buffer, const BulkDirectoryReader::ShouldStop& s,
                                 const BulkDirectoryReader::ReadOptions& options) {
            {
                // Held for the bookkeeping alone. Keeping it during the read would make the
                // readers take turns.
                std::lock_guard lock(mutex);
                ++reads[path];
                threads.insert(std::this_thread::get_id());
            }
            // Comes after the counting, so a failed attempt still shows up in reads.
            if (path == failing)
                return EACCES;
            return BulkDirectoryReader::read(path, items, names, buffer, s, options);
        };
        return r;
    }
};

// A deep pass over the whole tree with four readers: it must finish, read each folder once and
// name every changed path.
IndexRefreshPass refreshedWithFourReaders(ScannedTree& t, const std::vector<std::string>& changed)
{
    // Lives in this function together with the reconciler that points to it; the caller gets just
    // the pass.
    CountingReader counter;
    IndexReconciler reconciler = counter.reconciler({}, 4);
    IndexRefreshPass pass;
    EXPECT_TRUE(reconciler.refreshFolder(t.id(""), t.root, true, std::nullopt, *t.store, t.config, pass));
    EXPECT_FALSE(pass.interrupted);
    EXPECT_TRUE(pass.covers(t.root));
    for (const auto& [path, count] : counter.reads)
        EXPECT_EQ(count, 1) << path;
    for (const std::string& path : changed)
        EXPECT_TRUE(pass.changes.affects(t.path(path))) << path;
    return pass;
}

TEST(IndexReconcilerTest, ReadAheadListsEveryFolderOnce)
{
    ScannedTree t;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            t.tree.file("top/a" + std::to_string(a) + "/b" + std::to_string(b) + "/f");
    t.scan();
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        const std::string n = std::to_string(workers);
        // The worker count goes into the names, so the second round has changes of its own to
        // find.
        ASSERT_TRUE(sh(t.root, "touch top/a3/b2/new" + n + " && mkdir top/a5/fresh" + n));
        CountingReader counter;
        IndexReconciler reconciler = counter.reconciler({}, workers);
        IndexRefreshPass pass;
        EXPECT_TRUE(reconciler.refreshFolder(t.id("top"), t.path("top"), true, std::nullopt, *t.store, t.config, pass));
        // One for top, 6 for a0 to a5, 36 below those and 1 for the new folder make 44.
        EXPECT_EQ(counter.reads.size(), 1u + 6u + 36u + 1u);
        for (const auto& [path, count] : counter.reads)
            EXPECT_EQ(count, 1) << path;
        // One core: everything on the calling thread; else on the read-ahead threads (how many of
        // them get work is the scheduler's business).
        EXPECT_EQ(counter.threads.contains(std::this_thread::get_id()), workers == 1);
        if (workers == 1) {
            EXPECT_EQ(counter.threads.size(), 1u);
        }
        EXPECT_TRUE(pass.changes.affects(t.path("top/a3/b2/new" + n)));
        EXPECT_NE(t.id("top/a5/fresh" + n), -1);
        EXPECT_TRUE(pass.covers(t.path("top/a1/b1")));
        // Takes the additions off the disk again but leaves them in the store. In the next round
        // fresh1 is found gone instead of being read, so the total stays at 44.
        ASSERT_TRUE(sh(t.root, "rm -r top/a3/b2/new* top/a5/fresh*"));
    }
}

TEST(IndexReconcilerTest, ADeepPassReadsEachFolderOnceAndRemembersFailures)
{
    ScannedTree t;
    t.tree.file("a/b/c/f");
    t.tree.file("a/b/g");
    t.tree.file("a/h/i");
    t.scan();
    CountingReader counter;
    IndexReconciler reconciler = counter.reconciler();
    IndexRefreshPass pass;
    reconciler.refreshFolder(t.id("a"), t.path("a"), true, std::nullopt, *t.store, t.config, pass);
    // Already walked as part of a in the same pass, so this adds no reads, as the counts of one
    // below show.
    reconciler.refreshFolder(t.id("a/b"), t.path("a/b"), true, std::nullopt, *t.store, t.config, pass);
    EXPECT_EQ(counter.reads, (std::map<std::string, int>{
                                 {t.path("a"), 1}, {t.path("a/b"), 1}, {t.path("a/b/c"), 1}, {t.path("a/h"), 1}}));
    // A file counts as covered when a deep walk has gone through the folders above it. The root
    // does not, since the pass began at a.
    EXPECT_TRUE(pass.covers(t.path("a/b/c/f")));
    EXPECT_FALSE(pass.covers(t.path("")));
    EXPECT_FALSE(pass.interrupted);

    counter.failing = t.path("a/b/c");
    IndexRefreshPass failing;
    reconciler.refreshFolder(t.id("a"), t.path("a"), true, std::nullopt, *t.store, t.config, failing);
    // A failure is recorded for the folder and all its parents up to "/", so asking about a folder
    // tells whether something beneath it failed. The sibling a/h is not touched.
    for (const std::string& path : {t.path("a/b/c"), t.path("a/b"), t.path("a"), std::string("/")})
        EXPECT_TRUE(failing.hasFailed(path)) << path;
    EXPECT_FALSE(failing.hasFailed(t.path("a/h")));
    EXPECT_FALSE(failing.covers(t.path("a")));
    EXPECT_NE(t.id("a/b/c/f"), -1);   // the store keeps what it had
    counter.failing.clear();
    // Uses the same pass, so a folder that failed may be tried again. Success clears the mark on
    // the folder and, with no other failure below them, on its parents too.
    reconciler.refreshFolder(t.id("a/b/c"), t.path("a/b/c"), false, std::nullopt, *t.store, t.config, failing);
    for (const std::string& path : {t.path("a/b/c"), t.path("a/b"), t.path("a"), std::string("/")})
        EXPECT_FALSE(failing.hasFailed(path)) << path;
}

TEST(IndexReconcilerTest, RequestsOfOnePassShareListings)
{
    ScannedTree t;
    t.tree.file("a/b/f");
    t.tree.file("a/g");
    t.scan();
    CountingReader counter;
    IndexReconciler reconciler = counter.reconciler();
    IndexRefreshPass pass;
    // Shallow, then deep: the folder is listed once and the deep one walks the recorded subfolders.
    reconciler.refreshFolder(t.id("a"), t.path("a"), false, std::nullopt, *t.store, t.config, pass);
    reconciler.refreshFolder(t.id("a"), t.path("a"), true, std::nullopt, *t.store, t.config, pass);
    EXPECT_EQ(counter.reads, (std::map<std::string, int>{{t.path("a"), 1}, {t.path("a/b"), 1}}));
    // Partial, then complete: the complete listing is still taken.
    IndexRefreshPass second;
    counter.reads.clear();
    ASSERT_TRUE(sh(t.root, "echo more > a/b/f"));
    reconciler.refreshFolder(t.id("a/b"), t.path("a/b"), false, std::set<std::string>{"f"}, *t.store, t.config, second);
    EXPECT_TRUE(counter.reads.empty());   // read item by item
    EXPECT_TRUE(second.changes.affects(t.path("a/b/f")));
    // The partial request did not count as listing a/b, so a complete one still reads the folder,
    // and does so once.
    reconciler.refreshFolder(t.id("a/b"), t.path("a/b"), false, std::nullopt, *t.store, t.config, second);
    EXPECT_EQ(counter.reads, (std::map<std::string, int>{{t.path("a/b"), 1}}));
}

// Every folder at every depth differs, so folders are reconciled while the others are still
// being read; new folders with folders of their own take a second walk.
TEST(IndexReconcilerTest, FoldersThatDifferAtEveryDepthAreEachReconciledOnce)
{
    ScannedTree t;
    std::vector<std::string> folders;
    // Makes 4 x 4 x 4 = 64 innermost folders.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c) {
                const std::string path = "a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c);
                t.tree.file(path + "/f", "1");
                folders.push_back(path);
            }
    t.scan();
    // A command that does nothing, so that each later piece can begin with &&.
    std::string script = "true";
    std::vector<std::string> changed;
    for (const std::string& folder : folders) {
        // Each level gets a file of its own, and one folder in four a new subtree.
        for (const std::string& level : {folder, IndexRefresh::splitPath(folder).first}) {
            // The parent comes up once for each of its four subfolders, so a0/b0/n is written four
            // times and stands in changed four times. Both are harmless.
            script += " && echo x > " + level + "/n";
            changed.push_back(level + "/n");
        }
        // Matches the folders ending in c0, which is 16 of the 64.
        if (folder.back() == '0') {
            script += " && mkdir -p " + folder + "/new/deeper && echo y > " + folder + "/new/deeper/g";
            changed.push_back(folder + "/new/deeper/g");
        }
    }
    ASSERT_TRUE(sh(t.root, script));
    const IndexRefreshPass pass = refreshedWithFourReaders(t, changed);
    for (const std::string& path : changed)
        EXPECT_NE(t.id(path), -1) << path;

    // The tree was scanned with the default config, so a default one here means the same
    // exclusions.
    expectAsAFreshScanFinds(t, IndexConfig{});
}

// A folder whose listing differs from the store only in its subfolders' dates takes those dates
// without being reconciled as a whole; anything else differing beside them must still be found.
TEST(IndexReconcilerTest, SubfolderDatesAloneOrWithOtherChangesTable)
{
    // The first three rows change dates alone, at one or two depths. The others add a file that
    // grew, went or appeared, or a folder that became a file, in the same parent a.
    const struct {
        const char* script;
        std::vector<std::string> changed;
    } cases[] = {
        {"touch -m -d 2001-01-01 a/x", {"a/x"}},
        {"touch -m -d 2001-01-01 a/x a/y", {"a/x", "a/y"}},
        {"touch -m -d 2001-01-01 a/x/1 a/x", {"a/x", "a/x/1"}},
        {"touch -m -d 2001-01-01 a/x && truncate -s 50 a/f", {"a/x", "a/f"}},
        {"rm a/g && touch -m -d 2001-01-01 a/x", {"a/x", "a/g"}},
        {"echo n > a/h && touch -m -d 2001-01-01 a/x", {"a/x", "a/h"}},
        {"rm -r a/y && echo f > a/y && touch -m -d 2001-01-01 a/x", {"a/x", "a/y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScannedTree t;
        for (const char* folder : {"a/x/1", "a/x/2", "a/y/1", "b/z"})
            t.tree.file(std::string(folder) + "/f", "12345");
        t.tree.file("a/f", "1");
        t.tree.file("a/g", "2");
        t.scan();
        ASSERT_TRUE(sh(t.root, c.script));
        const IndexRefreshPass pass = refreshedWithFourReaders(t, c.changed);
        // Nothing under b was touched, so its paths must stay out of the report even though the
        // pass reads them.
        EXPECT_FALSE(pass.changes.affects(t.path("b/z/f")));
        expectAsAFreshScanFinds(t, IndexConfig{});
    }
}

// A store that refuses what a folder adds stops the pass, however many folders are read at once:
// a pass that went on would count the tree as caught up without those entries.
TEST(IndexReconcilerTest, AStoreThatRefusesAdditionsStopsTheDeepPass)
{
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        ScannedTree t;
        for (int a = 0; a < 8; ++a)
            t.tree.file("d" + std::to_string(a) + "/f");
        t.scan();
        ASSERT_TRUE(sh(t.root, "for d in d*; do touch $d/n1 $d/n2 $d/n3 $d/n4; done"));
        // The script adds 8 x 4 = 32 files, and this leaves room for 2, fewer than a single folder
        // brings.
        const std::int64_t limit = t.store->read([](const Storage& s) { return s.count(); }) + 2;
        // Set after the scan, so that the limit affects the refresh alone.
        t.store->write([&](Storage& s) { s.entryLimit = limit; });
        IndexReconciler reconciler = IndexReconciler::onDisk({});
        reconciler.readAheadWorkers = workers;
        IndexRefreshPass pass;
        reconciler.refreshFolder(t.id(""), t.root, true, std::nullopt, *t.store, t.config, pass);
        EXPECT_TRUE(pass.interrupted);
        EXPECT_FALSE(pass.covers(t.root));
        // With four readers the additions must still not push the store past its limit.
        EXPECT_LE(t.store->read([](const Storage& s) { return s.count(); }), limit);
    }
}

TEST(IndexReconcilerTest, AStopBeforeTheFirstFolderReadsNothing)
{
    ScannedTree t;
    t.tree.file("a/f");
    t.scan();
    CountingReader counter;
    IndexReconciler reconciler = counter.reconciler([] { return true; });
    IndexRefreshPass pass;
    // False also means that nothing changed; pass.interrupted is what tells the two apart.
    EXPECT_FALSE(reconciler.refreshFolder(t.id("a"), t.path("a"), true, std::nullopt, *t.store, t.config, pass));
    EXPECT_TRUE(counter.reads.empty());
    EXPECT_TRUE(pass.interrupted);
    EXPECT_FALSE(pass.covers(t.path("a")));
}

TEST(IndexRefreshPassTest, ACompleteListingIsTakenOnceEvenAfterAPartialOne)
{
    // begin() answers whether the caller should list the folder with this id now; its second
    // argument says whether the listing is a complete one.
    IndexRefreshPass pass;
    EXPECT_TRUE(pass.begin(7, false));
    EXPECT_FALSE(pass.begin(7, false));
    // The partial listing must not stand in the way of a complete one. After that the folder is
    // done, and a further complete request is turned down.
    EXPECT_TRUE(pass.begin(7, true));
    EXPECT_FALSE(pass.begin(7, true));
    EXPECT_TRUE(pass.hasListedFull(7));
}

} // namespace
} // namespace vf::test
