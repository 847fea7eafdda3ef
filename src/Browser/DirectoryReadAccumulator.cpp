#include "Browser/DirectoryReadAccumulator.h"

#include "Platform/FileError.h"

#include <algorithm>

namespace vf {

ListingUpdate DirectoryReadAccumulator::append(DirectoryLoader::Batch batch, const CancelToken& token)
{
    std::lock_guard lock(m_mutex);
    token.throwIfCancelled();
    if (m_complete)
        throw FileError(FileError::Code::corrupt);
    if (m_folder && !(*m_folder == batch.folder))
        throw FileError(FileError::Code::corrupt);
    std::unordered_set<std::string> batchKeys;
    batchKeys.reserve(batch.entries.size());
    for (const auto& entry : batch.entries) {
        // A repeated item fails the whole read; it is never skipped.
        if (m_keys.contains(entry.locationKey()) || !batchKeys.insert(entry.locationKey()).second)
            throw FileError(FileError::Code::corrupt);
    }
    std::vector<KeyedEntry> added = BrowserOrdering::sorted(BrowserOrdering::keyed(std::move(batch.entries)), m_sortedBy);
    std::vector<BrowserOrdering::Place> places;
    places.reserve(added.size());
    for (const KeyedEntry& entry : added)
        places.push_back(BrowserOrdering::placeOf(entry, m_sortedBy, m_texts));
    // Each new entry goes after the listed ones it does not come strictly before, so earlier
    // batches win ties; the batch is sorted, so the spots only grow.
    std::vector<int> positions;
    positions.reserve(added.size());
    const auto before = [this](const BrowserOrdering::Place& a, const BrowserOrdering::Place& b) {
        return BrowserOrdering::isBefore(a, b, m_sortedBy);
    };
    auto from = m_places.begin();
    for (std::size_t i = 0; i < places.size(); ++i) {
        from = std::upper_bound(from, m_places.end(), places[i], before);
        positions.push_back(int(from - m_places.begin()) + int(i));
    }
    token.throwIfCancelled();

    std::vector<BrowserOrdering::Place> merged;
    merged.reserve(m_places.size() + places.size());
    std::size_t listed = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        while (merged.size() < std::size_t(positions[i]))
            merged.push_back(std::move(m_places[listed++]));
        merged.push_back(std::move(places[i]));
    }
    while (listed < m_places.size())
        merged.push_back(std::move(m_places[listed++]));
    m_places = std::move(merged);
    m_folder = batch.folder;
    m_complete = batch.complete;
    m_keys.merge(batchKeys);

    const std::size_t count = m_places.size();
    if (m_complete) {
        // Nothing more comes: let go of the places and keys here, away from the main thread.
        std::vector<BrowserOrdering::Place>().swap(m_places);
        std::unordered_set<std::string>().swap(m_keys);
    }

    ListingUpdate update;
    update.folder = std::move(batch.folder);
    update.entries = std::move(added);
    update.positions = std::move(positions);
    update.isBatch = true;
    update.count = count;
    // The outline's nodes are made here too, away from the main thread.
    update.makeNodes();
    return update;
}

void DirectoryReadAccumulator::finish() const
{
    std::lock_guard lock(m_mutex);
    if (!m_complete || !m_folder)
        throw FileError(FileError::Code::corrupt);
}

} // namespace vf
