#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Cloud/CloudStore.h"
#include "Platform/Spawn.h"
#include "WindowSheets/FileAlerts.h"

#include <QWidget>

#include <algorithm>
#include <set>

namespace vf {

namespace {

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
    std::set<URL> parents;
    for (const URL& url : urls)
        parents.insert(url.deletingLastPathComponent());
    return {parents.begin(), parents.end()};
}

} // namespace

std::vector<CloudStatus> BrowserViewController::selectedCloudStatuses() const
{
    std::vector<CloudStatus> statuses;
    const CloudStore& cloud = m_services.cloud();
    for (const URL& url : selectedURLs()) {
        if (const std::optional<CloudStatus> status = cloud.status(url))
            statuses.push_back(*status);
    }
    return statuses;
}

bool BrowserViewController::canDownloadSelection() const
{
    const CloudStore& cloud = m_services.cloud();
    return !downloadable(selectedEntries(), [&cloud](const URL& url) { return cloud.status(url); }).empty();
}

bool BrowserViewController::canRemoveDownloadOfSelection() const
{
    const std::vector<CloudStatus> statuses = selectedCloudStatuses();
    return std::ranges::find(statuses, CloudStatus::downloaded) != statuses.end();
}

std::vector<URL> BrowserViewController::downloadable(const std::vector<FileEntry>& entries,
                                                     const std::function<std::optional<CloudStatus>(const URL&)>& status)
{
    std::vector<URL> urls;
    for (const FileEntry& entry : entries) {
        const std::optional<CloudStatus> found = status(entry.url());
        const bool placeholder = found == CloudStatus::cloudOnly
            || (found == CloudStatus::providerOnly && !entry.isDirectory() && !entry.isSymlink());
        if (placeholder)
            urls.push_back(entry.url());
    }
    return urls;
}

void BrowserViewController::downloadNow()
{
    CloudStore& cloud = m_services.cloud();
    const std::vector<URL> urls =
        downloadable(selectedEntries(), [&cloud](const URL& url) { return cloud.status(url); });
    if (urls.empty())
        return;
    std::vector<CloudActions::Download> requests;
    std::vector<CloudActions::Failure> failures;
    for (const URL& url : urls) {
        try {
            requests.push_back(CloudActions::Download::prepare(url, cloud.status(url)));
        } catch (...) {
            failures.push_back({url, std::current_exception()});
        }
    }
    QWidget* window = m_view ? m_view->window() : nullptr;
    spawn(downloadTask(QPointer<BrowserViewController>(this), QPointer<QWidget>(window), &m_services.cloud(),
                       std::move(requests), std::move(failures), urls),
          "downloadNow");
}

QCoro::Task<void> BrowserViewController::downloadTask(QPointer<BrowserViewController> self, QPointer<QWidget> window,
                                                      CloudStore* store, std::vector<CloudActions::Download> requests,
                                                      std::vector<CloudActions::Failure> failures,
                                                      std::vector<URL> urls)
{
    // The container's store outlives every pane and its tasks.
    std::vector<CloudActions::Failure> more = co_await CloudActions::download(std::move(requests));
    failures.insert(failures.end(), more.begin(), more.end());
    // Reported only while the pane is still shown in that visible window.
    if (self && window && self->m_view && self->m_view->window() == window && window->isVisible() && !failures.empty())
        FileAlerts::report(shown(failures), FileAlerts::FailedAction::download, window);
    store->refresh(parentsOf(urls));
}

void BrowserViewController::removeDownload()
{
    const std::vector<URL> urls = selectedURLs();
    std::map<URL, CloudStatus> known;
    CloudStore& cloud = m_services.cloud();
    for (const URL& url : urls) {
        if (const std::optional<CloudStatus> status = cloud.status(url))
            known.emplace(url, *status);
    }
    QWidget* window = m_view ? m_view->window() : nullptr;
    spawn(removeDownloadTask(QPointer<QWidget>(window), QPointer<QObject>(&cloud), urls, std::move(known)),
          "removeDownload");
}

QCoro::Task<void> BrowserViewController::removeDownloadTask(QPointer<QWidget> window, QPointer<QObject> store,
                                                            std::vector<URL> urls, std::map<URL, CloudStatus> known)
{
    const CloudActions::Removal removal = co_await CloudActions::removeDownloads(std::move(urls), std::move(known));
    if (removal.chosen.empty())
        co_return;
    if (!removal.failures.empty() && window)
        FileAlerts::report(shown(removal.failures), FileAlerts::FailedAction::removeDownload, window);
    if (auto* cloud = qobject_cast<CloudStore*>(store.data()))
        cloud->refresh(parentsOf(removal.chosen));
}

} // namespace vf
