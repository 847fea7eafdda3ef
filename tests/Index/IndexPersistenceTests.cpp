/*
 * Holds the index snapshot to its byte format and to the structure checks made when it is loaded.
 * Plain writes the format independently of the implementation, so a saved store can be compared
 * byte for byte and altered content can be fed back. The fixture supplies a storage context with a
 * fixed key in a temporary folder, through which both saves and hand-made contents pass. Other
 * tests build stores directly as parallel columns, where an entry is an index and children form
 * linked lists, and ask validStructure() about them without going through a snapshot.
 */
#include "Index/IndexPersistence.h"
#include "Index/IndexStore.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vf::test {
namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;

// The snapshot's content written out by hand, field by field, to hold the implementation to the
// format.
struct Plain {
    // The defaults form a valid snapshot of three entries, so a test can change one field and know
    // that this field alone decides the outcome.
    std::string magic = "XRTS";
    std::uint32_t version = 7;
    std::uint64_t eventID = 77;
    // Pairs the index of the root's entry with its path.
    std::vector<std::pair<std::int32_t, std::string>> roots{{0, "/r"}};
    std::vector<std::string> excluded{"/r/x"};
    // The root /r with a file "a" and a folder "b".
    std::vector<std::int32_t> parent{-1, 0, 0};
    // The root's list starts at entry 1, goes on to entry 2 through nextSibling and ends at -1.
    std::vector<std::int32_t> firstChild{1, -1, -1};
    std::vector<std::int32_t> nextSibling{-1, 2, -1};
    // A name is a slice of the names column: entry 1 starts at byte 2 of "/rab" with length 1,
    // which gives "a". A root's slice holds its whole path, here "/r".
    std::vector<std::uint32_t> nameStart{0, 2, 3};
    std::vector<std::uint16_t> nameLength{2, 1, 1};
    // The root carries the totals of what lies below it: 5 bytes, 4,096 allocated and one file,
    // all from "a".
    std::vector<std::int64_t> size{5, 5, 0};
    std::vector<std::int64_t> allocated{4096, 4096, 0};
    std::vector<std::uint32_t> fileCount{1, 1, 0};
    std::vector<std::uint32_t> mtime{0, 1'700'000'000, 1'700'000'001};
    std::vector<std::uint32_t> fileKey{0, 11, 12};
    std::vector<std::uint16_t> flags{Flag::directory, 0, Flag::directory};
    std::string names = "/rab";
    // Extra bytes placed after the last column, empty in a well-formed snapshot.
    std::string tail;

    // Copies the value in the machine's own byte order, which is the format's on a little-endian
    // machine. The field's width comes from the argument's type, so callers cast sizes explicitly;
    // a bare size() would write eight bytes where the format has four.
    template<class T>
    static void put(std::string& out, T value)
    {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        out.append(bytes, sizeof value);
    }
    // The count is a signed 64-bit number of elements, not bytes, followed by the elements with
    // nothing between them.
    template<class Column>
    static void column(std::string& out, const Column& c)
    {
        put(out, static_cast<std::int64_t>(c.size()));
        out.append(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(typename Column::value_type));
    }
    // The order of these calls is the format. Fields are packed without padding, so moving or
    // resizing one shifts everything behind it, including the offsets that tests patch by hand.
    std::string bytes() const
    {
        std::string out = magic;
        put(out, version);
        put(out, eventID);
        put(out, static_cast<std::uint32_t>(roots.size()));
        for (const auto& [id, path] : roots) {
            put(out, id);
            put(out, static_cast<std::uint32_t>(path.size()));
            out += path;
        }
        put(out, static_cast<std::uint32_t>(excluded.size()));
        for (const std::string& path : excluded) {
            put(out, static_cast<std::uint32_t>(path.size()));
            out += path;
        }
        column(out, parent);
        column(out, firstChild);
        column(out, nextSibling);
        column(out, nameStart);
        column(out, nameLength);
        column(out, size);
        column(out, allocated);
        column(out, fileCount);
        column(out, mtime);
        column(out, fileKey);
        column(out, flags);
        column(out, names);
        return out + tail;
    }
    // Loads the same columns into a store, to be compared with bytes(). Columns are replaced but
    // roots are appended, so the storage must start without roots.
    void fill(Storage& s) const
    {
        s.parent.assign(parent.begin(), parent.end());
        s.firstChild.assign(firstChild.begin(), firstChild.end());
        s.nextSibling.assign(nextSibling.begin(), nextSibling.end());
        s.nameStart.assign(nameStart.begin(), nameStart.end());
        s.nameLength.assign(nameLength.begin(), nameLength.end());
        s.size.assign(size.begin(), size.end());
        s.allocated.assign(allocated.begin(), allocated.end());
        s.fileCount.assign(fileCount.begin(), fileCount.end());
        s.mtime.assign(mtime.begin(), mtime.end());
        s.fileKey.assign(fileKey.begin(), fileKey.end());
        s.flags.assign(flags.begin(), flags.end());
        s.names.assign(names.begin(), names.end());
        for (const auto& [id, path] : roots)
            s.roots.push_back({id, path, false});
    }
};

class IndexPersistenceTest : public ::testing::Test {
protected:
    // The key is the same in every run: its bytes go 1, 8, 15 and so on. The cache URL comes from
    // the context, so saving, loading and hand-made contents meet at one place.
    IndexPersistenceTest()
    {
        SecureStorage::Key key;
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const URL folder = URL::fileURL(tree.path("store"), true);
        context = std::make_shared<SecureStorage::Context>(folder, folder.appendingPathComponent("Caches", true), key);
        file = context->url(IndexPersistence::cacheName);
    }

    // Reads through the context, so the result is the snapshot's content and not the stored form
    // around it.
    std::string savedContent()
    {
        const auto result = context->read(file);
        EXPECT_TRUE(result.hasValue());
        return result.bytes.toStdString();
    }
    // Writes through the same context that load() reads with, so a refusal of hand-made content
    // comes from the checks on that content.
    void writeContent(const std::string& bytes)
    {
        context->write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), file);
    }
    // Turns a refusal into false. Only Error is caught; any other exception escapes and fails the
    // test, so a crash-like failure cannot pass for a proper refusal.
    bool loads()
    {
        try {
            IndexPersistence::load(file, *context);
            return true;
        } catch (const Error&) {
            return false;
        }
    }

    TempTree tree;
    std::shared_ptr<SecureStorage::Context> context;
    URL file;
};

TEST_F(IndexPersistenceTest, AnEmptyStoreIs120BytesAndReadsBackEmpty)
{
    IndexStore store;
    IndexPersistence::save(store, 0, {}, file, *context);
    // The fixed part takes 4 bytes of magic, 4 of version, 8 of event ID and two 4-byte counts, 24
    // in all. Twelve empty columns add an 8-byte count each: 24 + 96 = 120.
    EXPECT_EQ(savedContent().size(), 120u);
    EXPECT_EQ(file.lastPathComponent(), "index-v7.sealed");
    const auto [loaded, header] = IndexPersistence::load(file, *context);
    EXPECT_TRUE(header.roots.empty());
    EXPECT_TRUE(header.excluded.empty());
    loaded->read([](const Storage& s) { EXPECT_EQ(s.count(), 0); });
}

TEST_F(IndexPersistenceTest, TheContentIsTheLittleEndianLayoutAndReadsBack)
{
    const Plain plain;
    IndexStore store;
    store.write([&](Storage& s) { plain.fill(s); });
    IndexPersistence::save(store, plain.eventID, plain.excluded, file, *context);
    // The saved bytes must match the hand-written ones exactly, so an accidental change of the
    // format shows here even if save and load still agree with each other.
    EXPECT_EQ(savedContent(), plain.bytes());
    const auto [loaded, header] = IndexPersistence::load(file, *context);
    EXPECT_EQ(header.eventID, 77u);
    EXPECT_EQ(header.excluded, plain.excluded);
    // Goes from path to entry and back, which needs the child lists and the name slices to be
    // intact after loading.
    loaded->read([](const Storage& s) {
        EXPECT_EQ(s.path(*s.lookup("/r/b")), "/r/b");
        EXPECT_EQ(s.deletedCount(), 0);
    });
}

TEST_F(IndexPersistenceTest, ARootThatIsNotUTF8RoundTripsAsBytes)
{
    IndexStore store;
    // The bytes 0xFF and 0xFE occur in no valid UTF-8, so a detour through a text type would
    // replace them and the comparisons below would fail.
    const std::string root = "/home/\xFF" "user";
    store.write([&](Storage& s) {
        const auto id = s.addRoot(root, 0);
        std::vector<ScannedItem> items(1);
        items[0].nameLength = 3;
        s.appendChildren(items, "x\xFEy", id);
    });
    IndexPersistence::save(store, 1, {root + "/skip"}, file, *context);
    const auto [loaded, header] = IndexPersistence::load(file, *context);
    ASSERT_EQ(header.roots.size(), 1u);
    EXPECT_EQ(header.roots[0].path, root);
    EXPECT_EQ(header.excluded, std::vector<std::string>{root + "/skip"});
    loaded->read([&](const Storage& s) { EXPECT_TRUE(s.lookup(root + "/x\xFEy").has_value()); });
}

TEST_F(IndexPersistenceTest, HostileContentIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(Plain&)> change;
        bool accepted;
    };
    // The first row shows that the unchanged snapshot loads; without it, every refusal could have
    // some unrelated cause. Accepted rows sit beside refused ones to mark the exact limit, as with
    // exclusions of 1,048,576 and 1,048,577 bytes.
    const Case cases[] = {
        {"the plain snapshot", [](Plain&) {}, true},
        {"another magic", [](Plain& p) { p.magic = "XRTT"; }, false},
        {"version 6", [](Plain& p) { p.version = 6; }, false},
        {"version 8", [](Plain& p) { p.version = 8; }, false},
        {"an exclusion of 1,048,576 bytes", [](Plain& p) { p.excluded = {std::string(1'048'576, 'x')}; }, true},
        {"an exclusion of 1,048,577 bytes", [](Plain& p) { p.excluded = {std::string(1'048'577, 'x')}; }, false},
        {"a nameLength column one element short", [](Plain& p) { p.nameLength.pop_back(); }, false},
        {"a names column longer than needed", [](Plain& p) { p.names += "spare"; }, true},
        {"a name past the names column", [](Plain& p) { p.names.pop_back(); }, false},
        {"one byte after names", [](Plain& p) { p.tail = "x"; }, false},
        {"a live entry linked twice", [](Plain& p) { p.nextSibling[2] = 1; }, false},
        {"a deleted entry in a live list", [](Plain& p) { p.flags[1] |= Flag::deleted; }, false},
        {"a deleted entry out of the list", [](Plain& p) {
             // Entry 1 is marked deleted and the root's list now begins at entry 2. Entry 1 still
             // links to 2, which is allowed because its own link is not part of a live list.
             p.flags[1] |= Flag::deleted;
             p.firstChild[0] = 2;
         }, true},
        {"a live entry missing from its parent's list", [](Plain& p) { p.firstChild[0] = 2; }, false},
        {"two siblings named alike", [](Plain& p) { p.names = "/raa"; }, false},
        {"a parent after its child", [](Plain& p) { p.parent[1] = 2; }, false},
        {"an entry without a parent that is no root", [](Plain& p) { p.parent[2] = -1; p.nextSibling[1] = -1; }, false},
        {"a root that is no folder", [](Plain& p) { p.flags[0] = 0; }, false},
        {"a root listed twice", [](Plain& p) { p.roots.push_back({0, "/r"}); }, false},
        {"a negative size", [](Plain& p) { p.size[1] = -1; }, false},
        {"a link out of range", [](Plain& p) { p.nextSibling[2] = 3; }, false},
    };
    for (const Case& c : cases) {
        Plain plain;
        c.change(plain);
        writeContent(plain.bytes());
        EXPECT_EQ(loads(), c.accepted) << c.name;
    }
    // Counts read from the content never set the size of an allocation.
    Plain plain;
    std::string bytes = plain.bytes();
    // The first column's count follows the last exclusion directly. With the default fields that
    // is byte 42: 16 for the header, 14 for the roots, 8 for the two exclusion lengths and 4 for
    // "/r/x".
    const std::size_t parentCount = bytes.find("/r/x") + 4;
    // 2^40 parents of 4 bytes each would need 4 TiB, so the count has to be checked against the
    // content that is really there before any room is made.
    const std::int64_t huge = std::int64_t(1) << 40;
    std::memcpy(bytes.data() + parentCount, &huge, sizeof huge);
    writeContent(bytes);
    EXPECT_FALSE(loads());
    // Starts again from good bytes, so the oversized column count above plays no part in the next
    // refusal.
    bytes = plain.bytes();
    const std::uint32_t tooManyRoots = 10'001;
    // The root count sits at byte 16, behind 4 bytes of magic, 4 of version and 8 of event ID.
    // 10,001 is one more than the number accepted in TenThousandRootsAreAccepted.
    std::memcpy(bytes.data() + 16, &tooManyRoots, sizeof tooManyRoots);
    writeContent(bytes);
    EXPECT_FALSE(loads());
}

// A store checked whole and in small pieces on several threads, each fault placed in the folder
// made last, far from the first piece.
TEST_F(IndexPersistenceTest, AFaultAtTheEndOfALargeStoreIsFound)
{
    // The store gets one root, 2,000 folders, 200,000 subfolders and 100 files: 202,101 entries.
    constexpr int kFolders = 2'000;
    constexpr int kChildren = 100;
    struct Case {
        const char* name;
        std::function<void(Storage&, const std::vector<std::int32_t>& last)> change;
        bool valid;
    };
    const Case cases[] = {
        {"the store as built", [](Storage&, const auto&) {}, true},
        {"a child that names another folder as parent", [](Storage& s, const auto& last) { s.parent[last[50]] = 1; }, false},
        {"a list running on into another folder's", [](Storage& s, const auto& last) {
             // The last child's link should be -1. Here it leads into the children of entry 1,
             // which name a different parent, so following the list alone would not reveal the
             // fault.
             s.nextSibling[last.back()] = s.firstChild[1];
         }, false},
        {"a list looping back to its start", [](Storage& s, const auto& last) { s.nextSibling[last.back()] = last.front(); }, false},
        {"two siblings named alike", [](Storage& s, const auto& last) {
             // Start and length are both copied, so two siblings share the very same bytes while
             // the links stay correct.
             s.nameStart[last[7]] = s.nameStart[last[8]];
             s.nameLength[last[7]] = s.nameLength[last[8]];
         }, false},
        {"a live child left out of its folder's list", [](Storage& s, const auto& last) {
             // Cuts the list one child early. The last child is live and names the right parent,
             // but no list reaches it any more.
             s.nextSibling[last[kChildren - 2]] = -1;
         }, false},
        {"a negative size", [](Storage& s, const auto& last) { s.size[last.back()] = -1; }, false},
    };
    for (const Case& c : cases) {
        // Built anew for every case, since the change damages the store and must not reach the
        // next case.
        IndexStore store;
        store.write([&](Storage& s) {
            const auto root = s.addRoot("/r", 0);
            // Appends the names to one buffer and notes each offset before its name is added. The
            // caller passes that same buffer to appendChildren, as the offsets mean nothing
            // without it.
            const auto listing = [](const std::string& stem, int count, bool folders, std::string& names) {
                std::vector<ScannedItem> items(static_cast<std::size_t>(count));
                for (int i = 0; i < count; ++i) {
                    const std::string name = stem + std::to_string(i);
                    items[i].nameOffset = static_cast<std::int64_t>(names.size());
                    items[i].nameLength = static_cast<std::int64_t>(name.size());
                    items[i].isDirectory = folders;
                    names += name;
                }
                return items;
            };
            std::string names;
            const auto folders = listing("folder-", kFolders, true, names);
            s.appendChildren(folders, names, root);
            std::string childNames;
            const auto children = listing("sub-", kChildren, true, childNames);
            // The columns grow while this list is being walked. That works because the loop holds
            // an index and looks up nextSibling again after each append; a pointer or reference
            // into a column could be left dangling.
            for (std::int32_t folder = s.firstChild[root]; folder != -1; folder = s.nextSibling[folder])
                s.appendChildren(children, childNames, folder);
            // The entry added last is a subfolder of the last folder walked. Giving it the files
            // puts them at the highest indexes, at the far end of the store.
            const auto lastFolder = static_cast<std::int32_t>(s.parent.size() - 1);
            std::string fileNames;
            const auto files = listing("file-", kChildren, false, fileNames);
            s.appendChildren(files, fileNames, lastFolder);
            std::vector<std::int32_t> last;
            // Gathers the children by following the links, so last[i] and last[i + 1] are
            // neighbours in the list whatever order appendChildren links them in. The changes
            // above rely on that.
            for (std::int32_t child = s.firstChild[lastFolder]; child != -1; child = s.nextSibling[child])
                last.push_back(child);
            ASSERT_EQ(last.size(), static_cast<std::size_t>(kChildren));
            c.change(s, last);
            // The check runs inside the write, on the damaged storage itself. The second call
            // passes 65,536, well below the number of entries, and must reach the same verdict as
            // the first.
            EXPECT_EQ(IndexPersistence::validStructure(s), c.valid) << c.name;
            EXPECT_EQ(IndexPersistence::validStructure(s, 65'536), c.valid) << c.name << ", in pieces";
        });
    }
}

// Two children of one folder with the same name bytes, whatever the folder's size and the names'
// lengths (each length is hashed its own way), and names that differ in a single byte anywhere,
// which must all pass.
TEST(IndexSnapshotCheck, NamesAlikeAreFoundWhateverTheirLengthAndTheFolderSize)
{
    // One folder of `count` children named stem + a number padded to the stem's size, with child
    // `twin` named like child 0 when it is not -1.
    const auto folder = [](std::size_t count, const std::string& stem, int changed, int twin) {
        Storage s;
        // Adds one element to every per-entry column, which keeps them equally long. The name's
        // start is taken before its bytes are appended.
        const auto add = [&s](std::int32_t parent, const std::string& name, std::uint16_t flags) {
            s.parent.push_back(parent);
            s.firstChild.push_back(-1);
            s.nextSibling.push_back(-1);
            s.nameStart.push_back(static_cast<std::uint32_t>(s.names.size()));
            s.nameLength.push_back(static_cast<std::uint16_t>(name.size()));
            s.names.append(name);
            s.size.push_back(0);
            s.allocated.push_back(0);
            s.fileCount.push_back(0);
            s.mtime.push_back(0);
            s.fileKey.push_back(0);
            s.flags.push_back(flags);
        };
        // The root takes index 0, so child i gets index i + 1; the linking below depends on it.
        add(-1, "/r", Flag::directory);
        s.roots.push_back({0, "/r", false});
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) {
            // Child i differs from the others only in the byte at `changed` of the stem.
            std::string name = stem;
            const std::string number = std::to_string(i);
            const std::size_t at = static_cast<std::size_t>(changed) % name.size();
            // One byte can tell only 256 children apart: child 256 gets the same byte as child 0.
            // From there on the number is appended, ".256" for instance, which keeps the names
            // distinct and makes them longer than the stem.
            name[at] = static_cast<char>(i & 0xff);
            if (i >= 256)
                name += "." + number;
            names.push_back(name);
        }
        // Copies the name before any entry is added, so the twin gets its own bytes in the names
        // column. The check must compare contents, as equal offsets would not give the pair away.
        if (twin >= 0)
            names[static_cast<std::size_t>(twin)] = names[0];
        for (std::size_t i = 0; i < count; ++i) {
            add(0, names[i], 0);
            const auto id = static_cast<std::int32_t>(i + 1);
            // Child 0 starts the root's list. A later child is linked from the entry just before
            // it, id - 1, and the last one keeps the -1 it was added with.
            if (i == 0)
                s.firstChild[0] = id;
            else
                s.nextSibling[static_cast<std::size_t>(id) - 1] = id;
        }
        return s;
    };
    struct Case {
        std::size_t children;
        std::size_t nameLength;
        int changedByte;   // negative: counted from the end
    };
    // Lengths lie on and around 4, 8, 16 and 32 bytes, with the differing byte at the start, in
    // the middle or at the end. A hash that skipped a byte, or took equal hashes for equal names,
    // could then report twins that are not there.
    const Case cases[] = {
        {2, 1, 0},      {3, 2, 1},      {9, 3, 1},       {9, 3, -1},     {40, 4, 2},      {40, 7, -1},
        {40, 8, 0},     {40, 8, -1},    {100, 12, 5},    {100, 16, -1},  {100, 16, 0},    {300, 17, 8},
        {300, 17, -1},  {300, 31, 15},  {300, 32, 16},   {300, 33, -1},  {5'000, 200, 100}, {5'000, 1'000, -1},
    };
    for (const Case& c : cases) {
        const std::string stem(c.nameLength, 'n');
        // Turns a negative position into one from the front: length 3 with -1 gives byte 2.
        const int at = c.changedByte >= 0 ? c.changedByte : static_cast<int>(c.nameLength) + c.changedByte;
        const std::string label = std::to_string(c.children) + " children, names of " + std::to_string(c.nameLength)
                                  + " bytes differing at " + std::to_string(at);
        EXPECT_TRUE(IndexPersistence::validStructure(folder(c.children, stem, at, -1))) << label;
        // Places the twin right after child 0, in the middle and at the end. With two children all
        // three choices are child 1, and none is ever child 0 itself.
        for (const int twin : {1, static_cast<int>(c.children / 2), static_cast<int>(c.children) - 1})
            EXPECT_FALSE(IndexPersistence::validStructure(folder(c.children, stem, at, twin)))
                << label << ", child " << twin << " named like child 0";
    }
}

TEST_F(IndexPersistenceTest, TenThousandRootsAreAccepted)
{
    IndexStore store;
    store.write([](Storage& s) {
        // Exactly the largest number of roots, each without children, so the limit is shown to
        // include 10,000.
        for (int i = 0; i < 10'000; ++i)
            s.addRoot("/r" + std::to_string(i), 0);
    });
    IndexPersistence::save(store, 0, {}, file, *context);
    EXPECT_TRUE(loads());
}

TEST_F(IndexPersistenceTest, ALargeSnapshotReadsBackColumnForColumn)
{
    // Large enough that its columns are made ready ahead of the reads that fill them.
    IndexStore store;
    store.write([](Storage& s) {
        const auto root = s.addRoot("/r", 0);
        std::vector<ScannedItem> items(60'000);
        std::string names;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string name = "entry-" + std::to_string(i);
            items[i].nameOffset = static_cast<std::int64_t>(names.size());
            items[i].nameLength = static_cast<std::int64_t>(name.size());
            // Every seventh entry is a folder of size 0. The other values follow from i, so a
            // column that is shifted, cut or swapped with another does not compare equal by
            // chance.
            items[i].isDirectory = i % 7 == 0;
            items[i].size = items[i].isDirectory ? 0 : static_cast<std::int64_t>(i) * 3;
            items[i].mtime = static_cast<std::uint32_t>(1'700'000'000 + i);
            items[i].fileKey = static_cast<std::uint32_t>(i + 1);
            names += name;
        }
        s.appendChildren(items, names, root);
    });
    IndexPersistence::save(store, 5, {}, file, *context);
    const auto [loaded, header] = IndexPersistence::load(file, *context);
    // A store's columns are reached inside its read callback, so the two reads are nested to have
    // both storages at hand at once.
    store.read([&](const Storage& saved) {
        loaded->read([&](const Storage& s) {
            // 60,000 entries and the root. The ASSERT leaves the inner callback when it fails, so
            // the last entry is not looked up in a store that came back short.
            ASSERT_EQ(s.count(), 60'001);
            // The form of std::equal with four iterators also compares lengths, so a shorter
            // column gives false instead of a read past its end.
            EXPECT_TRUE(std::equal(s.parent.begin(), s.parent.end(), saved.parent.begin(), saved.parent.end()));
            EXPECT_TRUE(std::equal(s.firstChild.begin(), s.firstChild.end(), saved.firstChild.begin(), saved.firstChild.end()));
            EXPECT_TRUE(std::equal(s.nextSibling.begin(), s.nextSibling.end(), saved.nextSibling.begin(), saved.nextSibling.end()));
            EXPECT_TRUE(std::equal(s.nameStart.begin(), s.nameStart.end(), saved.nameStart.begin(), saved.nameStart.end()));
            EXPECT_TRUE(std::equal(s.nameLength.begin(), s.nameLength.end(), saved.nameLength.begin(), saved.nameLength.end()));
            EXPECT_TRUE(std::equal(s.allocated.begin(), s.allocated.end(), saved.allocated.begin(), saved.allocated.end()));
            EXPECT_TRUE(std::equal(s.fileCount.begin(), s.fileCount.end(), saved.fileCount.begin(), saved.fileCount.end()));
            EXPECT_TRUE(std::equal(s.size.begin(), s.size.end(), saved.size.begin(), saved.size.end()));
            EXPECT_TRUE(std::equal(s.mtime.begin(), s.mtime.end(), saved.mtime.begin(), saved.mtime.end()));
            EXPECT_TRUE(std::equal(s.fileKey.begin(), s.fileKey.end(), saved.fileKey.begin(), saved.fileKey.end()));
            EXPECT_TRUE(std::equal(s.flags.begin(), s.flags.end(), saved.flags.begin(), saved.flags.end()));
            EXPECT_EQ(std::string_view(s.names), std::string_view(saved.names));
            EXPECT_EQ(s.path(*s.lookup("/r/entry-59999")), "/r/entry-59999");
        });
    });
}

TEST_F(IndexPersistenceTest, LoadedColumnsKeepRoomToGrow)
{
    // The spare room is an eighth of the count, at least 1,024 elements, and nothing below 4,096.
    // For 4,096 an eighth would be 512, so the minimum applies; 80,000 gives 10,000. The cap is 16
    // MiB: 100,000,000 elements of 4 bytes stop at 4,194,304, while single bytes keep their full
    // 12,500,000.
    EXPECT_EQ(IndexPersistence::columnReserve(4095, 4), 0);
    EXPECT_EQ(IndexPersistence::columnReserve(4096, 4), 1024);
    EXPECT_EQ(IndexPersistence::columnReserve(80'000, 4), 10'000);
    EXPECT_EQ(IndexPersistence::columnReserve(100'000'000, 4), 4'194'304);
    EXPECT_EQ(IndexPersistence::columnReserve(100'000'000, 1), 12'500'000);
    IndexStore store;
    store.write([](Storage& s) {
        const auto root = s.addRoot("/r", 0);
        // With the root this makes 4,096 entries, the smallest count that gets spare room.
        std::vector<ScannedItem> items(4095);
        std::string names;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string name = std::to_string(i);
            items[i].nameOffset = static_cast<std::int64_t>(names.size());
            items[i].nameLength = static_cast<std::int64_t>(name.size());
            names += name;
        }
        s.appendChildren(items, names, root);
    });
    IndexPersistence::save(store, 0, {}, file, *context);
    const auto [loaded, header] = IndexPersistence::load(file, *context);
    loaded->read([](const Storage& s) {
        EXPECT_EQ(s.count(), 4096);
        // 4,096 entries and 1,024 spare ones make 5,120. The reserve is counted in elements, so
        // the narrower flags column has to offer the same number.
        EXPECT_GE(s.parent.capacity(), 5120u);
        EXPECT_GE(s.flags.capacity(), 5120u);
    });
}

} // namespace
} // namespace vf::test
