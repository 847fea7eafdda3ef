#include "Model/DirectoryEnumeration.h"

#include "Platform/DirectoryEntryName.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vf {

DirectoryEnumeration::DirectoryEnumeration(URL folder, std::vector<URL> directories, bool showHidden)
    : m_folder(std::move(folder))
    , m_directories(std::move(directories))
    , m_showHidden(showHidden)
{
}

DirectoryEnumeration::~DirectoryEnumeration()
{
    closeIterator();
}

void DirectoryEnumeration::cancel() noexcept
{
    m_cancelled.store(true, std::memory_order_release);
}

bool DirectoryEnumeration::isCancelled() const noexcept
{
    return m_cancelled.load(std::memory_order_acquire);
}

void DirectoryEnumeration::closeIterator() noexcept
{
    if (m_iterator)
        ::closedir(m_iterator);
    m_iterator = nullptr;
}

DirectoryLoader::Batch DirectoryEnumeration::next()
{
    DirectoryLoader::Batch batch {m_folder, {}, false};
    batch.entries.reserve(m_batchSize);
    batch.complete = gather(batch.entries, m_batchSize, {});
    if (!batch.complete)
        m_batchSize = std::min(m_batchSize * 2, DirectoryLoader::kLargestBatchSize);
    return batch;
}

std::vector<FileEntry> DirectoryEnumeration::all(const std::function<void()>& beforeItem)
{
    std::vector<FileEntry> entries;
    gather(entries, SIZE_MAX, beforeItem);
    return entries;
}

bool DirectoryEnumeration::gather(std::vector<FileEntry>& into, std::size_t stopAt,
                                  const std::function<void()>& beforeItem)
{
    for (;;) {
        if (isCancelled())
            throw Cancelled();
        if (m_current >= m_directories.size())
            return true;
        if (!m_iterator) {
            m_failure.reset();
            const std::string path = m_directories[m_current].path();
            const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (descriptor >= 0) {
                m_iterator = ::fdopendir(descriptor);
                if (!m_iterator) {
                    const int code = errno;
                    ::close(descriptor);
                    errno = code;
                }
            }
            if (m_iterator)
                m_items.emplace(m_directories[m_current]);
            if (!m_iterator) {
                // Said as it is: a folder deleted meanwhile is not a refused one.
                if (m_current == 0)
                    FileError::throwForErrno(errno);
                ++m_current;
                continue;
            }
        }
        errno = 0;
        const dirent* record = ::readdir(m_iterator);
        if (!record) {
            if (errno != 0)
                m_failure = errno;
            if (m_failure && m_current == 0)
                FileError::throwForErrno(*m_failure);
            closeIterator();
            ++m_current;
            continue;
        }
        const auto name = DirectoryEntryName::read(record);
        if (!name || *name == "." || *name == "..")
            continue;
        if (!m_showHidden && name->starts_with('.'))
            continue;
        if (beforeItem)
            beforeItem();
        if (auto entry = FileEntry::fromFolderItem(::dirfd(m_iterator), *m_items, *name))
            into.push_back(std::move(*entry));
        if (into.size() == stopAt)
            return false;
    }
}

} // namespace vf
