/*
 * Lists the pages of a section when constructed and afterwards reads single pages and byte ranges
 * on request. The constructor loads the store's layout first, since every lookup of an object
 * space depends on it, then goes from the root space through the section's page series to each
 * page's metadata. Damage in a series or a page is counted and skipped, while damage in the root,
 * and errors of other kinds, end the opening. Later reads share the same store and start by
 * resetting what it has spent.
 */
#include "OneNote/OneNoteSectionReader.h"

#include "OneNote/FieldText.h"
#include "OneNote/PageWalk.h"
#include "Support/DisplayText.h"

#include <algorithm>
#include <unordered_set>

namespace vf {

namespace {

// Roles are keys into a revision's roots, types are compared with an object's jcid, and the
// property numbers are keys into a property set.
constexpr std::uint32_t contentRole = 1, metadataRole = 2;
constexpr std::uint32_t sectionNodeType = 0x60007, pageSeriesType = 0x60008;
constexpr std::uint32_t seriesProperty = 0x1C20, pageSpacesProperty = 0x1D63;
constexpr std::uint32_t levelProperty = 0x1DFF, titleProperty = 0x1CF3;

// Marked as not returning, so it can end a function that has a result or stand in for a return
// after a failed check.
[[noreturn]] void malformed()
{
    throw OneStoreError(OneStoreError::Case::malformed);
}

// The set's reading, a short read being malformed like any other damage.
PropertySet propertiesOf(OneStore& store, const StoredObject& object)
{
    try {
        return store.properties(object);
    } catch (const ByteCursor::Truncated&) {
        malformed();
    }
}

// Divides the errors the listing may step over from those that must stop it, such as tooLarge.
bool isMalformed(const OneStoreError& error)
{
    return error.value == OneStoreError::Case::malformed;
}

// The object spaces a page series lists; none unless the value is a list of space ids.
std::vector<ExtendedGUID> spacesOf(const PropertySet& set)
{
    const auto found = set.values.find(pageSpacesProperty);
    if (found == set.values.end() || found->second.kind != PropertyValue::Kind::objectSpaces)
        return {};
    // The ids in the value mean something only together with the set's own table, so they are
    // resolved here, in stored order, into ids that can be compared across series.
    std::vector<ExtendedGUID> spaces;
    spaces.reserve(found->second.ids.size());
    for (const StoreGUIDs::ID& id : found->second.ids)
        spaces.push_back((*set.guids)[id]);
    return spaces;
}

int levelOf(const PropertySet& set)
{
    const auto found = set.values.find(levelProperty);
    // Stored levels count from 1, the result from 0. A missing value or one of another kind counts
    // as 1 and gives 0; a stored 3 gives 2, a stored 7 is clamped to 3 and also gives 2, and a
    // value that turns negative as a signed number gives 0.
    const std::int32_t stored =
        found != set.values.end() && found->second.kind == PropertyValue::Kind::integer
            ? std::int32_t(std::uint32_t(found->second.integer))
            : 1;
    return std::clamp(stored, 1, 3) - 1;
}

QString titleOf(const PropertySet& set)
{
    // A page without a stored title is still listed, with an empty one.
    const std::optional<QString> stored = set.text(titleProperty);
    if (!stored)
        return {};
    return DisplayText::oneLine(FieldText(*stored).shown);
}

} // namespace

// The store is given the descriptor and limits held by the members, not the parameters, so m_file
// and m_limits must be declared before m_store.
OneNoteSectionReader::OneNoteSectionReader(FileDescriptor file, Limits limits, CancelToken cancel)
    : m_file(std::move(file))
    , m_limits(limits)
    , m_store(m_file.get(), StoredGUID::section, m_limits.store, std::move(cancel))
{
    // Layout and listing each start with nothing spent. The order is fixed: listPages() finds
    // spaces only through m_layout.
    m_store.resetSpent();
    m_layout = m_store.layout();
    m_store.resetSpent();
    listPages();
    // The token is the opening's: a page read later is not the preview's load.
    m_store.cancelWith({});
}

OneNoteSectionReader::OneNoteSectionReader(FileDescriptor file) : OneNoteSectionReader(std::move(file), Limits{}) {}

// The live revision of a space of the layout; none when the layout has no such space.
std::optional<Revision> OneNoteSectionReader::revisionOf(const ExtendedGUID& space)
{
    // A missing space is no error at this level. The caller decides: for the root it means a
    // malformed section, for a listed page that the entry is left out.
    const auto found = m_layout.spaces.find(space);
    if (found == m_layout.spaces.end())
        return std::nullopt;
    return m_store.liveRevision(found->second);
}

// The path is root space, its content object, the section node, the page series it names, and the
// spaces those list. Without a valid section node there is nothing to list, so that much must be
// sound.
void OneNoteSectionReader::listPages()
{
    const std::optional<Revision> root =
        m_layout.spaces.empty() || !m_layout.spaces.contains(m_layout.root) ? std::nullopt : revisionOf(m_layout.root);
    if (!root)
        malformed();
    const auto node = root->roots.find(contentRole);
    const StoredObject* section = node == root->roots.end() ? nullptr : root->objects.find(node->second);
    if (!section || section->jcid != sectionNodeType)
        malformed();
    // Shared by all series: a space named twice gives one page, at its first place.
    std::unordered_set<ExtendedGUID> seen;
    for (const ExtendedGUID& id : propertiesOf(m_store, *section).objects(seriesProperty)) {
        const StoredObject* series = root->objects.find(id);
        // An id that leads to no object, or to one of another type, is passed over and not counted
        // as damage.
        if (!series || series->jcid != pageSeriesType)
            continue;
        std::vector<ExtendedGUID> spaces;
        // Covers only the reading of the series. One that is malformed adds one to the count,
        // however many pages it would have listed, and the next series goes on.
        try {
            spaces = spacesOf(propertiesOf(m_store, *series));
        } catch (const OneStoreError& error) {
            if (!isMalformed(error))
                throw;
            ++m_damaged;
            continue;
        }
        for (const ExtendedGUID& space : spaces) {
            // Marked as seen before it is read, so a damaged page that is named twice is counted
            // once.
            if (seen.insert(space).second)
                listPage(space);
        }
    }
}

void OneNoteSectionReader::listPage(const ExtendedGUID& space)
{
    std::optional<OneNotePage> page;
    try {
        page = entryOf(space);
    } catch (const OneStoreError& error) {
        if (!isMalformed(error))
            throw;
        ++m_damaged;
        return;
    }
    // A space without a live revision or metadata is left out quietly, and does not add to the
    // damage count.
    if (!page)
        return;
    // Checked just before adding, so spaces that were skipped don't count. With a limit of 100,
    // the hundredth page is added and the next one makes the whole opening fail. A negative limit
    // works as 0.
    if (m_pages.size() >= std::size_t(std::max(m_limits.pages, 0)))
        throw OneStoreError(OneStoreError::Case::tooLarge);
    m_pages.push_back(std::move(*page));
}

// Reads just the metadata object for title and level; the page's content waits until content() is
// called with the space kept here.
std::optional<OneNotePage> OneNoteSectionReader::entryOf(const ExtendedGUID& space)
{
    const std::optional<Revision> revision = revisionOf(space);
    if (!revision)
        return std::nullopt;
    const auto root = revision->roots.find(metadataRole);
    const StoredObject* metadata = root == revision->roots.end() ? nullptr : revision->objects.find(root->second);
    if (!metadata)
        return std::nullopt;
    const PropertySet set = propertiesOf(m_store, *metadata);
    return OneNotePage{titleOf(set), levelOf(set), space};
}

OneNotePageContent OneNoteSectionReader::content(const OneNotePage& page)
{
    m_store.resetSpent();
    const std::optional<Revision> revision = revisionOf(page.space);
    if (!revision)
        malformed();
    return PageWalk(m_store, *revision, m_layout.fileData, m_limits).page();
}

QByteArray OneNoteSectionReader::bytes(const OneNoteData& data)
{
    m_store.resetSpent();
    // The chunk limit first: a range too long to serve is refused as such wherever it lies.
    if (data.count > m_limits.store.chunk)
        throw OneStoreError(OneStoreError::Case::tooLarge);
    try {
        // A range running past the data shows up as a short read, which becomes malformed so that
        // callers get a store error here as well.
        return m_store.read(FileChunk{data.offset, data.count});
    } catch (const ByteCursor::Truncated&) {
        malformed();
    }
}

} // namespace vf
