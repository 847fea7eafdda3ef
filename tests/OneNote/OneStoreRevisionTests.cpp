/*
 * Writes small stores in memory with OneStoreWriter, opens them with OneStore and checks which
 * revision liveRevision() resolves or which error it throws. A test hands oneSpace() a callback
 * that builds the manifest nodes; the callback must append the property sets it refers to through
 * the same writer, because their chunks are positions in that one file. Inputs that differ only in
 * their manifests are rows of revisionCases, run by one parameterised test, while tests that look
 * into objects, roots, tables or budgets stand alone. The rest exercise ObjectMap, GlobalIDTable
 * and layout() directly.
 */
#include "OneNote/OneStore.h"

#include "OneStoreChecks.h"
#include "TestSupport/OneStoreWriter+Objects.h"

#include <gtest/gtest.h>

#include <functional>

namespace vf {
namespace {

using namespace vf::test;
namespace M = vf::test::ManifestNodes;
using Case = OneStoreError::Case;

// Used where the type of an object does not matter to the test; where two declarations must be
// told apart, the other one gets a different value.
constexpr std::uint32_t pageJCID = 0x6000B;

// A store of one object space whose revision manifest list the case writes.
struct OneSpace {
    OneStore store;
    // The chunk liveRevision() needs to find the space. It is a position in the file behind the
    // store above, so the two have to stay together.
    FileChunk space;
};

// Runs the callback once, before finishStore() turns the writer into bytes, so whatever it appends
// lands in the same file as the space. The space is written and registered under the same id,
// madeID(900); with two different ids the store would list a space other than the one written.
OneSpace oneSpace(const std::function<std::vector<WriterNode>(OneStoreWriter&)>& revisions,
                  OneStoreWriter::Kind kind = OneStoreWriter::Kind::section)
{
    OneStoreWriter writer(kind);
    const FileChunk space = writeSpace(writer, madeID(900), revisions(writer));
    QByteArray file = finishStore(writer, madeID(900), {{madeID(900), space}});
    // The type has to follow the kind that was written, since opening a store as the other type
    // fails with notOneNote before a revision is looked at.
    const StoredGUID type = kind == OneStoreWriter::Kind::section ? StoredGUID::section : StoredGUID::contents;
    return OneSpace{OneStore(std::move(file), type), space};
}

// One manifest declaring one page object whose table holds index 1.
std::vector<WriterNode> declaring(OneStoreWriter& writer, const WriterNode& start, std::uint64_t object,
                                  std::vector<WriterNode> more = {})
{
    const FileChunk set = writer.append(PropertySetBytes().integer(0x1DFF, 1).bytes());
    // The object's compact id pairs table index 1 with the number 1, so declaring(writer, start,
    // 7) declares the object ExtendedGUID{madeGUID(7), 1}. The property set is appended first
    // because the declaration needs its chunk.
    std::vector<WriterNode> body{M::tableStart(), M::tableEntry(1, madeGUID(object)),
                                 M::declaration(set, compactID(1, 1), pageJCID)};
    // The extra nodes come after the declaration. They can therefore use index 1 of the table, and
    // a table entry among them extends a table that a declaration has already used.
    body.insert(body.end(), more.begin(), more.end());
    return manifest(start, body);
}

// Manifests 1 to count, each building on the one before; the last is the live one.
std::vector<WriterNode> chain(OneStoreWriter& writer, int count)
{
    std::vector<WriterNode> nodes;
    for (int i = 1; i <= count; ++i) {
        // For a count of 3 this writes manifest 1 without a base, 2 on 1 and 3 on 2. The
        // comparison i == count arrives as 1 for the last manifest and 0 for the others, in the
        // argument that other cases write as 0 to keep a manifest from being the live one.
        // Manifest i declares object i, so the live object shows which manifest won.
        const auto one = declaring(writer, M::start(madeID(i), i == 1 ? ExtendedGUID{} : madeID(i - 1), i == count), i);
        nodes.insert(nodes.end(), one.begin(), one.end());
    }
    return nodes;
}

// Keeps the order of the parts, which matters where a role declaration has to follow the manifests
// it refers to.
std::vector<WriterNode> joined(std::vector<std::vector<WriterNode>> parts)
{
    std::vector<WriterNode> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One input and its outcome. With error set, live is not looked at; with neither set, the call has
// to succeed and give no revision.
struct RevisionCase {
    const char* name;
    std::function<std::vector<WriterNode>(OneStoreWriter&)> revisions;
    // The object the live revision holds; none when the space has no live revision.
    std::optional<std::uint64_t> live;
    std::optional<Case> error;
    OneStoreWriter::Kind kind = OneStoreWriter::Kind::section;
};

// The callbacks run inside the test, each with a writer of its own, so rows can reuse the same
// ids. The first two rows sit on both sides of the limit on a chain: 1,024 manifests resolve and
// one more is tooLarge.
const RevisionCase revisionCases[] = {
    {"a chain of 1,024 manifests", [](auto& w) { return chain(w, 1024); }, 1024, {}},
    {"a chain of 1,025 manifests", [](auto& w) { return chain(w, 1025); }, {}, Case::tooLarge},
    {"a manifest depending on itself",
     [](auto& w) { return declaring(w, M::start(madeID(1), madeID(1)), 1); }, {}, Case::malformed},
    {"a dependency without its manifest",
     [](auto& w) { return declaring(w, M::start(madeID(1), madeID(7)), 1); }, {}, Case::malformed},
    {"an encrypted manifest in the chain",
     [](auto& w) {
         // The fourth argument marks manifest 1 as encrypted. Live manifest 2 builds on it, so
         // resolving cannot avoid it.
         return joined({declaring(w, M::start(madeID(1), {}, 0, 1), 1), declaring(w, M::start(madeID(2), madeID(1)), 2)});
     },
     {}, Case::encrypted},
    {"an encrypted manifest outside the chain",
     [](auto& w) {
         // The same two manifests, but 2 has no base. The encrypted one is not needed and must not
         // spoil the result.
         return joined({declaring(w, M::start(madeID(1), {}, 0, 1), 1), declaring(w, M::start(madeID(2), {}), 2)});
     },
     2, {}},
    {"an encryption key node in the live manifest",
     [](auto& w) { return declaring(w, M::start(madeID(1), {}), 1, {M::encryptionKey()}); }, {}, Case::encrypted},
    {"only a manifest in another context",
     [](auto& w) { return declaring(w, M::start(madeID(1), {}, 1, 0, madeID(5)), 1); }, {}, {}},
    {"a role declaration after the live manifest",
     [](auto& w) {
         // Manifest 2 is live by its own start node until the role node gives that role to
         // manifest 1, so object 1 is expected although manifest 2 comes later in the list.
         return joined({declaring(w, M::start(madeID(1), {}, 0), 1), declaring(w, M::start(madeID(2), {}), 2),
                        {M::role(madeID(1), 1)}});
     },
     1, {}},
    {"a role declaration in another context",
     [](auto& w) {
         // The role node names the context madeID(5), so the default context keeps manifest 2 as
         // its live one.
         return joined({declaring(w, M::start(madeID(1), {}, 0), 1), declaring(w, M::start(madeID(2), {}), 2),
                        {M::role(madeID(1), 1, madeID(5))}});
     },
     2, {}},
    {"a start node without its end",
     [](auto& w) {
         auto nodes = declaring(w, M::start(madeID(1), {}), 1);
         // The last node of a manifest is its end node, so this leaves the start open.
         nodes.pop_back();
         return nodes;
     },
     {}, Case::malformed},
    {"a start node followed by another start",
     [](auto& w) {
         auto nodes = declaring(w, M::start(madeID(1), {}), 1);
         // A second start takes the place of the end node, and the end pushed next closes that
         // second one. The first start is the one left without an end.
         nodes.back() = M::start(madeID(2), {});
         nodes.push_back(M::end());
         return nodes;
     },
     {}, Case::malformed},
    {"a compact id outside the table",
     [](auto& w) {
         const FileChunk set = w.append(PropertySetBytes().bytes());
         // The table is started but holds no entry, so index 3 has nothing to resolve to.
         return manifest(M::start(madeID(1), {}), {M::tableStart(), M::declaration(set, compactID(3, 1), pageJCID)});
     },
     {}, Case::malformed},
    {"a table index above 0xFFFFFE",
     [](auto& w) { return declaring(w, M::start(madeID(1), {}), 1, {M::tableEntry(0xFFFFFF, madeGUID(3))}); }, {},
     Case::malformed},
    {"a declaration without its reference",
     [](auto& w) {
         // Index 1 is in the table, so the compact id itself resolves and the absent reference is
         // what has to fail.
         return declaring(w, M::start(madeID(1), {}), 1,
                          {WriterNode::plain(0x0A4, StoreBytes().u32(compactID(1, 2)).u32(pageJCID))});
     },
     {}, Case::malformed},
    {"a group inside a group",
     [](auto& w) {
         // Lists are written from the inside out, because a group node needs the chunk of the list
         // it leads to. The manifest's group leads to outer, whose own group leads to inner, which
         // makes two levels.
         const FileChunk inner = w.list({M::tableStart()}).first();
         const FileChunk outer = w.list({M::group(inner)}).first();
         return declaring(w, M::start(madeID(1), {}), 1, {M::group(outer)});
     },
     {}, Case::malformed},
    {"a copy of 5 entries from a table of 4",
     [](auto&) {
         std::vector<WriterNode> base{M::tableStart(true)};
         for (std::uint32_t i = 0; i < 4; ++i)
             base.push_back(M::tableEntry(i, madeGUID(10 + i)));
         // The arguments of tableCopy are first index, count and target index. The base holds
         // indices 0 to 3, and copying 5 from index 0 would also need index 4.
         return joined({manifest(M::start4(madeID(1), {}, 0), base),
                        manifest(M::start4(madeID(2), madeID(1)), {M::tableStart(true), M::tableCopy(0, 5, 0)})});
     },
     {}, Case::malformed, OneStoreWriter::Kind::contents},
};

class RevisionCases : public testing::TestWithParam<RevisionCase> {};

TEST_P(RevisionCases, resolveTheLiveRevisionOrFail)
{
    const RevisionCase& c = GetParam();
    OneSpace made = oneSpace(c.revisions, c.kind);
    std::optional<Revision> revision;
    EXPECT_EQ(failureOf([&] { revision = made.store.liveRevision(made.space); }), c.error) << c.name;
    if (c.error)
        return;
    // Fatal, because the next step dereferences the revision. It also covers the row with neither
    // a live object nor an error, where a revision would be wrong.
    ASSERT_EQ(revision.has_value(), c.live.has_value()) << c.name;
    if (c.live) {
        EXPECT_TRUE(revision->objects.contains(ExtendedGUID{madeGUID(*c.live), 1})) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(OneStore, RevisionCases, testing::ValuesIn(revisionCases));

// GUID 41 sits at index 1 in the base and at index 5 in the live manifest. Overriding therefore
// has to go by the resolved identity; matching by compact id would leave the base's declaration in
// place.
TEST(OneStoreRevision, liveDeclarationsOverrideTheBaseAndKeepItsOtherObjects)
{
    // Assigned by the callback while oneSpace() runs, so that the chunks can be compared after the
    // store is open.
    FileChunk baseSet, liveSet;
    OneSpace made = oneSpace([&](OneStoreWriter& w) {
        baseSet = w.append(PropertySetBytes().integer(0x10, 1).bytes());
        liveSet = w.append(PropertySetBytes().integer(0x10, 2).bytes());
        return joined({manifest(M::start(madeID(1), {}, 0),
                                {M::tableStart(), M::tableEntry(0, madeGUID(40)), M::tableEntry(1, madeGUID(41)),
                                 M::declaration(baseSet, compactID(0, 1), 0x60007),
                                 M::declaration(baseSet, compactID(1, 1), 0x60008), M::root(madeID(40), 1)}),
                       manifest(M::start(madeID(2), madeID(1)),
                                {M::tableStart(), M::tableEntry(5, madeGUID(41)),
                                 M::declaration(liveSet, compactID(5, 1), pageJCID)})});
    });
    const std::optional<Revision> revision = made.store.liveRevision(made.space);
    ASSERT_TRUE(revision);
    // Two and not three, as the second declaration of GUID 41 replaces the first.
    ASSERT_EQ(revision->objects.size(), 2u);
    const StoredObject& base = revision->objects.at(madeID(40));
    const StoredObject& live = revision->objects.at(madeID(41));
    EXPECT_EQ(base.jcid, 0x60007u);
    EXPECT_EQ(std::get<StoredObject::Properties>(base.content).chunk, baseSet);
    EXPECT_EQ(live.jcid, pageJCID);
    EXPECT_EQ(std::get<StoredObject::Properties>(live.content).chunk, liveSet);
    // The live manifest names no root, so this one has to come from the base.
    EXPECT_EQ(revision->roots.at(1), madeID(40));
}

// Index 1 stands for GUID 60 inside the group and for GUID 50 outside it. The declaration after
// the group uses index 1 again, so a group table that replaced the outer one would yield object 60
// twice and object 50 not at all.
TEST(OneStoreRevision, groupsDeclareWithTheirOwnTableAndTheOuterTableGoesOn)
{
    OneSpace made = oneSpace([&](OneStoreWriter& w) {
        const FileChunk set = w.append(PropertySetBytes().bytes());
        const FileChunk group =
            w.list({M::tableStart(), M::tableEntry(1, madeGUID(60)), M::declaration(set, compactID(1, 1), 0x6000D)})
                .first();
        return manifest(M::start(madeID(1), {}),
                        {M::tableStart(), M::tableEntry(1, madeGUID(50)), M::group(group),
                         M::declaration(set, compactID(1, 1), pageJCID),
                         M::fileData(compactID(1, 2), 0x80039, u"<ifndf>{A\xD800}")});
    });
    const std::optional<Revision> revision = made.store.liveRevision(made.space);
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->objects.at(madeID(60)).jcid, 0x6000Du);
    EXPECT_EQ(revision->objects.at(madeID(50)).jcid, pageJCID);
    // The string was written with the lone surrogate 0xD800, which is not valid UTF-16 and has to
    // come out as U+FFFD. Its compact id combines outer index 1 with the number 2, hence
    // madeID(50, 2).
    EXPECT_EQ(std::get<QString>(revision->objects.at(madeID(50, 2)).content), QString::fromUtf16(u"<ifndf>{A\uFFFD}"));
}

// The 1,000 keys are 500 GUIDs with two numbers each: i = 501 gives madeID(1, 1), which differs
// from madeID(1, 0) only in the number. A map that compared GUIDs alone would end with 500
// entries.
TEST(OneStoreRevision, objectMapsGrowReplaceInPlaceAndKeepTheFirstDeclarationOrder)
{
    ObjectMap objects;
    for (std::uint32_t i = 0; i < 1'000; ++i)
        objects.insert_or_assign(madeID(i % 500, i / 500), StoredObject{i, QString()});
    // Assigns 143 of the keys again, from 0 to 994. They must keep their places, and the size must
    // stay at 1,000.
    for (std::uint32_t i = 0; i < 1'000; i += 7)
        objects.insert_or_assign(madeID(i % 500, i / 500), StoredObject{i + 5'000, QString()});
    ASSERT_EQ(objects.size(), 1'000u);
    std::uint32_t position = 0;
    for (const auto& [id, object] : objects) {
        EXPECT_EQ(id, madeID(position % 500, position / 500));
        // Position 7 was assigned twice and holds 5,007, while position 8 still holds 8.
        EXPECT_EQ(object.jcid, position % 7 == 0 ? position + 5'000 : position);
        ++position;
    }
    // The first key shares its GUID with two stored keys but has a number that was not stored; the
    // GUID of the second was not stored at all.
    EXPECT_FALSE(objects.contains(madeID(0, 2)));
    EXPECT_THROW(objects.at(madeID(500, 0)), std::out_of_range);
}

TEST(OneStoreRevision, compactIDZeroIsNoneUnlessTheTableHoldsIndexZero)
{
    GlobalIDTable empty;
    EXPECT_TRUE(empty.identity(0).isNone());
    // Same index 0 as in the line before, but with the number 1. Only the value 0 as a whole
    // stands for none, so this one needs the missing entry and fails.
    EXPECT_EQ(failureOf([&] { empty.identity(compactID(0, 1)); }), Case::malformed);
    GlobalIDTable holding(std::make_shared<const GlobalIDTable::Entries>(GlobalIDTable::Entries{{0, madeGUID(3)}}));
    // Once the table has an entry at index 0, the value 0 is an ordinary id with index 0 and
    // number 0.
    EXPECT_EQ(holding.identity(0), (ExtendedGUID{madeGUID(3), 0}));
    EXPECT_EQ(holding.identity(compactID(0, 9)), (ExtendedGUID{madeGUID(3), 9}));
}

TEST(OneStoreRevision, tableOfContentsDeclarationsCopiesAndRoots)
{
    FileChunk first, second;
    OneSpace made = oneSpace(
        [&](OneStoreWriter& w) {
            first = w.append(PropertySetBytes().bytes());
            second = w.append(PropertySetBytes().integer(0x10, 3).bytes());
            // The base table maps 0, 1 and 2 to GUIDs 70, 71 and 72. The live table copies two
            // entries from index 1 to index 4, giving 4 to 71 and 5 to 72, and then maps the
            // base's index 0 to 9, giving 9 to 70. The declarations and the root below use these
            // new indices.
            return joined({manifest(M::start4(madeID(1), {}, 0),
                                    {M::tableStart(true), M::tableEntry(0, madeGUID(70)), M::tableEntry(1, madeGUID(71)),
                                     M::tableEntry(2, madeGUID(72))}),
                           manifest(M::start4(madeID(2), madeID(1)),
                                    {M::tableStart(true), M::tableCopy(1, 2, 4), M::tableMap(0, 9),
                                     M::contentsDeclaration(first, compactID(4, 1), 1),
                                     M::objectRevision(second, compactID(4, 1)),
                                     M::contentsDeclaration(first, compactID(9, 1), 3), M::contentsRoot(compactID(5, 1), 1)})});
        },
        OneStoreWriter::Kind::contents);
    const std::optional<Revision> revision = made.store.liveRevision(made.space);
    ASSERT_TRUE(revision);
    const StoredObject& copied = revision->objects.at(madeID(71));
    EXPECT_EQ(copied.jcid, 0x20001u);
    // The object was declared with the first set; the object revision after it swaps in the second
    // and leaves the jcid as it was.
    EXPECT_EQ(std::get<StoredObject::Properties>(copied.content).chunk, second);
    EXPECT_EQ(revision->objects.at(madeID(70)).jcid, 0x20003u);
    EXPECT_EQ(revision->roots.at(1), madeID(72));
    // Two entries from the copy and one from the map.
    EXPECT_EQ(made.store.spent.copiedEntries, 3);
}

TEST(OneStoreRevision, aContentsDeclarationWithAnOdcIsMalformedAndSectionsPassItOver)
{
    // The same nodes serve both kinds of store, so the different outcomes come from the kind
    // alone. The last argument of contentsDeclaration is the odc.
    const auto nodes = [](OneStoreWriter& w) {
        const FileChunk set = w.append(PropertySetBytes().bytes());
        return manifest(M::start(madeID(1), {}), {M::tableStart(), M::tableEntry(1, madeGUID(80)),
                                                  M::contentsDeclaration(set, compactID(1, 1), 1, 1)});
    };
    OneSpace contents = oneSpace(nodes, OneStoreWriter::Kind::contents);
    EXPECT_EQ(failureOf([&] { contents.store.liveRevision(contents.space); }), Case::malformed);
    OneSpace section = oneSpace(nodes);
    std::optional<Revision> revision;
    EXPECT_EQ(failureOf([&] { revision = section.store.liveRevision(section.space); }), std::nullopt);
    // Passing the node over still leaves a valid revision, one without objects, which is not the
    // same as having no revision.
    ASSERT_TRUE(revision);
    EXPECT_TRUE(revision->objects.empty());
}

// An empty notebook's space lists no revision manifests; a reference to them that is nil stays malformed.
TEST(OneStoreRevision, aSpaceWithoutRevisionsHasNoLiveRevision)
{
    for (const bool nilReference : {false, true}) {
        OneStoreWriter writer(OneStoreWriter::Kind::contents);
        // Written by hand so that the space holds nothing but its own id, plus, on the second
        // pass, a 0x010 node with an empty body and no chunk.
        std::vector<WriterNode> nodes{WriterNode::plain(0x00C, StoreBytes().extendedGUID(madeID(900)))};
        if (nilReference)
            nodes.push_back(WriterNode::plain(0x010, {}));
        const FileChunk space = writer.list(nodes).first();
        OneStore store(finishStore(writer, madeID(900), {{madeID(900), space}}), StoredGUID::contents);
        std::optional<Revision> revision;
        EXPECT_EQ(failureOf([&] { revision = store.liveRevision(space); }),
                  nilReference ? std::optional(Case::malformed) : std::nullopt);
        EXPECT_FALSE(revision);
    }
}

TEST(OneStoreLayout, theLastRootAndEverySpaceAndFile)
{
    OneStoreWriter writer;
    const FileChunk space = writeSpace(writer, madeID(1), {});
    const FileChunk file = writer.append(QByteArray(24, 'f'));
    const FileChunk files =
        writer.list({WriterNode::toData(0x094, file, StoreBytes().guid(madeGUID(9))), WriterNode::plain(0x0FE)}).first();
    // Space 2 is named as root first and space 1 last, in the opposite order to the spaces
    // themselves. Both spaces share one chunk, so the count of two below goes by identity and not
    // by position in the file.
    const WrittenList root = writer.list({WriterNode::plain(0x004, StoreBytes().extendedGUID(madeID(2))),
                                          WriterNode::toList(0x008, space, StoreBytes().extendedGUID(madeID(1))),
                                          WriterNode::toList(0x008, space, StoreBytes().extendedGUID(madeID(2))),
                                          WriterNode::plain(0x004, StoreBytes().extendedGUID(madeID(1))),
                                          WriterNode::toList(0x090, files)});
    OneStore store(writer.finish(root), StoredGUID::section);
    const StoreLayout layout = store.layout();
    EXPECT_EQ(layout.root, madeID(1));
    EXPECT_EQ(layout.spaces.size(), 2u);
    EXPECT_EQ(layout.fileData.at(madeGUID(9)), file);
}

TEST(OneStoreLayout, aLastRootWithoutItsSpaceIsMalformed)
{
    OneStoreWriter writer;
    const FileChunk space = writeSpace(writer, madeID(1), {});
    // The earlier root has its space, so falling back on it would succeed. The last root has none,
    // and that has to be an error.
    const WrittenList root = writer.list({WriterNode::plain(0x004, StoreBytes().extendedGUID(madeID(1))),
                                          WriterNode::toList(0x008, space, StoreBytes().extendedGUID(madeID(1))),
                                          WriterNode::plain(0x004, StoreBytes().extendedGUID(madeID(3)))});
    OneStore store(writer.finish(root), StoredGUID::section);
    EXPECT_EQ(failureOf([&] { store.layout(); }), Case::malformed);
}

// Every table entry after a declaration would copy the whole table the declaration keeps.
TEST(OneStoreRevision, alternatingTableEntriesAndDeclarationsEndWithinTheBudgets)
{
    OneSpace made = oneSpace([](OneStoreWriter& w) {
        const FileChunk set = w.append(PropertySetBytes().bytes());
        std::vector<WriterNode> body{M::tableStart()};
        // Copying a table of 1, then 2, then 3 entries and so on would add up to about 45 billion
        // copied entries for 300,000 pairs, which is why the budget has to end the call.
        for (std::uint32_t i = 0; i < 300'000; ++i) {
            body.push_back(M::tableEntry(i, madeGUID(i)));
            body.push_back(M::declaration(set, compactID(i, 1), pageJCID));
        }
        return manifest(M::start(madeID(1'000'000), {}), body);
    });
    // Created once the store is built, so that writing the input does not count towards the rise.
    const ResidentRise rise;
    EXPECT_EQ(failureOf([&] { made.store.liveRevision(made.space); }), Case::tooLarge);
    // A charge that would pass the limit is refused without being added, so the amount spent
    // cannot end above it.
    EXPECT_LE(made.store.spent.copiedEntries, made.store.limits().copiedEntries);
    EXPECT_LE(rise.mebibytes(), 512);
}

TEST(OneStoreRevision, aTableWrittenBeforeItsDeclarationsCopiesNothing)
{
    OneSpace made = oneSpace([](OneStoreWriter& w) {
        const FileChunk set = w.append(PropertySetBytes().bytes());
        std::vector<WriterNode> body{M::tableStart()};
        for (std::uint32_t i = 0; i < 2'000; ++i)
            body.push_back(M::tableEntry(i, madeGUID(i)));
        // The table no longer changes once the first declaration keeps it, so all 2,000
        // declarations can share it and nothing is charged for copies.
        for (std::uint32_t i = 0; i < 2'000; ++i)
            body.push_back(M::declaration(set, compactID(i, 1), pageJCID));
        return manifest(M::start(madeID(1'000'000), {}), body);
    });
    const std::optional<Revision> revision = made.store.liveRevision(made.space);
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->objects.size(), 2'000u);
    EXPECT_EQ(made.store.spent.copiedEntries, 0);
}

} // namespace
} // namespace vf
