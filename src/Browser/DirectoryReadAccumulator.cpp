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
    std::vector<Place> places;
    places.reserve(added.size());
    for (const KeyedEntry& entry : added)
        places.push_back(BrowserOrdering::placeOf(entry, m_sortedBy, m_texts));
    // Each new entry goes after the listed ones it does not come strictly before, so earlier
    // batches win ties; the batch is sorted, so the spots only grow.
    std::vector<int> positions;
    positions.reserve(added.size());
    const auto before = [this](const Place& a, const Place* b) { return BrowserOrdering::isBefore(a, *b, m_sortedBy); };
    auto from = m_order.begin();
    for (std::size_t i = 0; i < places.size(); ++i) {
        from = std::upper_bound(from, m_order.end(), places[i], before);
        positions.push_back(int(from - m_order.begin()) + int(i));
    }
    token.throwIfCancelled();

    // In place from the back: each run of listed places between two new ones moves once.
    m_blocks.reserve(m_blocks.size() + 1);
    const std::size_t listed = m_order.size();
    m_order.resize(listed + places.size());
    auto end = m_order.begin() + std::ptrdiff_t(listed);
    auto write = m_order.end();
    for (std::size_t i = places.size(); i-- > 0;) {
        const auto spot = m_order.begin() + std::ptrdiff_t(positions[i] - int(i));
        write = std::move_backward(spot, end, write);
        end = spot;
        *--write = &places[i];
    }
    if (!places.empty())
        m_blocks.push_back(std::move(places));   // a vector's move keeps its elements where they are
    m_folder = batch.folder;
    m_complete = batch.complete;
    m_keys.merge(batchKeys);

    const std::size_t count = m_order.size();
    if (m_complete) {
        // Nothing more comes: let go of the places and keys here, away from the main thread.
        std::vector<const Place*>().swap(m_order);
        std::vector<std::vector<Place>>().swap(m_blocks);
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
