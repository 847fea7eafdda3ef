/*
 * Builds small stores in memory, damages copies of them at random and walks the result. The
 * builders append property sets first, because nodes refer to them by the chunk that append()
 * gives, then wrap the nodes into revisions and spaces and finish the store last. mutated() draws
 * its choices from the caller's generator, so the same seed bytes and generator state give the
 * same damage. walkStore() turns a OneStoreError into a returned value, including one thrown while
 * the store is opened.
 */
#include "TestSupport/OneStoreWriter+Seeds.h"

#include "TestSupport/OneStoreWriter+Objects.h"

namespace vf::test {

namespace {

namespace M = ManifestNodes;
using P = PropertySetBytes;

// A page-like set: a title, a level, child references, a nested set and an array of sets.
QByteArray pageSet(std::uint32_t children)
{
    P set;
    set.text(0x1CF3, QStringLiteral("Page ¥ title"));
    set.integer(0x1DFF, 1);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < children; ++i)
        ids.push_back(compactID(1 + i % 3, std::uint8_t(i)));
    set.objectArray(0x1C1F, ids);
    set.spaces = {compactID(0, 0)};
    set.add(P::propertyID(0x1D63, P::spaceID));
    set.add(P::propertyID(0x1C04, P::boolean, true));
    set.add(P::propertyID(0x3000, P::nestedSet), nestedSets(2));
    P element;
    element.integer(0x10, 4);
    set.add(P::propertyID(0x3001, P::arrayOfSets),
            StoreBytes().u32(2).u32(P::propertyID(0, P::nestedSet)).raw(element.body()).raw(element.body()));
    return set.bytes();
}

std::vector<WriterNode> table(bool contents = false)
{
    // Compact ids are resolved through these entries: index 1 stands for madeGUID(201), so the
    // object section() declares as compactID(1, 2) is the one its root names as madeGUID(201) with
    // n 2.
    std::vector<WriterNode> nodes{M::tableStart(contents)};
    for (std::uint32_t i = 0; i < 4; ++i)
        nodes.push_back(M::tableEntry(i, madeGUID(200 + i)));
    return nodes;
}

std::vector<WriterNode> plus(std::vector<WriterNode> nodes, const std::vector<WriterNode>& more)
{
    nodes.insert(nodes.end(), more.begin(), more.end());
    return nodes;
}

QByteArray section(bool groups, int chain, bool encrypted, const ListShape& shape)
{
    OneStoreWriter writer;
    const FileChunk set = writer.append(pageSet(6));
    const FileChunk small = writer.append(P().integer(0x10, 1).bytes());
    const FileChunk file = writer.append(StoreBytes().guid(StoredGUID::fileDataHeader).u64(5).zeros(12).raw("hello").zeros(3));
    const FileChunk files = writer.list({WriterNode::toData(0x094, file, StoreBytes().guid(madeGUID(300)))}).first();
    std::vector<std::pair<ExtendedGUID, FileChunk>> spaces;
    for (std::uint64_t space = 1; space <= 2; ++space) {
        std::vector<WriterNode> revisions;
        for (int i = 1; i <= chain; ++i) {
            std::vector<WriterNode> body = plus(table(), {M::declaration(set, compactID(1, std::uint8_t(i)), 0x6000B),
                                                          M::declaration(small, compactID(2, 1), 0x6000C),
                                                          M::fileData(compactID(3, 1), 0x80039, u"<ifndf>{00000000-0000-0000-0000-000000000000}"),
                                                          M::root(ExtendedGUID{madeGUID(201), std::uint32_t(i)}, 1)});
            if (groups)
                body.push_back(M::group(writer.list(plus(table(), {M::declaration(small, compactID(3, 2), 0x6000D)}), shape).first()));
            const ExtendedGUID rid = madeID(space * 100 + std::uint64_t(i));
            // The first revision has an empty base and each later one names its predecessor: in
            // space 2 a chain of 3 runs 201, 202, 203.
            const ExtendedGUID base = i == 1 ? ExtendedGUID{} : madeID(space * 100 + std::uint64_t(i) - 1);
            // Only the last revision of the chain passes 1 as the third argument. With encryption
            // on, the first revision of space 2 is marked, which is the base of the second, while
            // the chain in space 1 stays unmarked.
            revisions = plus(revisions, manifest(M::start(rid, base, i == chain, encrypted && space == 2 && i == 1), body));
        }
        if (encrypted)
            revisions = plus(revisions, manifest(M::start(madeID(space * 100 + 99), {}, 0, 1), table()));
        spaces.emplace_back(madeID(space), writeSpace(writer, madeID(space), revisions));
    }
    return finishStore(writer, madeID(1), spaces, files);
}

QByteArray contents()
{
    OneStoreWriter writer(OneStoreWriter::Kind::contents);
    P entry;
    entry.text(0x1D6B, QStringLiteral("Section A.one"));
    entry.integer(0x1CBE, 0xFF0000);
    entry.integer(0x1CB9, 2);
    const FileChunk set = writer.append(entry.bytes());
    P top;
    top.objectArray(0x1CF6, {compactID(1, 1), compactID(2, 1)});
    const FileChunk root = writer.append(top.bytes());
    // Revision 12 names no GUIDs: its table is made from that of its base, 11, by copy and map
    // nodes, so it can be read only together with 11. Both entries share one property set chunk.
    const std::vector<WriterNode> revisions =
        plus(manifest(M::start4(madeID(11), {}, 0), table(true)),
             manifest(M::start4(madeID(12), madeID(11)),
                      {M::tableStart(true), M::tableCopy(0, 3, 0), M::tableMap(3, 5),
                       M::contentsDeclaration(root, compactID(0, 1), 1), M::contentsDeclaration(set, compactID(1, 1), 1),
                       M::contentsDeclaration(set, compactID(2, 1), 1), M::objectRevision(set, compactID(1, 1)),
                       M::contentsRoot(compactID(0, 1), 1)}));
    return finishStore(writer, madeID(1), {{madeID(1), writeSpace(writer, madeID(1), revisions)}});
}

} // namespace

std::vector<SeedStore> seedStores()
{
    ListShape fragments;
    // The sizes must add up to the nodes of the group's list, or list() throws: table() gives a
    // start and four entries, and one declaration follows, so 2 + 1 + 3 = 6. A node added to the
    // group needs a change here too.
    fragments.fragments = {2, 1, 3};
    return {
        {"section", section(false, 1, false, {}), StoredGUID::section},
        {"table of contents", contents(), StoredGUID::contents},
        {"object groups", section(true, 1, false, {}), StoredGUID::section},
        {"dependency chain", section(false, 4, false, {}), StoredGUID::section},
        {"encrypted", section(false, 2, true, {}), StoredGUID::section},
        {"fragments", section(true, 2, false, fragments), StoredGUID::section},
    };
}

QByteArray mutated(const QByteArray& seed, std::mt19937_64& random)
{
    QByteArray bytes = seed;
    // Gives an offset from which width bytes still fit: 1,024 bytes and a width of 4 give 0 to
    // 1,020. The array must hold at least width bytes.
    const auto at = [&](qsizetype width) {
        return qsizetype(random() % std::uint64_t(bytes.size() - width + 1));
    };
    const int edits = 1 + int(random() % 4);
    for (int edit = 0; edit < edits; ++edit) {
        switch (random() % 5) {
        case 0:
            bytes[at(1)] ^= char(1 << (random() % 8));
            break;
        case 1:
            bytes[at(1)] = random() % 2 ? '\0' : '\xFF';
            break;
        case 2: {
            // A count or an offset: 4-byte aligned, as the structures lay them out.
            const qsizetype offset = at(4) & ~qsizetype(3);
            static const std::uint32_t values[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x1000000, 0x400, 16, 0xFFFFFF};
            const std::uint32_t value = values[random() % std::size(values)];
            for (int i = 0; i < 4; ++i)
                bytes[offset + i] = char(value >> (8 * i));
            break;
        }
        case 3: {
            // The header's log and root references.
            static const qsizetype fields[] = {96, 160, 168, 172, 180};
            // finish() patches these offsets: the transaction count at 96, the log's offset and
            // count at 160 and 168, the root's at 172 and 180. One of the field's first four bytes
            // changes, so the highest byte touched is 183 and a seed needs at least 184 bytes; the
            // writer's header alone has 1,024.
            const qsizetype offset = fields[random() % std::size(fields)];
            bytes[offset + qsizetype(random() % 4)] = char(random());
            break;
        }
        default:
            // Cutting ends the edits, because later ones could find too few bytes for at() or for
            // the fixed header fields. The new length runs from 0 to the full size, so a draw may
            // also cut nothing.
            bytes.truncate(qsizetype(random() % std::uint64_t(bytes.size() + 1)));
            return bytes;
        }
    }
    return bytes;
}

std::optional<OneStoreError::Case> walkStore(const QByteArray& file, const StoredGUID& type)
{
    try {
        OneStore store(file, type);
        store.resetSpent();
        const StoreLayout layout = store.layout();
        for (const auto& [id, space] : layout.spaces) {
            store.resetSpent();
            const std::optional<Revision> revision = store.liveRevision(space);
            if (!revision)
                continue;
            for (const auto& [oid, object] : revision->objects) {
                const PropertySet set = store.properties(object);
                // Both accessors run on every key whatever its value holds, so an integer is also
                // asked for as text. The results are dropped; only an exception matters.
                for (const auto& [key, value] : set.values) {
                    (void)set.objects(key);
                    (void)set.text(key);
                }
            }
        }
        for (const auto& [guid, chunk] : layout.fileData) {
            store.resetSpent();
            (void)store.read(chunk);
        }
        return std::nullopt;
    } catch (const OneStoreError& error) {
        return error.value;
    }
}

} // namespace vf::test
