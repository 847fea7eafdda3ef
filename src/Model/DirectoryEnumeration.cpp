#include "Model/DirectoryEnumeration.h"

#include "Model/ContentType.h"
#include "Platform/CpuPool.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// Items read together and handed to the builder at once: large enough that a hand-over costs
// little per item, small enough that the builder starts soon.
constexpr std::size_t kChunk = 256;

// What the reading thread learnt of one item.
struct Item {
    std::string name;
    struct statx status;
    std::optional<bool> targetIsDirectory;   // for a link whose target could be read
    bool readable = true;                    // false: listed by its name alone
};

struct Chunk {
    std::shared_ptr<const FileEntry::FolderItems> folder;
    std::vector<Item> items;
    std::size_t slot = 0;
};

std::vector<FileEntry> build(const Chunk& chunk)
{
    std::vector<FileEntry> entries;
    entries.reserve(chunk.items.size());
    for (const Item& item : chunk.items) {
        if (item.readable)
            entries.push_back(FileEntry::fromFolderItemStatus(*chunk.folder, item.name, item.status,
                                                              item.targetIsDirectory));
        else
            entries.push_back(FileEntry::nameOnly(chunk.folder->folder, item.name));
    }
    return entries;
}

// Chunks handed over by the reading thread, each built by a job of its own on the CPU pool into
// its own slot, so that whoever builds a chunk and in whatever order, the entries keep the order
// they were read in. At the end the reading thread builds what the pool has not taken yet itself:
// a busy pool holds it up by no more than the chunks being built, and no pool thread ever waits.
class Builder : public std::enable_shared_from_this<Builder> {
public:
    void hand(Chunk chunk)
    {
        {
            std::lock_guard lock(m_mutex);
            chunk.slot = m_slots.size();
            m_slots.emplace_back();
            m_queue.push_back(std::move(chunk));
        }
        startOnPool(cpuPool(), [builder = shared_from_this()] { builder->buildOne(); });
    }

    // Every handed chunk's entries, in order.
    std::vector<std::vector<FileEntry>> finish()
    {
        while (buildOne()) {
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_building == 0; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        return std::move(m_slots);
    }

    // Stops without the entries, once the chunks being built are done.
    void abandon() noexcept
    {
        std::unique_lock lock(m_mutex);
        m_queue.clear();
        m_changed.wait(lock, [this] { return m_building == 0; });
    }

private:
    // Builds the oldest chunk not taken yet; false when there was none.
    bool buildOne()
    {
        std::optional<Chunk> chunk;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return false;
            chunk = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_building;
        }
        std::vector<FileEntry> entries;
        std::exception_ptr failure;
        try {
            entries = build(*chunk);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        --m_building;
        if (failure && !m_failure)
            m_failure = failure;
        m_slots[chunk->slot] = std::move(entries);
        m_changed.notify_all();
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_queue;
    std::vector<std::vector<FileEntry>> m_slots;
    std::size_t m_building = 0;
    std::exception_ptr m_failure;
};

} // namespace

DirectoryEnumeration::DirectoryEnumeration(URL folder, std::vector<URL> directories, bool showHidden)
    : m_folder(std::move(folder))
    , m_directories(std::move(directories))
    , m_showHidden(showHidden)
{
    // The first entries need the table of types by name; it is made meanwhile, while their
    // status is read.
    ContentType::prepare();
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
    // Once the first rows are on screen every batch costs the list a layout and a paint: grow fast.
    if (!batch.complete)
        m_batchSize = std::min(m_batchSize * DirectoryLoader::kBatchGrowth, DirectoryLoader::kLargestBatchSize);
    return batch;
}

std::vector<FileEntry> DirectoryEnumeration::all(const std::function<void()>& beforeItem)
{
    std::vector<FileEntry> entries;
    gather(entries, SIZE_MAX, beforeItem);
    return entries;
}

bool DirectoryEnumeration::openCurrent()
{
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
    if (m_iterator) {
        m_items = std::make_shared<const FileEntry::FolderItems>(m_directories[m_current]);
        return true;
    }
    // Said as it is: a folder deleted meanwhile is not a refused one.
    if (m_current == 0)
        FileError::throwForErrno(errno);
    ++m_current;
    return false;
}

bool DirectoryEnumeration::gather(std::vector<FileEntry>& into, std::size_t stopAt,
                                  const std::function<void()>& beforeItem)
{
    const unsigned mask = FileEntry::folderItemMask();
    std::size_t gathered = into.size();
    Chunk chunk;
    chunk.items.reserve(std::min(kChunk, stopAt - gathered));
    std::shared_ptr<Builder> builder;
    // A failure or cancellation drops what was gathered in this call, and stops the builder first.
    struct Abandon {
        std::shared_ptr<Builder>& builder;
        ~Abandon()
        {
            if (builder)
                builder->abandon();
        }
    } abandon {builder};

    // `more`: whether reading goes on after this chunk; only then does building it meanwhile pay.
    const auto handOver = [&](bool more) {
        if (chunk.items.empty())
            return;
        if (!builder && more && gathered < stopAt)
            builder = std::make_shared<Builder>();
        if (builder) {
            builder->hand(std::move(chunk));
        } else {
            std::vector<FileEntry> entries = build(chunk);
            std::move(entries.begin(), entries.end(), std::back_inserter(into));
        }
        chunk = Chunk {};
        chunk.items.reserve(kChunk);
    };
    const auto finish = [&](bool complete) {
        handOver(false);
        if (builder) {
            std::shared_ptr<Builder> done = std::exchange(builder, nullptr);
            for (std::vector<FileEntry>& entries : done->finish())
                std::move(entries.begin(), entries.end(), std::back_inserter(into));
        }
        return complete;
    };

    for (;;) {
        if (isCancelled())
            throw Cancelled();
        if (m_current >= m_directories.size())
            return finish(true);
        if (!m_iterator && !openCurrent())
            continue;
        errno = 0;
        const dirent* record = ::readdir(m_iterator);
        if (!record) {
            if (errno != 0)
                m_failure = errno;
            if (m_failure && m_current == 0)
                FileError::throwForErrno(*m_failure);
            closeIterator();
            ++m_current;
            // Each chunk is of one folder.
            handOver(m_current < m_directories.size());
            continue;
        }
        auto name = DirectoryEntryName::read(record);
        if (!name || *name == "." || *name == "..")
            continue;
        if (!m_showHidden && name->starts_with('.'))
            continue;
        if (beforeItem)
            beforeItem();
        const int folder = ::dirfd(m_iterator);
        if (!chunk.folder)
            chunk.folder = m_items;
        Item& item = chunk.items.emplace_back();
        if (::statx(folder, name->c_str(), FileEntry::folderItemFlags(false), mask, &item.status) != 0) {
            // Gone since the folder was read: left out. Anything else keeps the name listed.
            if (errno == ENOENT) {
                chunk.items.pop_back();
                continue;
            }
            item.readable = false;
        } else if (S_ISLNK(item.status.stx_mode)) {
            struct statx target {};
            if (::statx(folder, name->c_str(), FileEntry::folderItemFlags(true), mask, &target) == 0)
                item.targetIsDirectory = S_ISDIR(target.stx_mode);
        }
        item.name = std::move(*name);
        ++gathered;
        if (gathered == stopAt)
            return finish(false);
        if (chunk.items.size() == kChunk)
            handOver(true);
    }
}

} // namespace vf
