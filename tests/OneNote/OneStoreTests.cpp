/*
 * Checks OneStore below the level of revisions: opening and header checks, replay of the
 * transaction log, file node lists, references, chunk reads and the budgets on work. A test writes
 * a file with OneStoreWriter, bends it through the writer's settings before finish() or by
 * patching bytes, opens it and compares what comes back. failure() turns a thrown OneStoreError
 * into a value, so rows with and without an error take the same path. Nodes from numbered() carry
 * their position in both id and body, so comparing ids shows order and extent at once.
 * OneStoreFileTests goes through file descriptors on temporary files instead of buffers.
 */
#include "OneNote/OneStore.h"
#include "Platform/FileDescriptor.h"
#include "TestSupport/OneStoreWriter.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace vf {

// Failures print the case's name instead of its bytes.
void PrintTo(OneStoreError::Case value, std::ostream* out)
{
    // Indexed by the enumerator's value, so the names must stand in the order of
    // OneStoreError::Case, and a new case needs a name here. gtest finds this function through the
    // namespace of Case, which is why it sits outside the unnamed namespace.
    constexpr const char* names[] {"notOneNote", "unsupportedVersion", "encrypted", "malformed", "tooLarge"};
    *out << names[int(value)];
}

namespace {

using test::ListShape;
using test::LogShape;
using test::OneStoreWriter;
using test::StoreBytes;
using test::WriterNode;
using Case = OneStoreError::Case;

// What an operation gave: a value or the store's error.
std::optional<Case> failure(const std::function<void()>& body)
{
    // Catches the store's own error and nothing else. Another exception travels on to gtest and
    // fails the test instead of passing for an expected case.
    try {
        body();
    } catch (const OneStoreError& error) {
        return error.value;
    }
    return std::nullopt;
}

// A node with a recognisable body, so that order and identity show.
WriterNode numbered(int i)
{
    // Ids start at 0x004 because a node with id 0 is malformed. For example, numbered(3) has the
    // id 0x007 and a four-byte body holding 3.
    return WriterNode::plain(std::uint16_t(0x004 + i), StoreBytes().u32(std::uint32_t(i)));
}

std::vector<WriterNode> numberedNodes(int count)
{
    std::vector<WriterNode> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(numbered(i));
    return nodes;
}

std::vector<std::uint16_t> idsOf(const std::vector<StoreFileNode>& nodes)
{
    std::vector<std::uint16_t> ids;
    for (const StoreFileNode& node : nodes)
        ids.push_back(node.id);
    return ids;
}

// The ids that the first count numbered nodes must read back with: numberedIds(3) is 4, 5, 6. It
// has to use the same starting id as numbered().
std::vector<std::uint16_t> numberedIds(int count)
{
    return idsOf([&] {
        std::vector<StoreFileNode> nodes;
        for (int i = 0; i < count; ++i)
            nodes.push_back(StoreFileNode {std::uint16_t(0x004 + i), std::nullopt, {}});
        return nodes;
    }());
}

QByteArray smallSection(const std::function<void(OneStoreWriter&)>& knobs = {},
                        OneStoreWriter::Kind kind = OneStoreWriter::Kind::section)
{
    OneStoreWriter writer(kind);
    const auto root = writer.list(numberedNodes(2));
    // Runs after the root list is written and before finish(), the last moment at which header
    // settings can still reach the file.
    if (knobs)
        knobs(writer);
    return writer.finish(root);
}

// Some rows carry two faults at once. They pin the order of the checks, since the error of the
// earlier check has to win; reordering the checks in the constructor would change which case a
// caller sees.
TEST(OneStoreTests, headerChecksGiveTheirErrorsInOrder)
{
    const auto contents = OneStoreWriter::Kind::contents;
    struct Row {
        const char* name;
        QByteArray file;
        StoredGUID type;
        std::optional<Case> expected;
    };
    const Row rows[] {
        {"a section", smallSection(), StoredGUID::section, std::nullopt},
        {"a table of contents", smallSection({}, contents), StoredGUID::contents, std::nullopt},
        {"1,023 bytes", smallSection().left(1023), StoredGUID::section, Case::notOneNote},
        {"empty", QByteArray(), StoredGUID::section, Case::notOneNote},
        {"a table of contents opened as a section", smallSection({}, contents), StoredGUID::section, Case::notOneNote},
        {"a section opened as a table of contents", smallSection(), StoredGUID::contents, Case::notOneNote},
        {"a section with the contents' reader version",
         smallSection([](OneStoreWriter& w) { w.header.oldestReader = 0x1B; }), StoredGUID::section,
         Case::unsupportedVersion},
        {"a table of contents with the section's reader version",
         smallSection([](OneStoreWriter& w) { w.header.oldestReader = 0x2A; }, contents), StoredGUID::contents,
         Case::unsupportedVersion},
        // The other packaging's name over a body that is not one of its packages.
        {"another file format",
         smallSection([](OneStoreWriter& w) { w.header.fileFormat = *StoredGUID::braced("{638DE92F-A6D4-4BC1-9A36-B3FC2511A5B7}"); }),
         StoredGUID::section, Case::malformed},
        {"another format and a wrong type: the type counts first",
         smallSection([](OneStoreWriter& w) { w.header.fileFormat = StoredGUID::contents; }), StoredGUID::contents,
         Case::notOneNote},
        {"another format and version: the format counts first",
         smallSection([](OneStoreWriter& w) {
             // Zero transactions alone give malformed, as the last row shows. Getting
             // unsupportedVersion here means that the format is checked before the transaction
             // count.
             w.header.fileFormat = StoredGUID::section;
             w.header.transactionsInLog = 0;
         }),
         StoredGUID::section, Case::unsupportedVersion},
        {"no transactions", smallSection([](OneStoreWriter& w) { w.header.transactionsInLog = 0; }),
         StoredGUID::section, Case::malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Nothing but the constructor runs, so each of these errors has to come from opening and
        // not from a later read.
        EXPECT_EQ(failure([&] { OneStore store(row.file, row.type); }), row.expected);
    }
}

TEST(OneStoreTests, openingKeepsTheRootAndSizeAndCommittedCounts)
{
    OneStoreWriter writer;
    // Four nodes are written and three committed, so the count checked below can only come from
    // the log and not from the list's length.
    const auto other = writer.list(numberedNodes(4), ListShape {.committed = 3});
    const auto root = writer.list(numberedNodes(2));
    OneStore store(writer.finish(root), StoredGUID::section);
    EXPECT_EQ(store.root(), root.first());
    EXPECT_EQ(store.size(), writer.size());
    EXPECT_EQ(store.type(), StoredGUID::section);
    EXPECT_EQ(store.committed().value(other.id), 3u);
    EXPECT_EQ(store.committed().value(root.id), 2u);
    EXPECT_EQ(idsOf(store.nodes(store.root())), numberedIds(2));
}

TEST(OneStoreTests, transactionLogReplay)
{
    struct Row {
        const char* name;
        // Called before finish() with the id of the root list. The list's five nodes are committed
        // by then, so a commit made here is a later entry for the same list.
        std::function<void(OneStoreWriter&, std::uint32_t list)> knobs;
        std::optional<Case> expected;
        std::uint32_t committed = 0;  // of the list, when the store opens
        OneStore::Limits limits = {};
        // Damages the finished bytes, for faults that the writer has no setting for.
        std::function<void(QByteArray&)> after = {};
    };
    const Row rows[] {
        {"the stated count reached in the first fragment ignores a garbage next reference",
         [](OneStoreWriter& w, std::uint32_t) { w.log.garbageNext = true; }, std::nullopt, 5},
        {"a later entry for the same list in one transaction wins",
         [](OneStoreWriter& w, std::uint32_t list) { w.commit(list, 2); }, std::nullopt, 2},
        {"transactions after the stated count are not read",
         [](OneStoreWriter& w, std::uint32_t list) {
             // The second transaction would lower the count to 1, but the header states a single
             // transaction. Replay has to stop after the first, keep the count of 5 and leave the
             // garbage reference alone.
             w.startTransaction();
             w.commit(list, 1);
             w.header.transactionsInLog = 1;
             w.log.garbageNext = true;
         },
         std::nullopt, 5},
        {"a later transaction replaces the count",
         [](OneStoreWriter& w, std::uint32_t list) {
             // A later count replaces the earlier one and may be lower: 5 and then 4 gives 4, not
             // 9.
             w.startTransaction();
             w.commit(list, 4);
         },
         std::nullopt, 4},
        {"a log spread over fragments",
         [](OneStoreWriter& w, std::uint32_t list) {
             // With one entry to a fragment, the second transaction lies beyond the first
             // fragment. Replay reaches the count of 4 only by following the links between
             // fragments.
             w.startTransaction();
             w.commit(list, 4);
             w.log.entriesPerFragment = 1;
         },
         std::nullopt, 4},
        {"more transactions stated than logged",
         [](OneStoreWriter& w, std::uint32_t) { w.header.transactionsInLog = 2; }, Case::malformed},
        {"a last transaction without its sentinel",
         [](OneStoreWriter& w, std::uint32_t list) {
             // The header states two transactions, but the second has no sentinel to close it.
             // Replay finds one complete transaction and then runs out of log.
             w.startTransaction();
             w.commit(list, 4);
             w.log.dropLastSentinel = true;
             w.header.transactionsInLog = 2;
         },
         Case::malformed},
        {"a looping log",
         [](OneStoreWriter& w, std::uint32_t) {
             // The stated 1,000 transactions keep replay from finishing before it comes round to a
             // fragment it has already read. It must notice the loop instead of counting the same
             // transactions again.
             w.log.entriesPerFragment = 1;
             w.log.loop = true;
             w.header.transactionsInLog = 1000;
         },
         Case::malformed},
        {"a log chunk shorter than its link", [](OneStoreWriter&, std::uint32_t) {}, Case::malformed, 0, {},
         [](QByteArray& file) { file.replace(168, 4, StoreBytes().u32(11).bytes); }},
        {"more log fragments than the fragment budget",
         [](OneStoreWriter& w, std::uint32_t list) {
             // The same log as in the row about a log spread over fragments, which opens under the
             // default limits. Here it needs more than the two fragments allowed.
             w.startTransaction();
             w.commit(list, 4);
             w.log.entriesPerFragment = 1;
         },
         Case::tooLarge, 0, OneStore::Limits {.fragments = 2}},
        {"more entries than the node budget", [](OneStoreWriter&, std::uint32_t) {}, Case::tooLarge, 0,
         OneStore::Limits {.nodes = 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneStoreWriter writer;
        // This list is the root and also the one whose committed count the rows change.
        const auto root = writer.list(numberedNodes(5));
        row.knobs(writer, root.id);
        QByteArray file = writer.finish(root);
        if (row.after)
            row.after(file);
        // An optional, because the store is constructed inside the callable and used after it. If
        // the constructor throws, it stays empty and the checks below are skipped.
        std::optional<OneStore> store;
        EXPECT_EQ(failure([&] { store.emplace(file, StoredGUID::section, row.limits); }), row.expected);
        if (store) {
            EXPECT_EQ(store->committed().value(root.id), row.committed);
            // The count from the log also decides how many nodes are given back, although all five
            // are in the file.
            EXPECT_EQ(store->nodes(root.first()).size(), row.committed);
        }
    }
}

TEST(OneStoreTests, fileNodeLists)
{
    struct Row {
        const char* name;
        int nodes;
        ListShape shape;
        std::optional<Case> expected;
        int read = 0;  // nodes given back
        // Patches the written list before finish(), so the fault is already in the bytes the store
        // opens.
        std::function<void(OneStoreWriter&, const test::WrittenList&)> breakIt = {};
        OneStore::Limits limits = {};
    };
    const auto magicAt = [](std::uint64_t delta, int fragment) {
        // Captures by value, because delta and fragment are gone by the time a row runs this. A
        // delta of 0 hits the magic at the start of the fragment.
        return [=](OneStoreWriter& w, const test::WrittenList& list) {
            w.patch(list.fragments[std::size_t(fragment)].offset + delta, StoreBytes().u32(0));
        };
    };
    const auto footerOf = [](int fragment) {
        return [=](OneStoreWriter& w, const test::WrittenList& list) {
            const FileChunk& chunk = list.fragments[std::size_t(fragment)];
            // The footer takes the last 8 bytes of a fragment, and clearing its first four is
            // enough to spoil it. For a chunk at 2,048 with 100 bytes the patch goes to 2,140.
            w.patch(chunk.offset + chunk.count - 8, StoreBytes().u32(0));
        };
    };
    // A logged list is read up to its committed count, and it is malformed when the chain ends
    // first, as with 7 committed of 5 written. Fragments after the one that reaches the count are
    // not opened, so a broken second fragment does no harm when the first already holds all three
    // committed nodes. An unlogged list has no count and is read to a terminator or to the end of
    // each fragment's area, which is why its zero padding is taken for a node with id 0.
    const Row rows[] {
        {"committed at 3 of 5", 5, {.committed = 3}, std::nullopt, 3},
        {"committed at 7 without a next fragment", 5, {.committed = 7}, Case::malformed},
        {"committed at 0", 5, {.committed = 0}, std::nullopt, 0},
        {"committed at 5 over two fragments", 5, {.fragments = {2, 3}}, std::nullopt, 5},
        {"committed at 3 leaves a broken rest unread", 5, {.fragments = {3, 2}, .committed = 3}, std::nullopt, 3,
         magicAt(0, 1)},
        {"unlogged, read to each fragment's terminator", 5,
         {.fragments = {2, 3}, .logged = false, .terminator = true, .padding = 16}, std::nullopt, 5},
        {"unlogged without a terminator, nodes to the end of the area", 3, {.logged = false}, std::nullopt, 3},
        {"unlogged, zero padding reads as node 0", 3, {.logged = false, .padding = 8}, Case::malformed},
        {"a chain pointing back to the first", 4, {.fragments = {2, 2}, .logged = false, .loop = true},
         Case::malformed},
        {"a chain pointing back, committed beyond it", 4, {.fragments = {2, 2}, .committed = 9, .loop = true},
         Case::malformed},
        {"a later fragment of another list", 4, {.fragments = {2, 2}, .laterId = 0x99}, Case::malformed},
        {"a later fragment out of sequence", 4, {.fragments = {2, 2}, .sequenceShift = 1}, Case::malformed},
        // Real notebooks number their root list 0xA.
        {"a list id below 0x10", 2, {}, std::nullopt, 2,
         [](OneStoreWriter& w, const test::WrittenList& list) {
             w.patch(list.first().offset + 8, StoreBytes().u32(0x0A));
         }},
        {"a bad first magic", 2, {}, Case::malformed, 0, magicAt(0, 0)},
        {"a bad second magic", 4, {.fragments = {2, 2}}, Case::malformed, 0, magicAt(0, 1)},
        {"a bad footer", 2, {}, Case::malformed, 0, footerOf(0)},
        {"more fragments than the budget", 4, {.fragments = {2, 2}}, Case::tooLarge, 0, {},
         OneStore::Limits {.fragments = 1}},
        {"more nodes than the budget", 4, {}, Case::tooLarge, 0, {}, OneStore::Limits {.nodes = 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneStoreWriter writer;
        const auto list = writer.list(numberedNodes(row.nodes), row.shape);
        if (row.breakIt)
            row.breakIt(writer, list);
        // The root is a list of its own, so that the list under test is only read by nodes().
        const auto root = writer.list(numberedNodes(0));
        // Opening replays the log under the same limits and charges its entries as nodes. A list
        // of four nodes therefore no longer fits into a budget of 4.
        OneStore store(writer.finish(root), StoredGUID::section, row.limits);
        std::vector<StoreFileNode> nodes;
        EXPECT_EQ(failure([&] { nodes = store.nodes(list.first()); }), row.expected);
        if (!row.expected) {
            EXPECT_EQ(idsOf(nodes), numberedIds(row.read));
            for (std::size_t i = 0; i < nodes.size(); ++i)
                EXPECT_EQ(nodes[i].data, QByteArray(StoreBytes().u32(std::uint32_t(i))));
        }
    }
}

TEST(OneStoreTests, brokenNodesAndFragments)
{
    struct Row {
        const char* name;
        WriterNode node;
        std::optional<Case> expected;
    };
    WriterNode tooSmall = numbered(0);
    // Changes the size stated in the node and leaves its body as it is, so the stated size and the
    // bytes disagree.
    tooSmall.size = 3;
    WriterNode beyond = numbered(0);
    beyond.size = 0x1FFF;
    WriterNode exact = numbered(0);
    // The base type set below says that the body begins with a reference, but the body has just 4
    // + 2 = 6 bytes, too few to hold it.
    WriterNode shortReference = WriterNode::plain(0x0A4, StoreBytes().u32(7).u16(1));
    shortReference.baseType = 1;
    WriterNode idZero = WriterNode::plain(0, StoreBytes().u32(1));
    const Row rows[] {
        {"a node that fits", exact, std::nullopt},
        {"a node size below 4", tooSmall, Case::malformed},
        {"a node size beyond its fragment", beyond, Case::malformed},
        {"a body too short for its reference", shortReference, Case::malformed},
        {"node id 0", idZero, Case::malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneStoreWriter writer;
        // Unlogged, so that no committed count takes part in the reading. The store gets a
        // separate empty root, so the broken list is first met by nodes() inside failure() and not
        // while opening.
        const auto list = writer.list({row.node}, ListShape {.logged = false});
        OneStore store(writer.finish(writer.list({})), StoredGUID::section);
        EXPECT_EQ(failure([&] { store.nodes(list.first()); }), row.expected);
    }
    OneStoreWriter writer;
    const auto list = writer.list({});
    OneStore store(writer.finish(list), StoredGUID::section);
    // The offset is right and only the length of 35 is too short for a fragment. The same list
    // reads without error through its full chunk on the next line.
    EXPECT_EQ(failure([&] { store.nodes(FileChunk {list.first().offset, 35}); }), Case::malformed);
    EXPECT_TRUE(store.nodes(list.first()).empty());
}

TEST(OneStoreTests, referencesInEveryFormat)
{
    struct Row {
        const char* name;
        const char* stored;  // the reference's bytes as hex
        // The forms of the offset and of the count. As the rows show, stp 0 to 3 store the offset
        // in 8, 4, 2 and 4 bytes, and cb 0 to 3 store the count in 4, 8, 1 and 2 bytes; forms 2
        // and 3 hold the value divided by 8.
        unsigned stp;
        unsigned cb;
        std::optional<FileChunk> expected;
    };
    // Each literal is the offset followed by the count, both little-endian. In the scaled row
    // 02000000 and 0300 become 2 * 8 = 16 and 3 * 8 = 24. A reference is nil when the stored
    // offset is all ones in its own width and the count is 0, so this has to be tested before
    // scaling: ffff with a count of 1 is the chunk at 0x7FFF8 with 8 bytes. The last row needs the
    // multiplication to be done in 64 bits.
    const Row rows[] {
        {"8-byte offset, 4-byte count", "1000000000000000" "20000000", 0, 0, FileChunk {0x10, 0x20}},
        {"the nil reference at full width", "ffffffffffffffff" "00000000", 0, 0, std::nullopt},
        {"all ones with a count is a chunk", "ffffffffffffffff" "01000000", 0, 0, FileChunk {~0ull, 1}},
        {"offset 0, count 0 is a real empty chunk", "0000000000000000" "00000000", 0, 0, FileChunk {0, 0}},
        {"4-byte offset, 8-byte count", "10000000" "2000000000000000", 1, 1, FileChunk {0x10, 0x20}},
        {"the nil reference at 4 bytes", "ffffffff" "0000000000000000", 1, 1, std::nullopt},
        {"scaled 2-byte offset, scaled 1-byte count, nil", "ffff" "00", 2, 2, std::nullopt},
        {"scaled 2-byte offset with a count of 1", "ffff" "01", 2, 2, FileChunk {0x7FFF8, 8}},
        {"scaled 4-byte offset, scaled 2-byte count", "02000000" "0300", 3, 3, FileChunk {16, 24}},
        {"scaled 4-byte offset at all ones, nil", "ffffffff" "0000", 3, 3, std::nullopt},
        {"a full-width offset at all ones with a scaled count of 0 is nil", "ffffffffffffffff" "00", 0, 2, std::nullopt},
        {"largest scaled offset does not wrap", "ffffffff" "ffff", 3, 3, FileChunk {0xFFFFFFFFull * 8, 0xFFFF * 8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ByteCursor cursor(QByteArray::fromHex(row.stored));
        EXPECT_EQ(readReference(cursor, row.stp, row.cb), row.expected);
        // The cursor must stop right behind the reference, because the rest of a node's data
        // begins there.
        EXPECT_EQ(cursor.remaining(), 0);
    }
}

// The writer's forms read back through nodes(): what a list node refers to is what was written.
TEST(OneStoreTests, writtenReferencesReadBack)
{
    OneStoreWriter writer;
    // 64 is a multiple of 8, so the count can also be written in the scaled forms, where it is
    // stored as 8 and fits into a single byte.
    const FileChunk target = writer.append(QByteArray(64, 'x'));
    std::vector<WriterNode> nodes;
    // Covers all 16 pairs of an offset form and a count form with the same target, so each pair
    // must read back to the same chunk.
    for (unsigned stp = 0; stp < 4; ++stp) {
        for (unsigned cb = 0; cb < 4; ++cb) {
            WriterNode node = WriterNode::toData(0x0A4, target, "tail");
            node.reference->stpFormat = stp;
            node.reference->cbFormat = cb;
            nodes.push_back(node);
        }
    }
    WriterNode nil = WriterNode::toList(0x008, FileChunk {});
    // Has to be marked explicitly, as offset 0 with count 0 is a real empty chunk and not nil.
    nil.reference->nil = true;
    nodes.push_back(nil);
    nodes.push_back(WriterNode::plain(0x004, "no reference"));
    const auto list = writer.list(nodes);
    OneStore store(writer.finish(list), StoredGUID::section);
    const auto read = store.nodes(store.root());
    ASSERT_EQ(read.size(), nodes.size());
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].reference, target);
        EXPECT_EQ(read[i].data, "tail");
        EXPECT_EQ(store.read(*read[i].reference), QByteArray(64, 'x'));
    }
    // A nil reference and a node without one both read as no reference. The id still shows that
    // this is the list node.
    EXPECT_EQ(read[16].reference, std::nullopt);
    EXPECT_EQ(read[16].id, 0x008);
    EXPECT_EQ(read[17].reference, std::nullopt);
    EXPECT_EQ(read[17].data, "no reference");
}

TEST(OneStoreTests, chunkReadsStayInsideTheFileAndTheBudgets)
{
    OneStoreWriter writer;
    // Large enough for a chunk of 16 MiB + 1 bytes from offset 2,048 to lie inside the file, so
    // that row fails on its size and not on the end of the file.
    writer.append(QByteArray(17 * 1024 * 1024, 'b'));
    const QByteArray file = writer.finish(writer.list({}));
    const std::uint64_t size = std::uint64_t(file.size());
    struct Row {
        const char* name;
        FileChunk chunk;
        std::optional<Case> expected;
    };
    // The two wrapping rows catch a check that adds first and compares afterwards. In 64 bits,
    // size - 1 plus ~0 comes to size - 2, and ~0 plus 2 comes to 1, and both sums would seem to
    // lie inside the file.
    const Row rows[] {
        {"ending exactly at the end", {size - 100, 100}, std::nullopt},
        {"one byte further", {size - 99, 100}, Case::malformed},
        {"starting at the end, empty", {size, 0}, std::nullopt},
        {"starting past the end", {size + 1, 0}, Case::malformed},
        {"a count that would wrap the offset", {size - 1, ~0ull}, Case::malformed},
        {"an offset that would wrap with its count", {~0ull, 2}, Case::malformed},
        {"16 MiB", {2048, 16 * 1024 * 1024}, std::nullopt},
        {"16 MiB + 1 inside the file", {2048, 16 * 1024 * 1024 + 1}, Case::tooLarge},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row, so that bytes spent by one read cannot decide the outcome of
        // the next.
        OneStore store(file, StoredGUID::section);
        QByteArray read;
        EXPECT_EQ(failure([&] { read = store.read(row.chunk); }), row.expected);
        if (!row.expected) {
            EXPECT_EQ(std::uint64_t(read.size()), row.chunk.count);
        }
    }
}

TEST(OneStoreTests, theByteBudgetRunsOutAndIsResetWhole)
{
    OneStoreWriter writer;
    const FileChunk data = writer.append(QByteArray(600, 'd'));
    OneStore store(writer.finish(writer.list({})), StoredGUID::section, OneStore::Limits {.bytes = 1000});
    // Clears what opening has spent, which leaves the whole 1,000 bytes to the reads below.
    store.resetSpent();
    EXPECT_EQ(store.read(data).size(), 600);
    EXPECT_EQ(store.spent.bytes, 600u);
    // 600 + 600 would be 1,200. The read is refused as a whole and not charged, so the 400 bytes
    // left can still be spent to the last one further down.
    EXPECT_EQ(failure([&] { store.read(data); }), Case::tooLarge);
    EXPECT_EQ(store.spent.bytes, 600u);
    EXPECT_EQ(store.read(FileChunk {data.offset, 400}).size(), 400);
    store.resetSpent();
    EXPECT_EQ(store.spent.bytes, 0u);
    EXPECT_EQ(store.spent.nodes, 0);
    EXPECT_EQ(store.read(data), QByteArray(600, 'd'));
}

TEST(OneStoreTests, chargesBeyondTheirLimitsAreTooLarge)
{
    OneStoreWriter writer;
    OneStore store(writer.finish(writer.list({})), StoredGUID::section,
                   OneStore::Limits {.nodes = 10, .copiedEntries = 5});
    // Opening charges the node budget too, and without the reset the charge of exactly 10 would
    // not fit.
    store.resetSpent();
    store.chargeNodes(10);
    EXPECT_EQ(failure([&] { store.chargeNodes(); }), Case::tooLarge);
    store.chargeCopiedEntries(5);
    EXPECT_EQ(failure([&] { store.chargeCopiedEntries(1); }), Case::tooLarge);
    // A negative charge is refused, as it would otherwise hand budget back: 5 - 1 would leave room
    // for another entry.
    EXPECT_EQ(failure([&] { store.chargeCopiedEntries(-1); }), Case::tooLarge);
    // Neither refused charge was added, so both counters stand exactly at their limits.
    EXPECT_EQ(store.spent.nodes, 10);
    EXPECT_EQ(store.spent.copiedEntries, 5);
}

class OneStoreFileTests : public ::testing::Test {
protected:
    FileDescriptor openRead(const std::string& path)
    {
        // A failed open gives -1, which the tests catch by asserting the descriptor before they
        // use it.
        return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }

    test::TempTree tree;
};

TEST_F(OneStoreFileTests, aDescriptorReadsLikeTheBuffer)
{
    OneStoreWriter writer;
    // Two fragments, reached only through the reference in the root list, so the descriptor has to
    // serve the header, the log and lists at several offsets.
    const auto inner = writer.list(numberedNodes(3), ListShape {.fragments = {1, 2}});
    const auto root = writer.list({WriterNode::toList(0x008, inner.first())});
    const QByteArray bytes = writer.finish(root);
    const auto path = tree.file("Section.one", std::string_view(bytes.constData(), std::size_t(bytes.size())));
    const FileDescriptor file = openRead(path);
    ASSERT_TRUE(file);
    // Passes the bare descriptor; file remains its owner and has to outlive the store's reads.
    OneStore store(file.get());
    EXPECT_EQ(store.size(), std::uint64_t(bytes.size()));
    const auto rootNodes = store.nodes(store.root());
    ASSERT_EQ(rootNodes.size(), 1u);
    EXPECT_EQ(idsOf(store.nodes(*rootNodes[0].reference)), numberedIds(3));
    // The store leaves the descriptor open for its owner.
    EXPECT_GE(::fcntl(file.get(), F_GETFD), 0);
}

TEST_F(OneStoreFileTests, notARegularFileOrAFileCutShortIsMalformed)
{
    const FileDescriptor folder(::open(tree.folder("Notebook").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    EXPECT_EQ(failure([&] { OneStore store(folder.get()); }), Case::malformed);
    // Opening a fifo for reading blocks until a writer appears unless O_NONBLOCK is given, and
    // here no writer comes.
    const FileDescriptor fifo(::open(tree.fifo("Pipe.one").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(fifo);
    EXPECT_EQ(failure([&] { OneStore store(fifo.get()); }), Case::malformed);

    OneStoreWriter writer;
    const auto list = writer.list(numberedNodes(3));
    const QByteArray bytes = writer.finish(writer.list({}));
    const auto path = tree.file("Cut.one", std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // Opened for writing as well, because ftruncate() needs it.
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(file);
    OneStore store(file.get());
    // Cuts the file 8 bytes into the list's first fragment while the store is open. The size seen
    // on opening still covers the list, so the fault shows only when the read comes up short, and
    // it has to surface as malformed.
    ASSERT_EQ(::ftruncate(file.get(), off_t(list.first().offset + 8)), 0);
    EXPECT_EQ(failure([&] { store.nodes(list.first()); }), Case::malformed);
}

// Node bodies and chunks share the buffer they were read into; each must stay valid once the
// store and its lists are gone, and a raw view of the caller's bytes must be copied, not kept.
TEST_F(OneStoreFileTests, nodesAndChunksKeepTheirBytesAfterTheStoreIsGone)
{
    enum class Source { ownedBuffer, rawBuffer, descriptor };
    struct Row {
        const char* name;
        OneStoreWriter::Kind kind;
        Source source;
    };
    const Row rows[] {
        {"a section from an owned buffer", OneStoreWriter::Kind::section, Source::ownedBuffer},
        {"a section from a raw view of the caller's bytes", OneStoreWriter::Kind::section, Source::rawBuffer},
        {"a section through its descriptor", OneStoreWriter::Kind::section, Source::descriptor},
        {"a table of contents through its descriptor, read whole", OneStoreWriter::Kind::contents, Source::descriptor},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneStoreWriter writer(row.kind);
        const FileChunk data = writer.append(QByteArray(300, 'd'));
        const auto list = writer.list(numberedNodes(5), ListShape {.fragments = {2, 3}});
        const QByteArray bytes = writer.finish(list);
        const StoredGUID type =
            row.kind == OneStoreWriter::Kind::contents ? StoredGUID::contents : StoredGUID::section;
        // A separate buffer that can be overwritten later. fromRawData() does not copy, so the
        // array handed to the store in the rawBuffer row points straight into it.
        std::vector<char> callers(bytes.begin(), bytes.end());
        const auto path = tree.file("Store", std::string_view(bytes.constData(), std::size_t(bytes.size())));
        std::vector<StoreFileNode> nodes;
        QByteArray chunk;
        {
            // Declared inside the block together with the store, so both are gone, and the
            // descriptor closed, before the bytes are checked.
            FileDescriptor file = openRead(path);
            ASSERT_TRUE(file);
            OneStore store = row.source == Source::descriptor ? OneStore(file.get(), type)
                             : row.source == Source::rawBuffer
                                 ? OneStore(QByteArray::fromRawData(callers.data(), qsizetype(callers.size())), type)
                                 : OneStore(QByteArray(bytes), type);
            nodes = store.nodes(store.root());
            chunk = store.read(data);
        }
        // Makes a kept view visible: data still pointing into the caller's buffer would now read
        // as 0xEE instead of the written bytes.
        std::fill(callers.begin(), callers.end(), '\xEE');
        EXPECT_EQ(chunk, QByteArray(300, 'd'));
        ASSERT_EQ(idsOf(nodes), numberedIds(5));
        for (std::size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(nodes[i].data, QByteArray(StoreBytes().u32(std::uint32_t(i))));
    }
}

// A table of contents within the whole-read size is served from one buffer, a larger one by
// pread; on both sides of that size a chunk at the very end reads and one byte further does not.
TEST_F(OneStoreFileTests, aTableOfContentsReadsToItsLastByteOnBothSidesOfTheWholeReadSize)
{
    const auto written = [](qsizetype padding) {
        OneStoreWriter writer(OneStoreWriter::Kind::contents);
        writer.append(QByteArray(padding, 'p'));
        return writer.finish(writer.list(numberedNodes(2)));
    };
    // The writer aligns its chunks: the largest file it makes within the whole-read size and the
    // smallest beyond it.
    const qsizetype whole = qsizetype(OneStore::kWholeReadSize);
    // The difference written(1000).size() - 1000 is what the file takes besides its padding, so
    // subtracting it from the whole-read size gives a padding that lands close to that size. The
    // extra 16 starts the search a little above, and the loop walks down to the first file that
    // fits.
    qsizetype padding = whole - (written(1000).size() - 1000) + 16;
    while (written(padding).size() > whole)
        --padding;
    const QByteArray within = written(padding);
    // Goes back up from the padding that just fitted, so it stops at the first file that is too
    // large.
    while (written(padding).size() <= whole)
        ++padding;
    // Confirms that the search ended next to the boundary; a file far below it would leave the
    // edge untested.
    ASSERT_GT(within.size(), whole - 8);
    for (const QByteArray& bytes : {within, written(padding)}) {
        const qsizetype size = bytes.size();
        SCOPED_TRACE(size);
        const auto path = tree.file("Open Notebook.onetoc2", std::string_view(bytes.constData(), std::size_t(size)));
        const FileDescriptor file = openRead(path);
        ASSERT_TRUE(file);
        OneStore store(file.get(), StoredGUID::contents);
        // Drops the cost of opening, so that the count below is that of a single read.
        store.resetSpent();
        const std::uint64_t end = std::uint64_t(size);
        EXPECT_EQ(store.read(FileChunk {end - 100, 100}), bytes.right(100));
        // The charge is the 100 bytes asked for on both sides of the boundary, even where the
        // whole file sits in one buffer.
        EXPECT_EQ(store.spent.bytes, 100u);
        EXPECT_EQ(failure([&] { store.read(FileChunk {end - 99, 100}); }), Case::malformed);
        // An empty chunk takes no bytes, yet its offset still has to lie within the file.
        EXPECT_EQ(failure([&] { store.read(FileChunk {end + 1, 0}); }), Case::malformed);
        EXPECT_EQ(idsOf(store.nodes(store.root())), numberedIds(2));
    }
}

} // namespace
} // namespace vf
