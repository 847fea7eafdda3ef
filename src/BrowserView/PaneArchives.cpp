/*
 * Turns a pane's selection, or one given archive, into jobs on the transfer queue or into a
 * read-only folder view. The two commands that work on the whole selection share a refusal test
 * and one runner, which gathers what the jobs made and selects it in the pane. Waiting for a
 * file's content and looking in the archive cache go through the host's fetches, which answer in
 * callbacks. Callbacks and finish handlers can run after the pane is gone, so they hold this
 * object through a QPointer and test it first.
 */
#include "BrowserView/PaneArchives.h"

#include "Browser/BrowserServices.h"
#include "Browser/PaneFetches.h"
#include "BrowserView/FileManagerPeer.h"
#include "BrowserView/PaneContextMenu.h"
#include "BrowserView/PaneReads.h"
#include "Places/ArchiveCache.h"
#include "Prefs/Prefs.h"
#include "Queue/ArchiveOperationJob.h"
#include "Queue/TransferQueue.h"
#include "Support/Sounds.h"
#include "Trash/Trash.h"

#include <QDBusConnection>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

namespace vf {

PaneArchives::PaneArchives(PaneArchivesHost& host, BrowserServices& services, const PaneContextMenu& menu)
    : m_host(host), m_services(services), m_menu(menu)
{
}

bool PaneArchives::refuses() const
{
    // The host names a shown folder even while results are listed, so results are ruled out first.
    // Otherwise a search started from a trash folder would refuse items that lie elsewhere.
    const std::optional<URL> folder = m_host.shownFolder();
    if (!m_host.showsResults() && folder && Trash::isTrash(*folder))
        return true;
    return m_menu.isInContainerCopy();
}

void PaneArchives::extractSelection()
{
    if (refuses())
        return;
    std::vector<std::shared_ptr<ArchiveOperationJob>> jobs;
    // Each archive is unpacked beside itself, so archives from several folders in a result list go
    // to several destinations. With no archive selected, the list stays empty and run() queues
    // nothing.
    for (const URL& archive : m_menu.selectedArchives())
        jobs.push_back(ArchiveOperationJob::extracting(archive, archive.deletingLastPathComponent(), m_services.undoManager()));
    run(std::move(jobs));
}

void PaneArchives::compressSelection()
{
    // The items are taken before the tests because the same list is then moved into the job.
    std::vector<URL> items = m_host.selectedURLs();
    if (items.empty() || refuses())
        return;
    run({ArchiveOperationJob::compressing(std::move(items), m_services.archiveCache(), m_services.undoManager())});
}

void PaneArchives::run(std::vector<std::shared_ptr<ArchiveOperationJob>> jobs)
{
    // The results of one command, gathered as its jobs finish, selected where the pane shows them.
    auto made = std::make_shared<std::vector<URL>>();
    // The handlers outlive this call: they share the result list and hold the pane weakly, so jobs
    // go on when the pane closes and only the selecting is dropped.
    QPointer<PaneArchives> self(this);
    for (auto& job : jobs) {
        job->onFinish = [self, made](ListedJob& finished) {
            const auto& result = static_cast<ArchiveOperationJob&>(finished).result();
            if (!self || !result)
                return;
            // The list grows with each finished job and is selected as a whole. After the second
            // of three jobs, both results so far are selected, not just the newest.
            made->push_back(*result);
            const std::optional<URL> folder =
                self->m_host.targetDirectory() ? self->m_host.targetDirectory() : self->m_host.shownFolder();
            if (!folder)
                return;
            // Both sides are standardized before the text comparison. With /a/b shown, a result
            // /a/b/c is selected, while /a/b/d/e is left out because its parent is /a/b/d.
            const std::string here = folder->lexicallyStandardized().path();
            std::vector<URL> shown;
            for (const URL& url : *made)
                if (url.lexicallyStandardized().deletingLastPathComponent().path() == here)
                    shown.push_back(url);
            if (shown.empty())
                return;
            // The selection is set before the refresh because it is applied when the next listing
            // lands; the other way round, the listing could arrive without it.
            self->m_host.setPendingSelection(std::move(shown));
            self->m_host.reads().refresh(false);
        };
        // The handler must be in place before this line: the move leaves the local pointer empty,
        // and from here on the queue can run the job.
        m_services.transfers().add(std::shared_ptr<ListedJob>(std::move(job)));
    }
}

bool PaneArchives::browsesInstead(const FileEntry& entry)
{
    if (entry.isFolder() || !m_services.preferences().openArchivesAsFolders()
        || !PaneContextMenu::browsableByDefault(entry.name()))
        return false;
    QPointer<PaneArchives> self(this);
    // The answer below is true as soon as the fetch is requested, so the caller must not open the
    // entry as well. The URL is copied because the entry may be gone when the callback runs.
    m_host.fetches().afterFetching({entry.url()}, [self, archive = entry.url()] {
        if (self)
            self->browseArchive(archive);
    });
    return true;
}

void PaneArchives::openArchiveAsFolder()
{
    const std::vector<URL> selection = m_host.selectedURLs();
    if (selection.empty())
        return;
    QPointer<PaneArchives> self(this);
    m_host.fetches().afterFetching({selection.front()}, [self, archive = selection.front()] {
        if (self)
            self->browseArchive(archive);
    });
}

void PaneArchives::showArchiveInFileManager()
{
    // While results are shown there is no target directory, so the folder being read stands in for
    // it.
    const std::optional<URL> folder = m_host.targetDirectory() ? m_host.targetDirectory() : m_host.shownFolder();
    if (!folder)
        return;
    const std::optional<ArchiveCache::Containing> copy = m_services.archiveCache().archive(*folder);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!copy || !FileManagerPeer::isServedByAnotherProcess(bus)) {
        Sounds::beep();
        return;
    }
    FileManagerPeer::showItem(bus, copy->archive);
}

bool PaneArchives::isArchiveCopy(const URL& folder) const
{
    return m_services.archiveCache().archive(folder).has_value();
}

void PaneArchives::browseArchive(const URL& archive)
{
    QPointer<PaneArchives> self(this);
    // The first function runs off the main thread, so it captures a copy of the URL and the
    // cache's address but never the pane. Only the second one touches the pane. The cache has to
    // outlive the read.
    m_host.fetches().afterReading([archive, cache = &m_services.archiveCache()] { return cache->lookup(archive); },
                                  [self, archive](std::optional<ArchiveCache::Lookup> copy) {
                                      if (self)
                                          self->m_host.showArchiveCopy(archive, copy);
                                  });
}

URL PaneArchives::extractDestination(const URL& archive, const CopyProviders& copies, const ArchiveCache& archives)
{
    const URL folder = archive.deletingLastPathComponent();
    // The folder is used only if all four tests pass. An archive in a writable folder still goes
    // to Downloads when it lies in a container's copy, an archive's copy or the trash. A folder
    // that cannot be reached fails access() and ends there too.
    if (::access(folder.path().c_str(), W_OK) == 0 && !copies.contains(archive) && !archives.contains(archive)
        && !Trash::isInTrash(archive))
        return folder;
    return URL::fileURL(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), true);
}

void PaneArchives::extractArchive(const URL& archive)
{
    QPointer<PaneArchives> self(this);
    // The container copies are captured by value on the calling thread, while the cache is
    // captured by address. The file system tests then run without reading the services object.
    m_host.fetches().afterReading(
        [archive, copies = m_services.copies(), cache = &m_services.archiveCache()] {
            return extractDestination(archive, copies, *cache);
        },
        [self, archive](URL folder) {
            if (!self)
                return;
            auto job = ArchiveOperationJob::extracting(archive, folder, self->m_services.undoManager());
            job->onFinish = [self](ListedJob& finished) {
                const auto& result = static_cast<ArchiveOperationJob&>(finished).result();
                // Stricter than the handler in run(): a result is revealed only when the job ended
                // as finished, so a job that stopped in another state reveals nothing.
                if (self && finished.state() == TransferState::finished && result)
                    self->m_host.reveal(*result);
            };
            self->m_services.transfers().add(std::shared_ptr<ListedJob>(std::move(job)));
        });
}

} // namespace vf
