#include "Model/DirectoryLoader.h"

#include "Model/ContentType.h"
#include "Model/DirectoryEnumeration.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/OneShot.h"
#include "Platform/SerialQueue.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>

#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vf::DirectoryLoader {

namespace {

// Work on an own thread hands back its failure instead of throwing on that thread.
template<class T>
using Outcome = std::expected<T, std::exception_ptr>;

template<class F>
auto outcomeOf(F&& work) -> Outcome<std::invoke_result_t<F>>
{
    try {
        return work();
    } catch (...) {
        return std::unexpected(std::current_exception());
    }
}

template<class T>
T valueOf(Outcome<T> outcome)
{
    if (!outcome)
        std::rethrow_exception(outcome.error());
    return std::move(*outcome);
}

// Items of container copies get the kind of what they stand for.
void markCopyKind(FileEntry& entry, const ContainerCopyStore& store, bool isEngineFolder)
{
    if (store.isContainerTop(entry.url())) {
        entry = entry.with(QCoreApplication::translate("DirectoryLoader", "Container",
                                                       "Kind of item: a Docker container’s files"),
                           std::nullopt);
    } else if (isEngineFolder && store.isStack(entry.url())) {
        entry = entry.with(QCoreApplication::translate("DirectoryLoader", "Stack",
                                                       "Kind of item: a Compose project’s containers"),
                           std::nullopt);
    }
}

// The whole folder, with the kinds of container copies. A cancelled token stops it at its next item.
std::vector<FileEntry> entries(const URL& opened, bool showHidden, const ApplicationsFolders& applications,
                               const CopyProviders& copies, const CancelToken& token)
{
    const ContainerCopyStore& store = copies.containerCopies();
    const bool isEngineFolder = store.engineFolder(opened).has_value();
    DirectoryEnumeration enumeration(opened, applications.directories(opened), showHidden);
    std::vector<FileEntry> read = enumeration.all([&token] { token.throwIfCancelled(); });
    token.throwIfCancelled();
    for (FileEntry& entry : read)
        markCopyKind(entry, store, isEngineFolder);
    return read;
}

Outcome<Listing> wholeListing(const URL& folder, bool showHidden, const ApplicationsFolders& applications,
                              const CopyProviders& copies, const CancelToken& token = {})
{
    return outcomeOf([&] {
        URL opened = FileEntry::openedFolder(folder);
        std::vector<FileEntry> read = entries(opened, showHidden, applications, copies, token);
        return Listing {std::move(opened), std::move(read)};
    });
}

Outcome<Listing> previewListing(const URL& folder, bool showHidden, const ApplicationsFolders& applications,
                                std::size_t limit, const CancelToken& token)
{
    return outcomeOf([&] {
        URL opened = FileEntry::openedFolder(folder);
        DirectoryEnumeration enumeration(opened, applications.directories(opened), showHidden);
        std::size_t met = 0;
        // Items whose values cannot be read count too: the limit is on what the folder holds.
        const auto beforeItem = [&] {
            token.throwIfCancelled();
            if (met >= limit)
                throw FileError(FileError::Code::tooLarge);
            ++met;
        };
        std::vector<FileEntry> read = enumeration.all(beforeItem);
        return Listing {std::move(opened), std::move(read)};
    });
}

Outcome<Batch> nextBatch(DirectoryEnumeration& enumeration)
{
    return outcomeOf([&] { return enumeration.next(); });
}

using Read = std::optional<Outcome<Batch>>;

std::mutex holdMutex;
std::weak_ptr<FirstBatchHold::State> currentHold;

} // namespace

struct FirstBatchHold::State {
    std::mutex mutex;
    bool ended = false;
    std::vector<std::shared_ptr<OneShot<bool>>> waiting;

    // What a stream waits on after its first batch; none once the hold has ended.
    std::shared_ptr<OneShot<bool>> join()
    {
        std::lock_guard lock(mutex);
        if (ended)
            return nullptr;
        return waiting.emplace_back(std::make_shared<OneShot<bool>>());
    }

    void end()
    {
        std::vector<std::shared_ptr<OneShot<bool>>> released;
        {
            std::lock_guard lock(mutex);
            ended = true;
            released.swap(waiting);
        }
        for (const auto& stream : released)
            stream->answer(true);
    }
};

FirstBatchHold::FirstBatchHold()
    : m_state(std::make_shared<State>())
{
    std::lock_guard lock(holdMutex);
    currentHold = m_state;
}

FirstBatchHold::~FirstBatchHold()
{
    {
        std::lock_guard lock(holdMutex);
        if (currentHold.lock() == m_state)
            currentHold.reset();
    }
    m_state->end();
}

namespace {

std::shared_ptr<FirstBatchHold::State> heldStreams()
{
    std::lock_guard lock(holdMutex);
    return currentHold.lock();
}

// Waits until the hold ends or the stream is cancelled.
QCoro::Task<void> heldUntilEnded(std::shared_ptr<OneShot<bool>> held, CancelToken token)
{
    const CancelToken::Registration cancelled = token.onCancel([held] { held->answer(false); });
    co_await OneShot<bool>::wait(held);
    token.throwIfCancelled();
}

QCoro::Task<Read> firstRead(std::shared_ptr<OneShot<Read>> shot)
{
    co_return co_await OneShot<Read>::wait(std::move(shot));
}

// The batches of a local folder, read one ahead of `receive`, on the thread that awaits this; the
// first one's read is already under way and answers `first`.
QCoro::Task<void> streamRead(std::shared_ptr<DirectoryEnumeration> enumeration, std::shared_ptr<OneShot<Read>> first,
                             std::shared_ptr<FirstBatchHold::State> hold, Receive receive, CancelToken token)
{
    // Stops a read still running on its thread at its next item; nobody waits for its result.
    const CancelToken::Registration stopping = token.onCancel([enumeration, first] {
        enumeration->cancel();
        first->answer(std::nullopt);
    });
    token.throwIfCancelled();

    // A read ahead that nobody will take stops at its next item, whichever way the stream ends.
    struct StopOnExit {
        std::shared_ptr<DirectoryEnumeration> enumeration;
        ~StopOnExit() { enumeration->cancel(); }
    } stopOnExit {enumeration};

    auto reading = [enumeration] { return nextBatch(*enumeration); };
    QCoro::Task<Read> pending = firstRead(std::move(first));
    for (;;) {
        auto read = co_await std::move(pending);
        if (!read)
            throw Cancelled();
        Batch batch = valueOf(std::move(*read));
        token.throwIfCancelled();
        const bool complete = batch.complete;
        // A hold lets the first batch through and keeps the next read back until it ends.
        const std::shared_ptr<OneShot<bool>> held = hold && !complete ? hold->join() : nullptr;
        hold.reset();
        // The next batch is read while the receiver takes this one: one batch ahead, no more.
        if (!complete && !held)
            pending = OwnThread::runUnlessCancelled(token, reading);
        co_await receive(std::move(batch));
        if (complete)
            co_return;
        token.throwIfCancelled();
        if (held) {
            co_await heldUntilEnded(held, token);
            pending = OwnThread::runUnlessCancelled(token, reading);
        }
    }
}

} // namespace

// The batches go from the reading threads to `receive` through a thread of the loader's own: a
// busy caller's thread (the GUI's, laying out the batch before) never holds the next one back.
const SerialQueue& handingQueue()
{
    static const SerialQueue& handing = SerialQueue::lasting("vf-stream");
    return handing;
}

QCoro::Task<void> stream(URL folder, bool showHidden, ApplicationsFolders applications, CopyProviders copies,
                         Receive receive, CancelToken token)
{
    token.throwIfCancelled();
    if (const auto provider = copies.provider(folder)) {
        co_await provider->refresh(folder);
        auto reading = [folder, showHidden, applications, copies] {
            return wholeListing(folder, showHidden, applications, copies);
        };
        Listing listing = valueOf(co_await OwnThread::run(std::move(reading)));
        Batch whole {std::move(listing.folder), std::move(listing.entries), true};
        co_await receive(std::move(whole));
        co_return;
    }

    // Made without touching the disk: the first batch's thread opens the folder, while the table
    // of types by name is made.
    ContentType::prepare();
    const auto enumeration = std::make_shared<DirectoryEnumeration>(folder, applications, showHidden);
    const SerialQueue& handing = handingQueue();
    // The first batch's thread is started from here, as the caller's own work.
    auto first = std::make_shared<OneShot<Read>>();
    OwnThread::start([first, enumeration] { first->answer(Read(nextBatch(*enumeration))); });
    auto streaming = [&, hold = heldStreams()] { return streamRead(enumeration, first, hold, receive, token); };
    co_await handing.within<void>(std::move(streaming));
}

QCoro::Task<Listing> load(URL folder, bool showHidden, ApplicationsFolders applications, CopyProviders copies,
                          CancelToken token)
{
    token.throwIfCancelled();
    if (const auto provider = copies.provider(folder))
        co_await provider->refresh(folder);
    token.throwIfCancelled();
    auto reading = [folder, showHidden, applications, copies, token] {
        return wholeListing(folder, showHidden, applications, copies, token);
    };
    // A superseded read hands back at once; its thread stops at its next item.
    auto read = co_await OwnThread::runUnlessCancelled(token, std::move(reading));
    if (!read)
        throw Cancelled();
    co_return valueOf(std::move(*read));
}

QCoro::Task<std::vector<std::optional<FileEntry>>> loadItems(std::vector<URL> items, CopyProviders copies)
{
    auto reading = [items = std::move(items), copies] {
        const ContainerCopyStore& store = copies.containerCopies();
        std::vector<std::optional<FileEntry>> read;
        read.reserve(items.size());
        for (const URL& item : items) {
            // Read as the folder's listing reads its items, relative to the opened folder.
            const URL folder = item.deletingLastPathComponent();
            const std::string path = folder.path();
            std::optional<FileEntry> entry;
            const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (descriptor >= 0) {
                entry = FileEntry::fromFolderItem(descriptor, folder, item.lastPathComponent());
                ::close(descriptor);
            }
            if (entry)
                markCopyKind(*entry, store, store.engineFolder(folder).has_value());
            read.push_back(std::move(entry));
        }
        return read;
    };
    co_return co_await OwnThread::run(std::move(reading));
}

QCoro::Task<Listing> loadPreview(URL folder, bool showHidden, ApplicationsFolders applications, CopyProviders copies,
                                 std::size_t limit, CancelToken token)
{
    token.throwIfCancelled();
    if (const auto provider = copies.provider(folder))
        co_await provider->previewFolder(folder);
    token.throwIfCancelled();
    auto reading = [folder, showHidden, applications, limit, token] {
        return previewListing(folder, showHidden, applications, limit, token);
    };
    auto read = co_await OwnThread::runUnlessCancelled(token, std::move(reading));
    if (!read)
        throw Cancelled();
    co_return valueOf(std::move(*read));
}

} // namespace vf::DirectoryLoader
