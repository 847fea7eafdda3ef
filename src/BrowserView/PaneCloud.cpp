/*
 * Reports the cloud status of a pane's selection and runs downloads and their removal as detached
 * coroutines. The two commands collect URLs and statuses on the spot, then hand copies to a task,
 * because the selection or the pane may change while it waits. Each task reports failures on the
 * window it was given and has the store reread the parent folders of the items concerned.
 */
#include "BrowserView/PaneCloud.h"

#include "BrowserView/PaneSelectionFacts.h"
#include "Cloud/CloudActions.h"
#include "Cloud/CloudStore.h"
#include "Platform/Spawn.h"
#include "WindowSheets/FileAlerts.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <set>

namespace vf {

namespace {

// An exception pointer can't be inspected directly, so each one is thrown again to learn its type.
// Anything that is not an Error is listed as an EIO failure, which keeps one entry per failed
// item.
std::vector<FileAlerts::Failure> shown(const std::vector<CloudActions::Failure>& failures)
{
    std::vector<FileAlerts::Failure> listed;
    for (const CloudActions::Failure& failure : failures) {
        try {
            std::rethrow_exception(failure.error);
        } catch (const Error& error) {
            listed.push_back(FileAlerts::Failure::of(failure.url, error));
        } catch (...) {
            listed.push_back(FileAlerts::Failure::of(failure.url, PosixError(EIO)));
        }
    }
    return listed;
}

std::vector<URL> parentsOf(const std::vector<URL>& urls)
{
    // The set drops duplicates, so each folder is refreshed once: /a/x, /a/y and /b/z give /a and
    // /b.
    std::set<URL> parents;
    for (const URL& url : urls)
        parents.insert(url.deletingLastPathComponent());
    return {parents.begin(), parents.end()};
}

// Every parameter is taken by value because the coroutine goes on after its caller has returned;
// references to the caller's locals would dangle after the first wait.
QCoro::Task<void> downloadTask(QPointer<QWidget> window, std::function<QWidget*()> shownIn, CloudStore* store,
                               std::vector<CloudActions::Download> requests,
                               std::vector<CloudActions::Failure> failures, std::vector<URL> urls)
{
    // The container's store outlives every pane and its tasks.
    std::vector<CloudActions::Failure> more = co_await CloudActions::download(std::move(requests));
    // Failures from preparing the requests come first, followed by those from the download, so
    // that one alert covers both.
    failures.insert(failures.end(), more.begin(), more.end());
    // Reported only while the pane is still shown in that visible window.
    if (window && shownIn() == window && window->isVisible() && !failures.empty())
        FileAlerts::report(shown(failures), FileAlerts::FailedAction::download, window);
    // The refresh runs whether or not anything failed or the window still exists, since some items
    // may have been downloaded.
    store->refresh(parentsOf(urls));
}

QCoro::Task<void> removeDownloadTask(QPointer<QWidget> window, QPointer<QObject> store, std::vector<URL> urls,
                                     std::map<URL, CloudStatus> known)
{
    const CloudActions::Removal removal = co_await CloudActions::removeDownloads(std::move(urls), std::move(known));
    // With nothing chosen there is nothing to report or reread.
    if (removal.chosen.empty())
        co_return;
    if (!removal.failures.empty() && window)
        FileAlerts::report(shown(removal.failures), FileAlerts::FailedAction::removeDownload, window);
    // The cast gives null for a store that is already gone, which skips the refresh.
    if (auto* cloud = qobject_cast<CloudStore*>(store.data()))
        cloud->refresh(parentsOf(removal.chosen));
}

} // namespace

PaneCloud::PaneCloud(PaneCloudHost& host, CloudStore& cloud) : m_host(host), m_cloud(cloud) {}

std::vector<CloudStatus> PaneCloud::selectedStatuses() const
{
    std::vector<CloudStatus> statuses;
    const CloudStore& cloud = m_cloud;
    for (const URL& url : m_host.selectedURLs()) {
        // Items without a known status are left out, so the result can be shorter than the
        // selection and its positions don't match the selected URLs.
        if (const std::optional<CloudStatus> status = cloud.status(url))
            statuses.push_back(*status);
    }
    return statuses;
}

bool PaneCloud::canDownloadSelection() const
{
    const CloudStore& cloud = m_cloud;
    const auto status = [&cloud](const URL& url) { return cloud.status(url); };
    // Uses the same filter as downloadNow(), so the command is offered exactly when that would
    // find something to request.
    return !downloadable(m_host.selectionFacts().entries(), status).empty();
}

bool PaneCloud::canRemoveDownloadOfSelection() const
{
    const std::vector<CloudStatus> statuses = selectedStatuses();
    return std::ranges::find(statuses, CloudStatus::downloaded) != statuses.end();
}

std::vector<URL> PaneCloud::downloadable(const std::vector<FileEntry>& entries,
                                                     const std::function<std::optional<CloudStatus>(const URL&)>& status)
{
    std::vector<URL> urls;
    for (const FileEntry& entry : entries) {
        const std::optional<CloudStatus> found = status(entry.url());
        // An item without a status equals neither value and is skipped. A cloudOnly folder
        // qualifies, but a providerOnly folder or symlink does not.
        const bool placeholder = found == CloudStatus::cloudOnly
            || (found == CloudStatus::providerOnly && !entry.isDirectory() && !entry.isSymlink());
        if (placeholder)
            urls.push_back(entry.url());
    }
    return urls;
}

void PaneCloud::downloadNow()
{
    CloudStore& cloud = m_cloud;
    const std::vector<URL> urls =
        downloadable(m_host.selectionFacts().entries(), [&cloud](const URL& url) { return cloud.status(url); });
    if (urls.empty())
        return;
    std::vector<CloudActions::Download> requests;
    std::vector<CloudActions::Failure> failures;
    for (const URL& url : urls) {
        // Each item is prepared on its own, so one that throws doesn't stop the rest. If one of
        // three fails, two requests and one failure go to the task.
        try {
            requests.push_back(CloudActions::Download::prepare(url, cloud.status(url)));
        } catch (...) {
            failures.push_back({url, std::current_exception()});
        }
    }
    QWidget* window = m_host.viewWindow();
    // Asked again after the download. It answers null once the pane is gone, and another window if
    // the pane has moved; either way the task stays silent.
    const auto shownIn = [self = QPointer<PaneCloud>(this)]() -> QWidget* {
        return self ? self->m_host.viewWindow() : nullptr;
    };
    spawn(downloadTask(QPointer<QWidget>(window), shownIn, &m_cloud, std::move(requests), std::move(failures), urls),
          "downloadNow");
}

void PaneCloud::removeDownload()
{
    const std::vector<URL> urls = m_host.selectedURLs();
    std::map<URL, CloudStatus> known;
    CloudStore& cloud = m_cloud;
    for (const URL& url : urls) {
        // Only known statuses enter the map, while the full list of URLs is passed beside it.
        if (const std::optional<CloudStatus> status = cloud.status(url))
            known.emplace(url, *status);
    }
    QWidget* window = m_host.viewWindow();
    spawn(removeDownloadTask(QPointer<QWidget>(window), QPointer<QObject>(&cloud), urls, std::move(known)),
          "removeDownload");
}

} // namespace vf
