/*
 * Keeps the loading state of one pane: a main session reads the folder, and each expanded outline
 * node has a session of its own. navigate records the folder and reload starts reading it; the
 * session's callbacks copy results into the public fields before the receiver sees them. When the
 * main read ends, in a listing or an error, the same callback starts the volume-space read.
 * Callbacks hold this object by QPointer, and the volume-space and child reads also compare a
 * generation or a session, so a result that arrives late changes nothing.
 */
#include "Browser/BrowserLoading.h"

#include "Platform/ResumeContext.h"

namespace vf {

// m_reads is declared before m_reader, so it copies the reader before the member below takes it by
// move. Swapping the declarations would hand the session an emptied reader.
BrowserLoading::BrowserLoading(DirectoryReader reader, Capacity capacity, Clock now)
    : m_reads(std::make_unique<DirectoryReadSession>(reader))
    , m_reader(std::move(reader))
    , m_capacity(std::move(capacity))
    , m_now(std::move(now))
{
}

BrowserLoading::~BrowserLoading()
{
    m_reads->invalidate();
    if (m_capacityTask)
        m_capacityTask->cancel();
    for (auto& [key, child] : m_children)
        child.session->invalidate();
}

// Only records the folder; reading it takes a call to reload. With newFolder false the URL alone
// is replaced, and the listing state, volume space and scroll behaviour carry over.
void BrowserLoading::navigate(URL folder, bool newFolder)
{
    assertMainThread();
    directory = std::move(folder);
    if (!newFolder)
        return;
    hasPartialListing = false;
    isLoaded = false;
    error = nullptr;
    m_opensAtTop = true;
    isLoadingFolder = true;
    // The old folder's space must not be shown for the new one, and without a read time the
    // interval cannot hold back the next read.
    volumeSpace.reset();
    m_capacityReadAt.reset();
}

void BrowserLoading::reload(bool showHidden, ApplicationsFolders applications, bool scrollToTop, bool invalidateCopy,
                            std::optional<BrowserOrdering::Snapshot> sortedBy, std::shared_ptr<PaneTask> after,
                            std::function<void(Result)> receive, std::function<void()> capacityChanged)
{
    assertMainThread();
    if (!directory)
        return;
    cancelAuxiliaryReads();
    // Captured now because the first delivery clears m_opensAtTop; the final Delivery can then
    // still say that it ends a progressive read.
    const bool progressive = m_opensAtTop;
    QPointer<BrowserLoading> weak(this);

    DirectoryReadSession::Progress onProgress = [weak, scrollToTop, receive](ListingUpdate listing, std::int64_t) {
        BrowserLoading* self = weak.data();
        if (!self)
            return;
        self->error = nullptr;
        self->directory = listing.folder;
        self->isLoadingFolder = false;
        // Both values are taken before the flags change. After navigate the first batch gets
        // landed and fromTop true; the second finds m_opensAtTop false and hasPartialListing true,
        // so both are false and the scroll position stays, even with scrollToTop.
        const bool landed = self->m_opensAtTop;
        const bool fromTop = self->m_opensAtTop || (scrollToTop && !self->hasPartialListing);
        self->m_opensAtTop = false;
        self->hasPartialListing = true;
        URL folder = listing.folder;
        // The order may have changed since the read began (DirectoryReadSession::reorder).
        Delivery delivery {std::move(folder), std::move(listing), landed, fromTop, self->m_reads->sortedBy(), false,
                           true};
        if (receive)
            receive(std::move(delivery));
    };

    DirectoryReadSession::Receive onOutcome = [weak, scrollToTop, progressive, receive,
                                               capacityChanged](DirectoryReadSession::Outcome outcome,
                                                                std::int64_t generation) {
        BrowserLoading* self = weak.data();
        if (!self)
            return;
        self->isLoadingFolder = false;
        if (!outcome) {
            // A failure leaves m_opensAtTop as it was, so if nothing was delivered yet, the next
            // reload is again progressive and its first listing still counts as landed.
            self->error = outcome.error();
            self->isLoaded = true;
            if (receive)
                receive(std::unexpected(outcome.error()));
        } else {
            self->error = nullptr;
            self->directory = outcome->folder;
            const bool landed = self->m_opensAtTop;
            const bool fromTop = self->m_opensAtTop || (scrollToTop && !self->hasPartialListing);
            self->m_opensAtTop = false;
            URL folder = outcome->folder;
            Delivery delivery {std::move(folder), std::move(*outcome), landed, fromTop, self->m_reads->sortedBy(), true,
                               progressive};
            if (receive)
                receive(std::move(delivery));
        }
        // receive may have started another read, or released this state.
        self = weak.data();
        // If receive began another read, the generations differ and that read's own outcome starts
        // the volume-space read.
        if (self && generation == self->m_reads->generation())
            self->refreshVolumeSpace(true, capacityChanged);
    };

    m_reads->load(*directory, showHidden, std::move(applications), invalidateCopy, sortedBy, std::move(after),
                  progressive, std::move(onProgress), std::move(onOutcome));
}

void BrowserLoading::refreshVolumeSpace(bool force, std::function<void()> changed)
{
    assertMainThread();
    if (!directory)
        return;
    const auto now = m_now();
    if (!force) {
        // A read whose result was dropped (the pane moved on) is over, not running.
        if (isReadingVolumeSpace())
            return;
        if (m_capacityReadAt) {
            // A clock that moved back does not hold the read back.
            const auto age = now - *m_capacityReadAt;
            // With a last read at 12:00:00, a call at 12:00:03 returns here, while one at 12:00:05
            // reads again. A clock set back by ten seconds gives an age of -10 and also reads.
            if (age >= decltype(age)::zero() && age < kCapacityInterval)
                return;
        }
    }
    if (m_capacityTask)
        m_capacityTask->cancel();
    m_capacityReadAt = now;
    // The coroutine receives its own task, so it can notice its cancellation even after
    // m_capacityTask holds a newer one.
    auto task = PaneTask::make();
    m_capacityTask = task;
    PaneTask::start(task,
                    readCapacity(QPointer<BrowserLoading>(this), m_capacity, *directory, m_reads->generation(), force,
                                 std::move(changed), task),
                    "BrowserLoading.volumeSpace");
}

QCoro::Task<void> BrowserLoading::readCapacity(QPointer<BrowserLoading> self, Capacity capacity, URL folder,
                                               std::int64_t generation, bool force, std::function<void()> changed,
                                               std::shared_ptr<PaneTask> task)
{
    co_await PaneTask::nextTurn();
    if (!self || task->isCancelled())
        co_return;
    auto reading = capacity(folder);
    std::optional<VolumeSpace> space = co_await std::move(reading);
    // Only while the pane still shows the folder it was read for.
    if (!self || task->isCancelled() || self->m_reads->generation() != generation || !self->directory
        || !(*self->directory == folder))
        co_return;
    // Compared before the value is overwritten. An empty reading is stored too and counts as a
    // change only if a space was known before. The task is cleared ahead of the callback, which
    // may then ask for another read, and self is not touched after it.
    const bool differs = space != self->volumeSpace;
    self->volumeSpace = space;
    self->m_capacityTask.reset();
    if ((differs || force) && changed)
        changed();
}

QCoro::Task<std::optional<VolumeSpace>> BrowserLoading::readVolumeSpace(URL folder)
{
    return VolumeSpace::read(std::move(folder));
}

void BrowserLoading::showResults(bool loaded)
{
    assertMainThread();
    m_reads->invalidate();
    cancelAuxiliaryReads();
    isLoadingFolder = false;
    error = nullptr;
    hasPartialListing = false;
    isLoaded = loaded;
}

std::shared_ptr<PaneTask> BrowserLoading::loadChildren(const std::shared_ptr<FileNode>& node, bool showHidden,
                                                       ApplicationsFolders applications,
                                                       std::function<void(std::vector<FileEntry>)> receive)
{
    assertMainThread();
    auto it = m_children.find(node.get());
    // While a read runs, a second caller shares its task and its own receive is dropped; the first
    // caller's receive gets the entries.
    if (it != m_children.end() && it->second.session->task())
        return it->second.session->task();
    auto session = std::make_unique<DirectoryReadSession>(m_reader);
    DirectoryReadSession* sessionPointer = session.get();
    // Registered before load, because the callback ignores an outcome whose session is not in the
    // map. Holding the node keeps its address, the map key, from being reused by another node.
    m_children[node.get()] = ChildRead {node, std::move(session)};
    QPointer<BrowserLoading> weak(this);
    QPointer<DirectoryReadSession> weakSession(sessionPointer);
    const FileNode* key = node.get();
    DirectoryReadSession::Receive onOutcome = [weak, weakSession, key, receive](DirectoryReadSession::Outcome outcome,
                                                                                 std::int64_t) {
        BrowserLoading* self = weak.data();
        if (!self || !weakSession)
            return;
        auto found = self->m_children.find(key);
        // A node cancelled and expanded again has a new session under the same key, so the session
        // tells an old outcome from the current one.
        if (found == self->m_children.end() || found->second.session.get() != weakSession.data())
            return;
        // Removed before receive runs, so receive may start another read of the same node.
        self->m_children.erase(found);
        if (receive)
            receive(outcome ? outcome->plainEntries() : std::vector<FileEntry> {});
    };
    return sessionPointer->load(node->entry.url(), showHidden, std::move(applications), false, std::nullopt, nullptr,
                                false, nullptr, std::move(onOutcome));
}

void BrowserLoading::cancelAuxiliaryReads()
{
    if (m_capacityTask) {
        // A finished read clears m_capacityTask itself, so a task found here has stored no result,
        // and its start time must not delay the next read.
        m_capacityReadAt.reset();
        m_capacityTask->cancel();
    }
    m_capacityTask.reset();
    cancelChildren();
}

void BrowserLoading::cancelChildren()
{
    for (auto& [key, child] : m_children)
        child.session->invalidate();
    m_children.clear();
}

} // namespace vf
