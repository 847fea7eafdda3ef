#pragma once

#include "OneNote/OneNotePageContent.h"
#include "OneNote/OneNoteSectionReader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vf {

// One page's objects turned into its content, once per request. Every look-up counts against the
// visit budget, every object descended into is on a path that bounds the depth and stops cycles,
// and an object whose property set is damaged is remembered and treated as absent.
class PageWalk {
public:
    PageWalk(OneStore& store, const Revision& revision,
             const std::unordered_map<StoredGUID, FileChunk>& fileData,
             const OneNoteSectionReader::Limits& limits);

    // malformed without a page manifest or page node, tooLarge past the budget or depth.
    OneNotePageContent page();

    // The end of each run, the unit count last; none when the index does not fit the runs.
    static std::optional<std::vector<std::uint32_t>> runEnds(const QByteArray& index, std::size_t count,
                                                             std::size_t runs);
    // The last path component of a stored name; none when nothing usable is left.
    static std::optional<QString> fileName(const QString& text);
    // The marker a number list format text stands for.
    static std::optional<OneNoteList> list(const std::optional<QString>& format);

private:
    struct Object {
        ExtendedGUID id;
        std::uint32_t jcid = 0;
        const PropertySet* properties = nullptr; // held by m_properties for the walk's life
    };
    using Kinds = std::span<const std::uint32_t>;

    // Each candidate counts one visit, whatever it turns out to be.
    std::optional<Object> object(const std::optional<ExtendedGUID>& id, Kinds kinds);
    std::optional<Object> firstChild(const Object& of, std::uint32_t property, Kinds kinds);
    std::vector<Object> children(const Object& of, std::uint32_t property, Kinds kinds);
    // Runs `body` with `id` on the path; none when the id closes a cycle.
    template<class Body>
    auto entering(const ExtendedGUID& id, Body body) -> std::optional<decltype(body())>;

    std::vector<OneNoteElement> items(const Object& under);
    std::vector<OneNoteElement> elementChildren(const Object& of);
    std::optional<OneNoteElement> element(const Object& object);
    std::optional<OneNoteContent> content(const Object& object);
    std::vector<OneNoteRow> rows(const Object& table);
    OneNoteImage image(const PropertySet& set);
    OneNoteFile file(const PropertySet& set);
    std::optional<OneNoteData> embedded(const std::optional<ExtendedGUID>& id, std::uint32_t jcid);
    std::vector<OneNoteRun> runs(const PropertySet& set);

    OneStore& m_store;
    const Revision& m_revision;
    const std::unordered_map<StoredGUID, FileChunk>& m_fileData;
    OneNoteSectionReader::Limits m_limits;
    std::int64_t m_visits = 0;
    std::vector<ExtendedGUID> m_path;
    std::unordered_map<ExtendedGUID, PropertySet, ExtendedGUIDHash> m_properties;
    std::unordered_set<ExtendedGUID, ExtendedGUIDHash> m_damaged;
    std::unordered_map<ExtendedGUID, std::vector<OneNoteRun>, ExtendedGUIDHash> m_texts;
};

} // namespace vf
