#include "Model/DirectoryEnumeration.h"

#include "Model/ContentType.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Support/OwnThread.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// Names handed to a status reader at once: large enough that a hand-over costs little per item,
// small enough that the first batch is shared out too.
constexpr std::size_t kChunk = 128;

// Threads that read items' status beside the reading thread, which joins them once it has read
// a batch's names: the status reads of one folder go on side by side.
std::size_t helperCount()
{
    static const std::size_t count = std::size_t(std::clamp(QThread::idealThreadCount() - 1, 0, 3));
    return count;
}

} // namespace

std::size_t DirectoryEnumeration::statusThreads()
{
    return helperCount() + 1;
}

// The directory being read, kept open until its items' status has been read.
struct DirectoryEnumeration::OpenFolder {
    explicit OpenFolder(DIR* stream, URL folder)
        : stream(stream)
        , items(std::move(folder))
    {
    }
    ~OpenFolder() { ::closedir(stream); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    DIR* stream;
    FileEntry::FolderItems items;
};

namespace {

struct Chunk {
    std::shared_ptr<const DirectoryEnumeration::OpenFolder> folder;
    std::vector<std::string> names;
    std::size_t slot = 0;
};

// The chunk's entries; an item gone since its name was read is left out. Stops at its next item
// once cancelled.
std::vector<FileEntry> build(const Chunk& chunk, const std::atomic<bool>& cancelled)
{
    std::vector<FileEntry> entries;
    entries.reserve(chunk.names.size());
    const int descriptor = ::dirfd(chunk.folder->stream);
    for (const std::string& name : chunk.names) {
        if (cancelled.load(std::memory_order_relaxed))
            throw Cancelled();
        if (std::optional<FileEntry> entry = FileEntry::fromFolderItem(descriptor, chunk.folder->items, name))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// Chunks of names handed over by the reading thread, each read and built by whichever thread
// takes it into a slot of its own, and appended to the batch's entries in the order their names
// were read in by whichever thread finds the next slot ready. Helper threads of their own do it
// meanwhile (the status reads block on the disk); at the end the reading thread takes what is
// left itself. Nothing else touches the entries until finish() or abandon() returned.
class Builder : public std::enable_shared_from_this<Builder> {
public:
    Builder(const std::atomic<bool>& cancelled, std::vector<FileEntry>& into)
        : m_cancelled(cancelled)
        , m_into(into)
    {
    }

    void hand(Chunk chunk)
    {
        bool startHelper = false;
        {
            std::lock_guard lock(m_mutex);
            chunk.slot = m_slots.size();
            m_slots.emplace_back();
            m_ready.push_back(false);
            m_queue.push_back(std::move(chunk));
            if (m_helpers < helperCount()) {
                ++m_helpers;
                startHelper = true;
            }
        }
        if (!startHelper)
            return;
        try {
            OwnThread::start([builder = shared_from_this()] {
                while (std::optional<Chunk> taken = builder->take(true))
                    builder->run(*taken);
            });
        } catch (const std::system_error&) {
            // No thread to be had: the reading thread builds the chunks itself.
            std::lock_guard lock(m_mutex);
            --m_helpers;
        }
    }

    // Appends what is left of every handed chunk's entries, in order.
    void finish()
    {
        while (std::optional<Chunk> taken = take(false))
            run(*taken);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_building == 0 && !m_appending; });
        if (!m_failure)
            appendReady(lock);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    // Stops, once the chunks being built and appended are done; the entries are then dropped.
    void abandon() noexcept
    {
        std::unique_lock lock(m_mutex);
        m_queue.clear();
        m_changed.wait(lock, [this] { return m_building == 0 && !m_appending; });
    }

private:
    // The oldest chunk not taken yet; none when there is none, and then a helper is done.
    std::optional<Chunk> take(bool helper)
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) {
            if (helper)
                --m_helpers;
            return std::nullopt;
        }
        std::optional<Chunk> chunk = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_building;
        return chunk;
    }

    void run(const Chunk& chunk)
    {
        std::vector<FileEntry> entries;
        std::exception_ptr failure;
        try {
            entries = build(chunk, m_cancelled);
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock lock(m_mutex);
        --m_building;
        if (failure && !m_failure)
            m_failure = failure;
        m_slots[chunk.slot] = std::move(entries);
        m_ready[chunk.slot] = true;
        if (!m_appending && !m_failure)
            appendReady(lock);
        m_changed.notify_all();
    }

    // Appends the slots that are ready next, without the lock held; one thread at a time.
    void appendReady(std::unique_lock<std::mutex>& lock)
    {
        m_appending = true;
        while (m_appended < m_slots.size() && m_ready[m_appended]) {
            std::vector<FileEntry> entries = std::move(m_slots[m_appended]);
            ++m_appended;
            lock.unlock();
            std::exception_ptr failure;
            try {
                std::move(entries.begin(), entries.end(), std::back_inserter(m_into));
            } catch (...) {
                failure = std::current_exception();   // no room: the read fails
            }
            entries.clear();
            lock.lock();
            if (failure) {
                if (!m_failure)
                    m_failure = failure;
                break;
            }
        }
        m_appending = false;
        m_changed.notify_all();
    }

    const std::atomic<bool>& m_cancelled;
    std::vector<FileEntry>& m_into;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_queue;
    std::vector<std::vector<FileEntry>> m_slots;
    std::vector<bool> m_ready;
    std::size_t m_appended = 0;   // slots appended so far
    bool m_appending = false;
    std::size_t m_building = 0;
    std::size_t m_helpers = 0;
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

DirectoryEnumeration::DirectoryEnumeration(URL folder, const ApplicationsFolders& applications, bool showHidden)
    : m_folder(std::move(folder))
    , m_unopened(applications)
    , m_showHidden(showHidden)
{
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
    m_open.reset();
}

DirectoryLoader::Batch DirectoryEnumeration::next()
{
    if (m_unopened) {
        m_folder = FileEntry::openedFolder(m_folder);
        m_directories = m_unopened->directories(m_folder);
        m_unopened.reset();
    }
    DirectoryLoader::Batch batch {m_folder, {}, false};
    batch.entries.reserve(m_batchSize);
    // Items gone between the reading of their names and of their status leave a batch short.
    do
        batch.complete = gather(batch.entries, m_batchSize, {});
    while (!batch.complete && batch.entries.size() < m_batchSize);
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
    DIR* stream = nullptr;
    if (descriptor >= 0) {
        stream = ::fdopendir(descriptor);
        if (!stream) {
            const int code = errno;
            ::close(descriptor);
            errno = code;
        }
    }
    if (stream) {
        m_open = std::make_shared<const OpenFolder>(stream, m_directories[m_current]);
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
    std::size_t gathered = into.size();   // with the names taken in this call
    Chunk chunk;
    chunk.names.reserve(std::min(kChunk, stopAt - gathered));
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
        if (chunk.names.empty())
            return;
        if (!builder && more && gathered < stopAt)
            builder = std::make_shared<Builder>(m_cancelled, into);
        if (builder) {
            builder->hand(std::move(chunk));
        } else {
            std::vector<FileEntry> entries = build(chunk, m_cancelled);
            std::move(entries.begin(), entries.end(), std::back_inserter(into));
        }
        chunk = Chunk {};
        chunk.names.reserve(kChunk);
    };
    const auto finish = [&](bool complete) {
        handOver(false);
        if (builder) {
            builder->finish();
            builder = nullptr;
        }
        return complete;
    };

    for (;;) {
        if (isCancelled())
            throw Cancelled();
        if (m_current >= m_directories.size())
            return finish(true);
        if (!m_open && !openCurrent())
            continue;
        errno = 0;
        const dirent* record = ::readdir(m_open->stream);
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
        if (!chunk.folder)
            chunk.folder = m_open;
        chunk.names.push_back(std::move(*name));
        ++gathered;
        if (gathered == stopAt)
            return finish(false);
        if (chunk.names.size() == kChunk)
            handOver(true);
    }
}

} // namespace vf
