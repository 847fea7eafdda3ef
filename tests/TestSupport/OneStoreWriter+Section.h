#pragma once

// Writer-made sections (.one): a root space whose section node lists page series, each series
// listing page spaces; each page space one revision with its metadata (level, title) and the
// objects a test describes; and the file data store the pages' pictures and files point into.

#include "TestSupport/OneStoreWriter+Objects.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vf::test {

// One object as a revision declares it: a property set, or a file data object naming its data
// by reference text.
struct RevisionObject {
    ExtendedGUID id;
    std::uint32_t jcid = 0;
    // The whole set as PropertySetBytes::bytes() gives it; unused for a file data object.
    QByteArray properties {};
    // A file data object (0x072) with this reference, e.g. fileDataReference(guid).
    std::optional<std::u16string> reference {};
    // Only the first bytes of the set are written and declared, so reading it runs out.
    std::optional<qsizetype> truncatedTo {};
};

// The objects of one revision and its roots. Ids become compact ids through the revision's
// global id table, which compact() fills; property sets name objects and spaces by those.
class RevisionObjects {
public:
    // Fresh ids share a GUID (numbered from `base`) over n 1 to 255, as stored objects do, so the
    // global id table stays small however many objects a page has.
    explicit RevisionObjects(std::uint64_t base = 0x50000) : m_next(base) {}
    ExtendedGUID newID();

    // The compact id of `id` in the table, adding its GUID when new (n must fit in 8 bits).
    std::uint32_t compact(const ExtendedGUID& id);

    // Adds an object; gives its id.
    ExtendedGUID add(const ExtendedGUID& id, std::uint32_t jcid, QByteArray properties);
    ExtendedGUID addFileData(const ExtendedGUID& id, std::uint32_t jcid, std::u16string reference);
    void root(std::uint32_t role, const ExtendedGUID& id) { roots.emplace_back(role, id); }
    bool hasRoot(std::uint32_t role) const;

    // Index = the table index of each GUID; filled by compact() only.
    std::vector<StoredGUID> table;
    std::vector<RevisionObject> objects;
    std::vector<std::pair<std::uint32_t, ExtendedGUID>> roots;

private:
    std::uint64_t m_next;
    std::uint32_t m_n = 0;
    std::unordered_map<StoredGUID, std::uint32_t> m_index;
};

// One entry of the file data store.
struct FileDataEntry {
    StoredGUID guid;
    QByteArray data;
    // Knobs for broken entries: the header GUID, the stored length and the footer GUID.
    std::optional<StoredGUID> header {};
    std::optional<std::uint64_t> length {};
    std::optional<StoredGUID> footer {};
};

// "<ifndf>{GUID}": how a file data object names its entry.
std::u16string fileDataReference(const StoredGUID& guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case; StoredGUID::braced reads it back.
QString bracedText(const StoredGUID& guid);

// The space id of page number `index` of writer-made sections.
inline ExtendedGUID pageSpace(std::uint64_t index) { return madeID(0x10000 + index); }

struct SectionPage {
    ExtendedGUID space;
    // 0x1DFF, low 32 bits; none leaves the property out.
    std::optional<std::int32_t> level = 1;
    // 0x1CF3 as UTF-16 units; none leaves the property out.
    std::optional<QString> title {};
    // The page's objects besides its metadata, with their roots (the page manifest under role 1).
    // A role 2 root here replaces the metadata object the writer makes.
    RevisionObjects content {};
    // The metadata object's set is cut short (its reading fails as malformed).
    bool truncatedMetadata = false;
    // The page is listed but its space is not in the file.
    bool missingSpace = false;
    // The space is written with no revision, or with one that declares encryption.
    bool noRevision = false;
    bool encrypted = false;

    static SectionPage titled(std::uint64_t index, const QString& title, std::optional<std::int32_t> level = 1)
    {
        return SectionPage{pageSpace(index), level, title};
    }
};

struct SectionSeries {
    // The page spaces under 0x1D63, in order; the same space may appear twice.
    std::vector<ExtendedGUID> spaces;
    // The series' set is cut short (its reading fails as malformed).
    bool truncated = false;
    std::uint32_t jcid = 0x60008;
};

struct SectionShape {
    std::vector<SectionPage> pages;
    // Every page in one series, in order, when none are given.
    std::optional<std::vector<SectionSeries>> series {};
    std::vector<FileDataEntry> files {};
    // The section node's type, and whether it is the root under role 1 at all.
    std::uint32_t sectionJCID = 0x60007;
    bool sectionRoot = true;
    // The root space's revision declares encryption.
    bool encrypted = false;
    // Written as the header's oldest reader version instead of the section's.
    std::optional<std::uint32_t> oldestReader {};
    // Zero bytes appended up to this size.
    std::optional<qsizetype> size {};
};

// The whole file. Identical property sets are written once, so 10,001 pages of one shape stay
// small and quick to make.
QByteArray sectionFile(const SectionShape& shape);

// Where the data of each file data store entry lies in the file, in the order of shape.files.
struct WrittenFile {
    StoredGUID guid;
    FileChunk data;
};
QByteArray sectionFile(const SectionShape& shape, std::vector<WrittenFile>& files);

} // namespace vf::test
