/*
 * Makes sure files are fetched before a pane uses them, and prefetches small selections ahead of
 * need. An action with nothing to fetch runs inside the call; otherwise a task sizes the
 * placeholders, then either fetches them itself or hands them to a job in the transfer queue.
 * Actions and prefetches have one handle each, and a new request cancels the earlier one of its
 * kind. The coroutines are static and hold the object weakly, since they can outlive it.
 */
#include "Browser/PaneFetches.h"

#include "Browser/BrowserServices.h"
#include "ContainerEngine/ContainerAPIError.h"
#include "Platform/AlertWindow.h"
#include "Queue/CopyFetchJob.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteServices.h"
#include "Support/Saturating.h"

#include <QCoreApplication>

#include <sys/stat.h>

namespace vf {

PaneFetches::PaneFetches(BrowserServices& services, Revision revision, Window window)
    : m_services(services)
    , m_revision(std::move(revision))
    , m_window(std::move(window))
{
}

PaneFetches::~PaneFetches()
{
    // The running coroutines share these handles, so releasing them here would stop nothing; they
    // have to be cancelled.
    if (m_selection)
        m_selection->cancel();
    if (m_action)
        m_action->cancel();
}

void PaneFetches::cancelAction()
{
    if (m_action) {
        m_action->cancel();
        m_action.reset();
    }
}

void PaneFetches::cancelSelection()
{
    if (m_selection) {
        m_selection->cancel();
        m_selection.reset();
    }
}

std::shared_ptr<PaneTask> PaneFetches::afterFetching(std::vector<URL> urls, std::function<void()> action)
{
    // Comes before the early returns, so a request that starts no fetch still ends the previous
    // one.
    cancelAction();
    const std::optional<std::int64_t> revision = m_revision();
    if (!revision)
        return nullptr;
    const CopyProviders& copies = m_services.copies();
    std::vector<URL> placeholders;
    for (URL& url : urls) {
        if (copies.isPlaceholder(url))
            placeholders.push_back(std::move(url));
    }
    if (placeholders.empty()) {
        action();
        return nullptr;
    }
    // Captures a copy of the revision callback and not this object, so a queued job can call it
    // after the object is gone. If the revision was 7 at the request and is 8 or none now, the
    // action is dropped.
    std::function<void()> guarded = [current = m_revision, wanted = *revision, action = std::move(action)] {
        const std::optional<std::int64_t> now = current();
        if (now && *now == wanted)
            action();
    };
    auto handle = PaneTask::make();
    // Stored before the coroutine is created: a QCoro task runs at once up to its first
    // suspension, and a cancellation must be able to find the handle from then on.
    m_action = handle;
    PaneTask::start(handle,
                    fetchThenAct(QPointer<PaneFetches>(this), handle, std::move(placeholders), copies,
                                 &m_services.transfers(), std::move(guarded)),
                    "PaneFetches::afterFetching");
    return handle;
}

QCoro::Task<void> PaneFetches::fetchThenAct(QPointer<PaneFetches> self, std::shared_ptr<PaneTask> handle,
                                            std::vector<URL> placeholders, CopyProviders copies, TransferQueue* transfers,
                                            std::function<void()> guarded)
{
    auto sizing = size(placeholders);
    const std::int64_t total = co_await std::move(sizing);
    // Both can change during a suspension, so they are checked again after waiting and before the
    // queue pointer is used.
    if (handle->isCancelled() || !self)
        co_return;
    // Two files of 5,000,000 and 4,000,000 bytes exceed the limit of 8,388,608 and go to the
    // queue; a total equal to the limit is still fetched here. The job does not get the handle, so
    // from then on only the revision check in guarded can hold the action back.
    if (total > directFetchLimit) {
        auto job = std::make_shared<CopyFetchJob>(placeholders, copies, std::move(guarded));
        transfers->add(job);
        job->start();
        co_return;
    }
    std::optional<QString> failure;
    try {
        auto fetching = CopyProviders::fetch(copies, placeholders);
        co_await std::move(fetching);
        if (handle->isCancelled() || !self)
            co_return;
        // A fetch that returns normally is not enough: a file that is still a placeholder counts
        // as not found, so the action does not run on it.
        for (const URL& url : placeholders) {
            if (copies.isPlaceholder(url))
                throw ContainerAPIError(ContainerAPIError::Code::notFound);
        }
    } catch (const Cancelled&) {
        co_return;
    } catch (const Error& error) {
        // A server's alert names the file and the server in its title: its text is the error's own.
        const bool server = self && self->m_services.remote().copies().contains(placeholders.front());
        failure = server ? error.message() : copies.message(error, placeholders.front());
    }
    // A failed fetch skips the check inside the try block, so this one keeps a cancelled request
    // from showing an alert.
    PaneFetches* fetches = self.data();
    if (!fetches || handle->isCancelled())
        co_return;
    if (failure) {
        fetches->report(placeholders.front(), *failure);
        co_return;
    }
    guarded();
}

// Names only the first placeholder, even when several were being fetched. The window is asked for
// at this moment, and without a visible one the failure is not shown.
void PaneFetches::report(const URL& first, const QString& informativeText)
{
    const std::shared_ptr<AlertWindow> window = m_window();
    if (!window || !window->isVisible())
        return;
    const QString name = first.displayName();
    Alert alert;
    const std::optional<QString> server = m_services.copies().sourceName(first);
    if (m_services.remote().copies().contains(first) && server)
        alert.message = QCoreApplication::translate("PaneFetches", "“%1” couldn’t be read from “%2”.",
                                                    "A file, then the SFTP server or bucket it couldn't be fetched from")
                            .arg(name, *server);
    else if (m_services.remote().copies().contains(first))
        alert.message = QCoreApplication::translate("PaneFetches", "“%1” couldn’t be read from the server.",
                                                    "A file on an SFTP server or in a bucket couldn't be fetched")
                            .arg(name);
    else
        alert.message = QCoreApplication::translate("PaneFetches", "“%1” couldn’t be read from its container.",
                                                    "A file in a container couldn't be fetched")
                            .arg(name);
    alert.informativeText = informativeText;
    // With a sheet already on the window, the alert runs modally instead.
    if (!window->hasSheet())
        window->showSheet(std::move(alert), [](int) {});
    else
        window->runModal(std::move(alert));
}

void PaneFetches::prefetch(const Selection& selection, const std::optional<URL>& folder)
{
    // A changed selection ends the old prefetch even if the new one needs none.
    cancelSelection();
    const CopyProviders& copies = m_services.copies();
    if (!folder || !copies.contains(*folder))
        return;
    std::vector<FileEntry> files;
    for (FileEntry& entry : selection()) {
        if (!entry.isDirectory())
            files.push_back(std::move(entry));
    }
    // Counts all selected files, fetched or not, but no folders. With 21 files nothing is
    // prefetched, even if just one is a placeholder; the list is not cut down to 20.
    if (files.size() > prefetchCountLimit)
        return;
    std::vector<URL> placeholders;
    for (const FileEntry& entry : files) {
        if (copies.isPlaceholder(entry.url()))
            placeholders.push_back(entry.url());
    }
    if (placeholders.empty())
        return;
    auto handle = PaneTask::make();
    m_selection = handle;
    PaneTask::start(handle, prefetchSelection(handle, copies, std::move(placeholders)), "PaneFetches::prefetch");
}

// Catches nothing itself: a failed prefetch goes to PaneTask::start, which logs it, and the user
// sees no alert.
QCoro::Task<void> PaneFetches::prefetchSelection(std::shared_ptr<PaneTask> handle, CopyProviders copies,
                                                 std::vector<URL> placeholders)
{
    if (handle->isCancelled())
        co_return;
    auto fetching = CopyProviders::fetchSelection(std::move(copies), std::move(placeholders), prefetchByteLimit);
    co_await std::move(fetching);
}

QCoro::Task<std::int64_t> PaneFetches::size(std::vector<URL> urls)
{
    // The file system calls can block, so they run on another thread with their own list of URLs.
    // lstat does not follow symbolic links, so a link adds its own size and not that of its
    // target.
    auto work = [urls = std::move(urls)]() {
        std::int64_t total = 0;
        for (const URL& url : urls) {
            struct stat status {};
            if (::lstat(url.path().c_str(), &status) == 0)
                total = saturatingAdd(total, std::int64_t(status.st_size));
        }
        return total;
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf
