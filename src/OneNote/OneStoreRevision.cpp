#include "OneNote/OneStoreRevision.h"

#include "OneNote/OneStore.h"
#include "OneNote/PackageStore.h"
#include "OneNote/StoreText.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace vf {

namespace {

[[noreturn]] void fail(OneStoreError::Case code)
{
    throw OneStoreError(code);
}

constexpr std::uint32_t largestIndex = 0xFFFFFE;

// A cursor over a node's body that does not share its buffer: the node outlives the cursor.
ByteCursor bodyOf(const StoreFileNode& node)
{
    return ByteCursor(QByteArray::fromRawData(node.data.constData(), node.data.size()));
}

const FileChunk& referenceOf(const StoreFileNode& node)
{
    if (!node.reference)
        fail(OneStoreError::Case::malformed);
    return *node.reference;
}

// The table being filled by one manifest or group. Declarations share its entries; an entry
// added after a declaration copies them first, and that copy is charged to the copied entries.
class TableBuilder {
public:
    explicit TableBuilder(OneStore& store) : m_store(store), m_entries(std::make_shared<GlobalIDTable::Entries>()) {}

    GlobalIDTable capture() const { return GlobalIDTable(m_entries); }
    ExtendedGUID identity(std::uint32_t compact) const { return GlobalIDTable::identityIn(*m_entries, compact); }
    std::size_t size() const { return m_entries->size(); }
    void clear() { m_entries = std::make_shared<GlobalIDTable::Entries>(); }

    void set(std::uint32_t index, const StoredGUID& guid)
    {
        if (m_entries.use_count() > 1) {
            m_store.chargeCopiedEntries(std::int64_t(m_entries->size()));
            m_entries = std::make_shared<GlobalIDTable::Entries>(*m_entries);
        }
        (*m_entries)[index] = guid;
    }

private:
    OneStore& m_store;
    std::shared_ptr<GlobalIDTable::Entries> m_entries;
};

struct Manifest {
    ExtendedGUID dependency;
    std::size_t begin = 0; // nodes strictly between the start and the end node
    std::size_t end = 0;
    bool encrypted = false;
};

struct Manifests {
    std::unordered_map<ExtendedGUID, Manifest, ExtendedGUIDHash> byID;
    std::optional<ExtendedGUID> live;
};

class RevisionReader {
public:
    RevisionReader(OneStore& store) : m_store(store), m_contents(store.type() == StoredGUID::contents) {}

    Manifests manifests(const std::vector<StoreFileNode>& list) const;
    Revision resolve(const ExtendedGUID& live, const Manifests& manifests, const std::vector<StoreFileNode>& list);

private:
    bool isStart(std::uint16_t id) const { return id == 0x01E || id == 0x01F || (m_contents && id == 0x01B); }
    bool isBound(std::uint16_t id) const { return id == 0x01C || isStart(id); }
    GlobalIDTable declare(const StoreFileNode* begin, const StoreFileNode* end, Revision& revision, bool inGroup,
                          const GlobalIDTable& dependency);
    void readTableEntry(const StoreFileNode& node, TableBuilder& table, const GlobalIDTable& dependency);
    void readDeclaration(const StoreFileNode& node, const TableBuilder& table, Revision& revision);

    OneStore& m_store;
    bool m_contents;
};

Manifests RevisionReader::manifests(const std::vector<StoreFileNode>& list) const
{
    Manifests found;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const StoreFileNode& node = list[i];
        ByteCursor cursor = bodyOf(node);
        if (isStart(node.id)) {
            const ExtendedGUID rid = readExtendedGUID(cursor);
            Manifest manifest;
            manifest.dependency = readExtendedGUID(cursor);
            if (node.id == 0x01B)
                cursor.skip(8);
            const std::uint32_t role = cursor.read<std::uint32_t>();
            manifest.encrypted = cursor.read<std::uint16_t>() != 0;
            const ExtendedGUID context = node.id == 0x01F ? readExtendedGUID(cursor) : ExtendedGUID{};
            std::size_t end = i + 1;
            while (end < list.size() && !isBound(list[end].id))
                ++end;
            if (end == list.size() || list[end].id != 0x01C)
                fail(OneStoreError::Case::malformed);
            manifest.begin = i + 1;
            manifest.end = end;
            found.byID[rid] = manifest;
            if (role == 1 && context.isNone())
                found.live = rid;
            i = end;
        } else if (node.id == 0x05C || node.id == 0x05D) {
            const ExtendedGUID rid = readExtendedGUID(cursor);
            const std::uint32_t role = cursor.read<std::uint32_t>();
            const ExtendedGUID context = node.id == 0x05D ? readExtendedGUID(cursor) : ExtendedGUID{};
            if (role == 1 && context.isNone())
                found.live = rid;
        }
    }
    return found;
}

Revision RevisionReader::resolve(const ExtendedGUID& live, const Manifests& manifests,
                                 const std::vector<StoreFileNode>& list)
{
    std::vector<const Manifest*> chain;
    std::unordered_set<ExtendedGUID, ExtendedGUIDHash> visited;
    for (ExtendedGUID current = live; !current.isNone();) {
        const auto found = manifests.byID.find(current);
        if (found == manifests.byID.end() || !visited.insert(current).second)
            fail(OneStoreError::Case::malformed);
        if (chain.size() >= std::size_t(m_store.limits().dependencies))
            fail(OneStoreError::Case::tooLarge);
        if (found->second.encrypted)
            fail(OneStoreError::Case::encrypted);
        chain.push_back(&found->second);
        current = found->second.dependency;
    }
    Revision revision;
    std::size_t declarations = 0;
    for (const Manifest* manifest : chain)
        declarations += manifest->end - manifest->begin;
    revision.objects.reserve(declarations);
    GlobalIDTable dependency;
    for (auto manifest = chain.rbegin(); manifest != chain.rend(); ++manifest)
        dependency = declare(list.data() + (*manifest)->begin, list.data() + (*manifest)->end, revision, false,
                             dependency);
    return revision;
}

GlobalIDTable RevisionReader::declare(const StoreFileNode* begin, const StoreFileNode* end, Revision& revision, bool inGroup,
                                      const GlobalIDTable& dependency)
{
    TableBuilder table(m_store);
    for (const StoreFileNode* node = begin; node != end; ++node) {
        switch (node->id) {
        case 0x021:
        case 0x022:
        case 0x024:
        case 0x025:
        case 0x026:
            readTableEntry(*node, table, dependency);
            break;
        case 0x0B0: {
            if (inGroup)
                fail(OneStoreError::Case::malformed);
            const std::vector<StoreFileNode> group = m_store.nodes(referenceOf(*node));
            declare(group.data(), group.data() + group.size(), revision, true, GlobalIDTable());
            break;
        }
        case 0x07C:
            fail(OneStoreError::Case::encrypted);
        default:
            readDeclaration(*node, table, revision);
        }
    }
    return table.capture();
}

void RevisionReader::readTableEntry(const StoreFileNode& node, TableBuilder& table, const GlobalIDTable& dependency)
{
    ByteCursor cursor = bodyOf(node);
    if (node.id == 0x022 || (node.id == 0x021 && m_contents)) {
        table.clear();
    } else if (node.id == 0x024) {
        const std::uint32_t index = cursor.read<std::uint32_t>();
        const StoredGUID guid = readGUID(cursor);
        if (index > largestIndex)
            fail(OneStoreError::Case::malformed);
        table.set(index, guid);
    } else if (node.id == 0x025 && m_contents) {
        const std::uint32_t from = cursor.read<std::uint32_t>();
        const std::uint32_t to = cursor.read<std::uint32_t>();
        const auto source = dependency.guids->find(from);
        if (to > largestIndex || source == dependency.guids->end())
            fail(OneStoreError::Case::malformed);
        m_store.chargeCopiedEntries(1);
        table.set(to, source->second);
    } else if (node.id == 0x026 && m_contents) {
        const std::uint64_t from = cursor.read<std::uint32_t>();
        const std::uint64_t count = cursor.read<std::uint32_t>();
        const std::uint64_t to = cursor.read<std::uint32_t>();
        if (count > dependency.guids->size() || count + to >= (1u << 24))
            fail(OneStoreError::Case::malformed);
        m_store.chargeCopiedEntries(std::int64_t(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto source = from + i > 0xFFFFFFFFULL ? dependency.guids->end()
                                                         : dependency.guids->find(std::uint32_t(from + i));
            if (source == dependency.guids->end())
                fail(OneStoreError::Case::malformed);
            table.set(std::uint32_t(to + i), source->second);
        }
    }
}

void RevisionReader::readDeclaration(const StoreFileNode& node, const TableBuilder& table, Revision& revision)
{
    ByteCursor cursor = bodyOf(node);
    const auto identity = [&] { return table.identity(cursor.read<std::uint32_t>()); };
    switch (node.id) {
    case 0x0A4:
    case 0x0A5:
    case 0x0C4:
    case 0x0C5: {
        const FileChunk& chunk = referenceOf(node);
        const ExtendedGUID oid = identity();
        const std::uint32_t jcid = cursor.read<std::uint32_t>();
        if (!oid.isNone())
            revision.objects.insert_or_assign(oid, StoredObject{jcid, StoredObject::Properties{chunk, table.capture(), {}}});
        return;
    }
    case 0x072:
    case 0x073: {
        const ExtendedGUID oid = identity();
        const std::uint32_t jcid = cursor.read<std::uint32_t>();
        cursor.skip(node.id == 0x072 ? 1 : 4);
        const std::vector<char16_t> units = cursor.units(cursor.read<std::uint32_t>());
        if (!oid.isNone())
            revision.objects.insert_or_assign(oid, StoredObject{jcid, textFromUnits(units.data(), units.size())});
        return;
    }
    case 0x05A: {
        const ExtendedGUID root = readExtendedGUID(cursor);
        revision.roots[cursor.read<std::uint32_t>()] = root;
        return;
    }
    default:
        break;
    }
    if (!m_contents)
        return;
    switch (node.id) {
    case 0x02D:
    case 0x02E: {
        const FileChunk& chunk = referenceOf(node);
        const ExtendedGUID oid = identity();
        const std::uint16_t kind = cursor.read<std::uint16_t>();
        if (((kind >> 10) & 0xF) != 0)
            fail(OneStoreError::Case::malformed);
        if (!oid.isNone())
            revision.objects.insert_or_assign(
                oid, StoredObject{0x20000u | (kind & 0x3FFu), StoredObject::Properties{chunk, table.capture(), {}}});
        return;
    }
    case 0x041:
    case 0x042: {
        const FileChunk& chunk = referenceOf(node);
        StoredObject* object = revision.objects.find(identity());
        if (!object)
            fail(OneStoreError::Case::malformed);
        object->content = StoredObject::Properties{chunk, table.capture(), {}};
        return;
    }
    case 0x059: {
        const ExtendedGUID root = identity();
        revision.roots[cursor.read<std::uint32_t>()] = root;
        return;
    }
    default:
        return;
    }
}

// The store's own readers turn a short structure into malformed; every other error passes.
template <typename Work>
auto guarded(Work&& work)
{
    try {
        return work();
    } catch (const ByteCursor::Truncated&) {
        fail(OneStoreError::Case::malformed);
    }
}

} // namespace

namespace {
const std::shared_ptr<const GlobalIDTable::Entries>& noEntries()
{
    static const auto empty = std::make_shared<const GlobalIDTable::Entries>();
    return empty;
}
} // namespace

// One shared empty table: every object starts out with one before its declaration is assigned.
GlobalIDTable::GlobalIDTable() : guids(noEntries()) {}

ExtendedGUID GlobalIDTable::identity(std::uint32_t compact) const
{
    return identityIn(*guids, compact);
}

ExtendedGUID GlobalIDTable::identityIn(const Entries& guids, std::uint32_t compact)
{
    const auto found = guids.find(compact >> 8);
    if (found != guids.end())
        return ExtendedGUID{found->second, compact & 0xFF};
    if (compact != 0)
        fail(OneStoreError::Case::malformed);
    return ExtendedGUID{};
}

std::size_t ObjectMap::slotOf(const ExtendedGUID& id) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = ExtendedGUIDHash()(id) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = m_slots[slot];
        if (entry == 0 || m_entries[entry - 1].first == id)
            return slot;
    }
}

const StoredObject* ObjectMap::find(const ExtendedGUID& id) const
{
    if (m_slots.empty())
        return nullptr;
    const std::uint32_t entry = m_slots[slotOf(id)];
    return entry == 0 ? nullptr : &m_entries[entry - 1].second;
}

StoredObject* ObjectMap::find(const ExtendedGUID& id)
{
    return const_cast<StoredObject*>(std::as_const(*this).find(id));
}

const StoredObject& ObjectMap::at(const ExtendedGUID& id) const
{
    const StoredObject* found = find(id);
    if (!found)
        throw std::out_of_range("no such object");
    return *found;
}

void ObjectMap::reserve(std::size_t count)
{
    m_entries.reserve(count);
    std::size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    if (slots > m_slots.size())
        rebuild(slots);
}

void ObjectMap::rebuild(std::size_t slots)
{
    m_slots.assign(slots, 0);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_slots[slotOf(m_entries[i].first)] = std::uint32_t(i + 1);
}

void ObjectMap::insert_or_assign(const ExtendedGUID& id, StoredObject object)
{
    if (2 * (m_entries.size() + 1) > m_slots.size())
        rebuild(std::max<std::size_t>(16, 2 * m_slots.size()));
    const std::size_t slot = slotOf(id);
    if (m_slots[slot] != 0) {
        m_entries[m_slots[slot] - 1].second = std::move(object);
        return;
    }
    m_entries.emplace_back(id, std::move(object));
    m_slots[slot] = std::uint32_t(m_entries.size());
}

StoreLayout OneStore::layout()
{
    if (m_package)
        return guarded([&] { return packagedLayout(); });
    return guarded([&] {
        const std::vector<StoreFileNode> list = nodes(root());
        StoreLayout layout;
        bool rooted = false;
        for (const StoreFileNode& node : list) {
            ByteCursor cursor = bodyOf(node);
            if (node.id == 0x004) {
                layout.root = readExtendedGUID(cursor);
                rooted = true;
            } else if (node.id == 0x008) {
                const FileChunk& chunk = referenceOf(node);
                layout.spaces[readExtendedGUID(cursor)] = chunk;
            } else if (node.id == 0x090) {
                for (const StoreFileNode& file : nodes(referenceOf(node))) {
                    if (file.id != 0x094)
                        continue;
                    const FileChunk& chunk = referenceOf(file);
                    ByteCursor guid(file.data);
                    layout.fileData[readGUID(guid)] = chunk;
                }
            }
        }
        if (!rooted || !layout.spaces.contains(layout.root))
            fail(OneStoreError::Case::malformed);
        return layout;
    });
}

std::optional<Revision> OneStore::liveRevision(const FileChunk& space)
{
    if (m_package)
        return guarded([&] { return packagedRevision(space); });
    return guarded([&]() -> std::optional<Revision> {
        const std::vector<StoreFileNode> spaceList = nodes(space);
        auto last = std::find_if(spaceList.rbegin(), spaceList.rend(), [](const StoreFileNode& node) {
            return node.id == 0x010;
        });
        // A notebook saved before anything was put in it lists no revisions at all.
        if (last == spaceList.rend())
            return std::nullopt;
        const std::vector<StoreFileNode> list = nodes(referenceOf(*last));
        RevisionReader reader(*this);
        const Manifests manifests = reader.manifests(list);
        if (!manifests.live)
            return std::nullopt;
        return reader.resolve(*manifests.live, manifests, list);
    });
}

} // namespace vf

namespace vf {

// The spaces are the cells in the root cell's context, each named by its object space.
StoreLayout OneStore::packagedLayout()
{
    const PackageStore::Cell& root = m_package->rootCell();
    StoreLayout layout;
    layout.root = root.id.space;
    for (const PackageStore::Cell& cell : m_package->cells()) {
        chargeNodes();
        if (cell.id.context == root.id.context)
            layout.spaces[cell.id.space] = cell.at;
    }
    return layout;
}

std::optional<Revision> OneStore::packagedRevision(const FileChunk& space)
{
    const auto& cells = m_package->cells();
    const auto cell = std::find_if(cells.begin(), cells.end(), [&](const auto& one) { return one.at == space; });
    if (cell == cells.end())
        fail(OneStoreError::Case::malformed);
    if (cell->revisions.empty())
        return std::nullopt;
    Revision revision;
    // Base revisions first: a later declaration of an object or a root replaces the earlier one.
    for (const PackageStore::Revision& stored : cell->revisions) {
        for (const PackageStore::DataElement* group : stored.groups) {
            for (PackageStore::Object& object : m_package->objects(*group)) {
                chargeNodes();
                if (object.fileData) {
                    revision.objects.insert_or_assign(object.id, StoredObject {object.jcid, *object.fileData});
                    continue;
                }
                // Only an object with a property set or file data is one the readers can take.
                if (object.properties.count == 0)
                    continue;
                auto references = std::make_shared<PackagedReferences>();
                references->objects = std::move(object.objects);
                for (const PackageStore::CellID& id : object.cells)
                    references->cells.emplace_back(id.context, id.space);
                revision.objects.insert_or_assign(
                    object.id, StoredObject {object.jcid, StoredObject::Properties {object.properties, GlobalIDTable(),
                                                                                   std::move(references)}});
            }
        }
        for (const auto& [role, object] : stored.roots) {
            if (role.guid == PackageStore::revisionRole)
                revision.roots[role.n] = object;
        }
    }
    return revision;
}

} // namespace vf
