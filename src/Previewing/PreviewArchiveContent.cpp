/*
 * Runs coroutines that extract an archive member into a lease on disk and takes over their result
 * once they return. select() serves the detail view and exportMember() serves commands; both call
 * cancel() first, which raises the two request counters. A coroutine that resumes afterwards finds
 * a number other than its own and leaves without touching the lease, the error or the loading
 * flag. draggedPage() starts nothing: it hands out the file of the lease that an earlier request
 * left here.
 */
#include "Previewing/PreviewArchiveContent.h"

#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Prefs/BookFormat.h"
#include "Previewing/PreviewCommandTarget.h"
#include "Previewing/PreviewItem.h"
#include "Previewing/PreviewSession.h"
#include "Previews/ArchiveLister.h"
#include "Support/OwnThread.h"

#include <mutex>

namespace vf {

namespace {

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A member of the archive that is a file, not a folder.
const PreviewItem::Member* fileMember(const PreviewItem* item)
{
    // A null item, an item without a member, a member without a node and a folder all end as
    // nullptr, so callers need a single test.
    const PreviewItem::Member* member = item ? item->member() : nullptr;
    return member && member->node && !member->node->isDirectory ? member : nullptr;
}

bool isPicture(const PreviewItem::Member& member)
{
    const QString name = member.path.empty() ? QString() : member.path.back();
    // For "cover.JPG" the dot is at 5 and "jpg" is looked up. A name without a dot gives -1 and
    // ".png" gives 0, so neither counts as a picture; an empty path takes the same way out through
    // the empty name.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && BookFormat::images().contains(name.mid(dot + 1).toLower());
}

} // namespace

PreviewArchiveContent::PreviewArchiveContent(const CopyProviders& copies, QObject* parent)
    : QObject(parent), m_previewRoot(copies.previewRoot()), m_clipboardRoot(copies.clipboardRoot())
{
}

PreviewArchiveContent::~PreviewArchiveContent()
{
    // Cleared first because cancel() ends in changed(), which would otherwise call a listener
    // while this object is being destroyed.
    onChange = nullptr;
    onReady = nullptr;
    cancel();
}

void PreviewArchiveContent::changed()
{
    if (onChange)
        onChange();
}

void PreviewArchiveContent::cancel()
{
    // Taken out before the state is cleared and used only at the end, so a prompt callback that
    // calls cancel() again finds no access and does not dismiss the prompt twice.
    const std::shared_ptr<PreviewArchiveAccess> access = m_archiveAccess.lock();
    m_archiveAccess.reset();
    // Cancelling a task asks it to stop but does not undo a result it already has. The raised
    // numbers are what make extract() and exporting() drop such a result.
    ++m_previewID;
    ++m_commandID;
    for (SharedTask<void>* task : {&m_task, &m_commandTask}) {
        if (task->isValid())
            task->cancel();
        *task = {};
    }
    m_isLoading = false;
    if (access && access->cancelPassword)
        access->cancelPassword();
    changed();
}

void PreviewArchiveContent::close()
{
    cancel();
    m_lease.reset();
    m_error = nullptr;
    onChange = nullptr;
    onReady = nullptr;
}

void PreviewArchiveContent::select(PreviewSession& session)
{
    cancel();
    m_lease.reset();
    m_error = nullptr;
    const std::shared_ptr<PreviewItem>& item = session.selected();
    const PreviewItem::Member* member = fileMember(item.get());
    const std::shared_ptr<PreviewArchiveAccess>& access = session.archiveAccess();
    // Every cached extraction, pictures too, goes under the previews folder: only it is
    // budget-walked, and a dragged page is retained there until the next launch.
    if (!member || !access || !access->source() || !m_previewRoot)
        return;
    // Kept weakly in the member, for cancel() to reach the prompt; the running coroutine holds the
    // strong reference.
    m_archiveAccess = access;
    m_isLoading = true;
    // The number is read after cancel() raised it, so it matches this run until the next cancel().
    // The item is captured weakly, so a slow extraction does not keep a deselected item alive.
    auto make = [self = QPointer(this), session = QPointer(&session), id = m_previewID, revision = session.revision(),
                 item = std::weak_ptr(item), access, path = member->path, base = *m_previewRoot](CancelToken token) {
        return extract(self, session, id, revision, item, access, path, base, std::move(token));
    };
    m_task = SharedTask<void>::start(std::move(make));
    changed();
}

// Static, with guarded pointers, because this object and the session can both go while the copy is
// awaited; neither may be used before the check that follows the await.
QCoro::Task<void> PreviewArchiveContent::extract(QPointer<PreviewArchiveContent> self, QPointer<PreviewSession> session,
                                                 std::uint64_t id, std::int64_t revision,
                                                 std::weak_ptr<PreviewItem> item,
                                                 std::shared_ptr<PreviewArchiveAccess> access,
                                                 PreviewArchiveLease::Path member, URL base, CancelToken token)
{
    LeaseRef lease;
    std::exception_ptr failure;
    try {
        lease = co_await access->copy(std::move(member), std::move(base), true, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Locked for the rest of the function, so the item passed to onReady stays alive even if the
    // callback changes the selection.
    const std::shared_ptr<PreviewItem> shown = item.lock();
    // A superseded result goes here, and its lease with it.
    if (!self || !session || token.isCancelled() || self->m_previewID != id || session->isClosed()
        || session->revision() != revision || !shown || session->selected() != shown)
        co_return;
    // The request is marked as finished before onReady runs, so a listener that asks isLoading()
    // or lease() gets the settled state.
    self->m_task = {};
    self->m_archiveAccess.reset();
    self->m_isLoading = false;
    if (lease) {
        self->m_lease = lease;
        if (self->onReady)
            self->onReady(*shown, lease);
    } else if (failure && !isCancellation(failure)) {
        // A cancelled copy ends with no lease and no error, which is the state before the request
        // minus the loading flag.
        self->m_error = failure;
    }
    self->changed();
}

void PreviewArchiveContent::exportMember(std::shared_ptr<const PreviewCommandTarget> target, PreviewSession& session,
                                         Completion completion)
{
    const PreviewItem::Member* member = target && target->item ? target->item->member() : nullptr;
    const std::shared_ptr<PreviewArchiveAccess>& access = session.archiveAccess();
    if (!member || !member->node || !access || !access->source() || !m_clipboardRoot || !target->matches(session))
        return;
    // cancel() empties both task handles, so copies are taken first; the new coroutine waits on
    // them before it writes anything.
    const SharedTask<void> keptTask = m_task;
    const SharedTask<void> keptCommand = m_commandTask;
    // Unlike select(), an export leaves m_lease alone, so the detail view keeps its file while the
    // command runs.
    cancel();
    m_archiveAccess = access;
    m_isLoading = true;
    m_error = nullptr;
    auto make = [self = QPointer(this), session = QPointer(&session), id = m_commandID, target, access, keptTask,
                 keptCommand, folder = member->node->isDirectory, completion = std::move(completion)](CancelToken token) {
        return exporting(self, session, id, target, access, keptTask, keptCommand, folder, completion, std::move(token));
    };
    m_commandTask = SharedTask<void>::start(std::move(make));
    changed();
}

QCoro::Task<void> PreviewArchiveContent::exporting(QPointer<PreviewArchiveContent> self, QPointer<PreviewSession> session,
                                                   std::uint64_t id, std::shared_ptr<const PreviewCommandTarget> target,
                                                   std::shared_ptr<PreviewArchiveAccess> access,
                                                   SharedTask<void> keptTask, SharedTask<void> keptCommand, bool folder,
                                                   Completion completion, CancelToken token)
{
    LeaseRef lease;
    std::exception_ptr failure;
    try {
        // What this export stopped ends first: a preview and an export never write at once.
        for (const SharedTask<void>* kept : {&keptTask, &keptCommand}) {
            if (kept->isValid())
                co_await kept->value();
        }
        token.throwIfCancelled();
        // The waits above may have outlived this object. The root is copied out right after the
        // check, so nothing below reads through self until the final test.
        if (!self)
            throw Cancelled();
        const URL base = *self->m_clipboardRoot;
        const PreviewArchiveLease::Path path = target->item->member()->path;
        if (folder) {
            PreviewArchiveAccess::Records records = co_await access->read(path, true, true, token);
            // Asked for again after the await, since reset() may have left the access without a
            // source in the meantime.
            const std::shared_ptr<const FileReadSource> source = access->source();
            if (!source)
                throw Cancelled();
            auto build = [records = std::make_shared<PreviewArchiveAccess::Records>(std::move(records)), path, base,
                          source, token] {
                // The build runs on another thread, so its exception travels back as a value
                // beside the lease and is rethrown after the await, where the outer catch treats
                // it like any other failure.
                std::pair<LeaseRef, std::exception_ptr> built;
                try {
                    // build() does not take this lock itself. Holding it here keeps a folder build
                    // apart from the budget walk of a cached copy.
                    std::lock_guard guard(PreviewArchiveLease::buildLock());
                    built.first = PreviewArchiveLease::build(*records, path, base, *source, token);
                } catch (...) {
                    built.second = std::current_exception();
                }
                return built;
            };
            auto [made, error] = co_await OwnThread::run(std::move(build));
            if (error)
                std::rethrow_exception(error);
            lease = std::move(made);
        } else {
            lease = co_await access->copy(path, base, false, token);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !session || token.isCancelled() || self->m_commandID != id || !target->matches(*session))
        co_return;
    self->m_commandTask = {};
    self->m_archiveAccess.reset();
    self->m_isLoading = false;
    if (lease) {
        completion(lease);
        // The completion is foreign code that may destroy this object, start another request or
        // change the session, so everything is checked again. A folder's lease goes to the
        // completion alone and never becomes the one shown in the detail view.
        if (self && self->m_commandID == id && !folder && target->matches(*session)) {
            self->m_lease = lease;
            if (self->onReady)
                self->onReady(*target->item, lease);
        }
    } else if (failure && !isCancellation(failure)) {
        self->m_error = failure;
    }
    if (self)
        self->changed();
}

std::optional<URL> PreviewArchiveContent::draggedPage(const PreviewItem& item, const PreviewSession& session)
{
    const PreviewItem::Member* member = fileMember(&item);
    const std::shared_ptr<PreviewArchiveAccess>& access = session.archiveAccess();
    if (session.isClosed() || session.selected().get() != &item || !member || !isPicture(*member) || !m_lease || !access
        || !access->source())
        return std::nullopt;
    // Both ends are checked at the moment of the drag: the archive on disk and the extracted file.
    // A failure of either means no drag, not an error to show.
    try {
        const FileDescriptor handle = access->source()->open();
        access->source()->verify(handle);
        m_lease->verify();
    } catch (const Error&) {
        return std::nullopt;
    }
    // Retained before the URL leaves, because the drop may read the file after this lease has been
    // let go.
    m_lease->retainForClipboard();
    return m_lease->url();
}

} // namespace vf
