#pragma once

#include "OneNote/OneNotePageContent.h"
#include "OneNote/OneNoteSectionReader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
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
    OneStore& m_store;
    const Revision& m_revision;
    const std::unordered_map<StoredGUID, FileChunk>& m_fileData;
    OneNoteSectionReader::Limits m_limits;
};

} // namespace vf
