/*
 * Writes a section description out as a complete store file. The root space, listing the page
 * spaces by series, goes first, then one space per page, then the attached file data, and
 * finishStore closes the file over the chunks these steps returned. Everything is appended to one
 * shared writer, and equal property sets share one chunk. RevisionObjects supplies the ids and the
 * GUID table from which a space's manifest is made.
 */
#include "TestSupport/OneStoreWriter+Section.h"

#include <QHash>

#include <algorithm>

namespace vf::test {

namespace {

namespace M = ManifestNodes;
using P = PropertySetBytes;

constexpr std::uint32_t sectionChildren = 0x1C20, seriesSpaces = 0x1D63, pageLevel = 0x1DFF, cachedTitle = 0x1CF3;
constexpr std::uint32_t metadataJCID = 0x20030;
constexpr std::uint32_t contentRole = 1, metadataRole = 2;
// Dereferencing at compile time makes a malformed GUID text a build error.
constexpr StoredGUID fileDataFooter = *StoredGUID::braced(std::string_view("{71FBA722-0F79-4A0B-BB13-899256426B24}"));

class SectionWriter {
public:
    // Runs once per SectionWriter, since finishStore finishes the one file in m_writer. `files` is
    // appended to, not cleared.
    QByteArray write(const SectionShape& shape, std::vector<WrittenFile>& files)
    {
        if (shape.oldestReader)
            m_writer.header.oldestReader = *shape.oldestReader;
        std::vector<std::pair<ExtendedGUID, FileChunk>> spaces;
        const ExtendedGUID root = madeID(0x40000);
        spaces.emplace_back(root, space(root, rootObjects(shape), {.encrypted = shape.encrypted}));
        for (const SectionPage& page : shape.pages) {
            // A page without its space is still listed by the default series in rootObjects, so
            // the root then names a space the file does not hold.
            if (!page.missingSpace)
                spaces.emplace_back(page.space, space(page.space, pageObjects(page),
                                                      {.none = page.noRevision, .encrypted = page.encrypted}));
        }
        std::optional<FileChunk> store;
        if (!shape.files.empty())
            store = fileStore(shape.files, files);
        QByteArray file = finishStore(m_writer, root, spaces, store);
        // The file can only grow, with zero bytes at the end; a size below the real one changes
        // nothing.
        if (shape.size && *shape.size > file.size())
            file.append(*shape.size - file.size(), '\0');
        return file;
    }

private:
    static RevisionObjects rootObjects(const SectionShape& shape)
    {
        std::vector<SectionSeries> series;
        if (shape.series) {
            series = *shape.series;
        } else {
            // Without series of its own, the shape gets a single one that lists the pages in
            // order.
            series.emplace_back();
            for (const SectionPage& page : shape.pages)
                series.front().spaces.push_back(page.space);
        }
        RevisionObjects objects(0x40001);
        // The section node takes the first id but is added last, when the compact ids of its
        // series are known.
        const ExtendedGUID node = objects.newID();
        std::vector<std::uint32_t> children;
        for (const SectionSeries& one : series) {
            std::vector<std::uint32_t> listed;
            for (const ExtendedGUID& space : one.spaces)
                listed.push_back(objects.compact(space));
            P set;
            set.spaceArray(seriesSpaces, listed);
            const ExtendedGUID id = objects.newID();
            children.push_back(objects.compact(id));
            objects.add(id, one.jcid, set.bytes());
            // back() is the series just added, so this has to follow add() directly.
            if (one.truncated)
                objects.objects.back().truncatedTo = cut(objects.objects.back().properties);
        }
        P set;
        set.objectArray(sectionChildren, children);
        objects.add(node, shape.sectionJCID, set.bytes());
        if (shape.sectionRoot)
            objects.root(contentRole, node);
        return objects;
    }

    static RevisionObjects pageObjects(const SectionPage& page)
    {
        RevisionObjects objects = page.content;
        // Content that brings its own metadata root is used as it is, and the page's level, title
        // and truncatedMetadata then have no effect. The work is done on a copy, so the shape
        // stays unchanged.
        if (objects.hasRoot(metadataRole))
            return objects;
        P set;
        if (page.level)
            set.integer(pageLevel, std::uint32_t(*page.level));
        if (page.title)
            set.text(cachedTitle, *page.title);
        const ExtendedGUID id = objects.newID();
        objects.add(id, metadataJCID, set.bytes());
        if (page.truncatedMetadata)
            objects.objects.back().truncatedTo = cut(objects.objects.back().properties);
        objects.root(metadataRole, id);
        return objects;
    }

    // Short by the last property's data, or by a byte when there is none.
    static qsizetype cut(const QByteArray& set) { return std::max<qsizetype>(0, set.size() - 2); }

    // Gives the chunk already written for the same bytes, in whichever space that was, so repeated
    // styles take up file space once. A shortened set is looked up by its shortened bytes and does
    // not mix with the whole one.
    FileChunk set(const QByteArray& bytes)
    {
        const auto found = m_sets.constFind(bytes);
        if (found != m_sets.constEnd())
            return *found;
        const FileChunk chunk = m_writer.append(bytes);
        m_sets.insert(bytes, chunk);
        return chunk;
    }

    // `none` gives a space with an empty list of revisions. `encrypted` only passes 1 instead of 0
    // to the start node; the property sets are written as usual.
    struct RevisionKnobs {
        bool none = false;
        bool encrypted = false;
    };

    // Takes the objects by value because compact() may still add GUIDs to their table.
    FileChunk space(const ExtendedGUID& id, RevisionObjects objects, RevisionKnobs knobs)
    {
        if (knobs.none)
            return writeSpace(m_writer, id, {});
        std::vector<WriterNode> body{M::tableStart()};
        // Compact ids of the objects and roots first, so the table is whole before any declaration.
        std::vector<std::uint32_t> compacts;
        for (const RevisionObject& object : objects.objects)
            compacts.push_back(objects.compact(object.id));
        // The position in the table is the index inside the compact ids, so the order must be
        // kept: the second GUID with n = 3 is 0x103.
        for (std::size_t i = 0; i < objects.table.size(); ++i)
            body.push_back(M::tableEntry(std::uint32_t(i), objects.table[i]));
        for (std::size_t i = 0; i < objects.objects.size(); ++i)
            body.push_back(declaration(objects.objects[i], compacts[i]));
        for (const auto& [role, root] : objects.roots)
            body.push_back(M::root(root, role));
        // The counter runs over the whole file, so no two spaces share a revision id.
        const WriterNode start = M::start(madeID(m_nextRevision++), {}, contentRole, knobs.encrypted ? 1 : 0);
        return writeSpace(m_writer, id, manifest(start, body));
    }

    // A reference marks an object as file data, and truncatedTo is then ignored. Otherwise the
    // shortened bytes become a chunk of their own, so the declared length is the shortened one
    // too.
    WriterNode declaration(const RevisionObject& object, std::uint32_t compact)
    {
        if (object.reference)
            return M::fileData(compact, object.jcid, *object.reference);
        return M::declaration(set(object.truncatedTo ? object.properties.left(*object.truncatedTo) : object.properties),
                              compact, object.jcid);
    }

    FileChunk fileStore(const std::vector<FileDataEntry>& entries, std::vector<WrittenFile>& written)
    {
        std::vector<WriterNode> nodes;
        for (const FileDataEntry& entry : entries) {
            StoreBytes bytes;
            // Header GUID 16 bytes, length 8, zeros 12, then the data, zeros up to a multiple of 8
            // and the footer GUID of 16. Five data bytes get three of padding, 60 in all. The
            // `length` knob changes only the stored number, not the data.
            bytes.guid(entry.header.value_or(StoredGUID::fileDataHeader))
                .u64(entry.length.value_or(std::uint64_t(entry.data.size())))
                .zeros(12)
                .raw(entry.data)
                .zeros((8 - entry.data.size() % 8) % 8)
                .guid(entry.footer.value_or(fileDataFooter));
            const FileChunk chunk = m_writer.append(bytes);
            // 36 is the 16 + 8 + 12 bytes ahead of the data. The real size is recorded here,
            // whatever length the entry claims.
            written.push_back({entry.guid, FileChunk{chunk.offset + 36, std::uint64_t(entry.data.size())}});
            nodes.push_back(WriterNode::toData(0x094, chunk, StoreBytes().guid(entry.guid)));
        }
        return m_writer.list(nodes).first();
    }

    OneStoreWriter m_writer;
    QHash<QByteArray, FileChunk> m_sets;
    std::uint64_t m_nextRevision = 0x90000;
};

} // namespace

// n has to fit the low 8 bits of a compact id, so after 255 the next GUID number starts again at n
// = 1.
ExtendedGUID RevisionObjects::newID()
{
    if (m_n == 0xFF) {
        m_n = 0;
        ++m_next;
    }
    return madeID(m_next, ++m_n);
}

// m_index and `table` grow together: a new GUID gets the table's size as its index and is then
// appended at that place. An n above 0xFF would lose its upper bits in the cast.
std::uint32_t RevisionObjects::compact(const ExtendedGUID& id)
{
    Q_ASSERT(id.n <= 0xFF);
    const auto [found, added] = m_index.try_emplace(id.guid, std::uint32_t(table.size()));
    if (added)
        table.push_back(id.guid);
    return compactID(found->second, std::uint8_t(id.n));
}

// Does not check for an id already in use, nor enter its GUID in the table; that happens when
// something calls compact() with it.
ExtendedGUID RevisionObjects::add(const ExtendedGUID& id, std::uint32_t jcid, QByteArray properties)
{
    objects.push_back(RevisionObject{id, jcid, std::move(properties)});
    return objects.back().id;
}

ExtendedGUID RevisionObjects::addFileData(const ExtendedGUID& id, std::uint32_t jcid, std::u16string reference)
{
    objects.push_back(RevisionObject{id, jcid, {}, std::move(reference)});
    return objects.back().id;
}

bool RevisionObjects::hasRoot(std::uint32_t role) const
{
    return std::any_of(roots.begin(), roots.end(), [&](const auto& root) { return root.first == role; });
}

QString bracedText(const StoredGUID& guid)
{
    const QByteArray stored = guid.stored();
    // The first three fields are stored with their lowest byte first, so their bytes are read
    // backwards: stored 01 02 03 04 becomes 04030201. The last eight bytes keep their order.
    static constexpr int order[16] {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    QString text = QStringLiteral("{");
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += u'-';
        // The cast keeps bytes from 0x80 up from turning negative, and the width of 2 keeps
        // leading zeros.
        text += QStringLiteral("%1").arg(std::uint8_t(stored[order[i]]), 2, 16, QChar(u'0')).toUpper();
    }
    return text + u'}';
}

// The text a container holds to name its entry: the braces enclose the GUID under which fileStore
// lists the data.
std::u16string fileDataReference(const StoredGUID& guid)
{
    return (QStringLiteral("<ifndf>") + bracedText(guid)).toStdU16String();
}

QByteArray sectionFile(const SectionShape& shape, std::vector<WrittenFile>& files)
{
    return SectionWriter().write(shape, files);
}

// For callers that don't need to know where the file data landed.
QByteArray sectionFile(const SectionShape& shape)
{
    std::vector<WrittenFile> files;
    return sectionFile(shape, files);
}

} // namespace vf::test
