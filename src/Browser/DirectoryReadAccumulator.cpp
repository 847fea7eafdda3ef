#include "Browser/DirectoryReadAccumulator.h"

#include "Platform/FileError.h"

namespace vf {

Listing DirectoryReadAccumulator::append(const DirectoryLoader::Batch& batch, const CancelToken& token)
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
    std::vector<FileEntry> merged = BrowserOrdering::merged(m_entries, batch.entries, m_sortedBy);
    token.throwIfCancelled();
    m_folder = batch.folder;
    m_entries = std::move(merged);
    m_complete = batch.complete;
    m_keys.merge(batchKeys);
    return Listing {batch.folder, m_entries};
}

Listing DirectoryReadAccumulator::finish() const
{
    std::lock_guard lock(m_mutex);
    if (!m_complete || !m_folder)
        throw FileError(FileError::Code::corrupt);
    return Listing {*m_folder, m_entries};
}

} // namespace vf
