#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Browser/PaneFetches.h"
#include "BrowserView/ArchiveOpening.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/FileManagerPeer.h"
#include "BrowserView/PaneContextMenu.h"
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

bool BrowserViewController::refusesArchiveCommand() const
{
    if (!m_ordering.isShowingResults() && m_loading.directory && Trash::isTrash(*m_loading.directory))
        return true;
    return m_contextMenu->isInContainerCopy();
}

void BrowserViewController::extractSelection()
{
    if (refusesArchiveCommand())
        return;
    std::vector<std::shared_ptr<ArchiveOperationJob>> jobs;
    for (const URL& archive : m_contextMenu->selectedArchives())
        jobs.push_back(ArchiveOperationJob::extracting(archive, archive.deletingLastPathComponent(), m_services.undoManager()));
    runArchiveJobs(std::move(jobs));
}

void BrowserViewController::compressSelection()
{
    std::vector<URL> items = selectedURLs();
    if (items.empty() || refusesArchiveCommand())
        return;
    runArchiveJobs({ArchiveOperationJob::compressing(std::move(items), m_services.undoManager())});
}

void BrowserViewController::runArchiveJobs(std::vector<std::shared_ptr<ArchiveOperationJob>> jobs)
{
    // The results of one command, gathered as its jobs finish, selected where the pane shows them.
    auto made = std::make_shared<std::vector<URL>>();
    QPointer<BrowserViewController> self(this);
    for (auto& job : jobs) {
        job->onFinish = [self, made](ListedJob& finished) {
            const auto& result = static_cast<ArchiveOperationJob&>(finished).result();
            if (!self || !result)
                return;
            made->push_back(*result);
            const std::optional<URL> folder = self->targetDirectory() ? self->targetDirectory() : self->m_loading.directory;
            if (!folder)
                return;
            const std::string here = folder->lexicallyStandardized().path();
            std::vector<URL> shown;
            for (const URL& url : *made)
                if (url.lexicallyStandardized().deletingLastPathComponent().path() == here)
                    shown.push_back(url);
            if (shown.empty())
                return;
            self->pending.selection = std::move(shown);
            self->refresh(false);
        };
        m_services.transfers().add(std::shared_ptr<ListedJob>(std::move(job)));
    }
}

bool BrowserViewController::browsesInstead(const FileEntry& entry)
{
    if (entry.isFolder() || !m_prefs.openArchivesAsFolders() || !PaneContextMenu::browsableByDefault(entry.name()))
        return false;
    QPointer<BrowserViewController> self(this);
    fetches().afterFetching({entry.url()}, [self, archive = entry.url()] {
        if (self)
            self->browseArchive(archive);
    });
    return true;
}

void BrowserViewController::openArchiveAsFolder()
{
    const std::vector<URL> selection = selectedURLs();
    if (selection.empty())
        return;
    QPointer<BrowserViewController> self(this);
    fetches().afterFetching({selection.front()}, [self, archive = selection.front()] {
        if (self)
            self->browseArchive(archive);
    });
}

void BrowserViewController::checkAppsForUpdates() { Sounds::beep(); }

void BrowserViewController::showArchiveInFileManager()
{
    const std::optional<URL> folder = targetDirectory() ? targetDirectory() : m_loading.directory;
    if (!folder)
        return;
    const std::optional<ArchiveCache::Containing> copy = ArchiveCache::archive(*folder);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!copy || !FileManagerPeer::isServedByAnotherProcess(bus)) {
        Sounds::beep();
        return;
    }
    FileManagerPeer::showItem(bus, copy->archive);
}

void BrowserViewController::browseArchive(const URL& archive)
{
    QPointer<BrowserViewController> self(this);
    fetches().afterReading([archive] { return ArchiveCache::lookup(archive); },
                           [self, archive](std::optional<ArchiveCache::Lookup> copy) {
                               if (self)
                                   ArchiveOpening::open(archive, copy, *self);
                           });
}

URL BrowserViewController::extractDestination(const URL& archive, const CopyProviders& copies)
{
    const URL folder = archive.deletingLastPathComponent();
    if (::access(folder.path().c_str(), W_OK) == 0 && !copies.contains(archive) && !ArchiveCache::contains(archive)
        && !Trash::isInTrash(archive))
        return folder;
    return URL::fileURL(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), true);
}

void BrowserViewController::extractArchive(const URL& archive)
{
    QPointer<BrowserViewController> self(this);
    fetches().afterReading([archive, copies = m_services.copies()] { return extractDestination(archive, copies); },
                           [self, archive](URL folder) {
                               if (!self)
                                   return;
                               auto job = ArchiveOperationJob::extracting(archive, folder, self->m_services.undoManager());
                               job->onFinish = [self](ListedJob& finished) {
                                   const auto& result = static_cast<ArchiveOperationJob&>(finished).result();
                                   if (self && finished.state() == TransferState::finished && result)
                                       if (BrowserViewControllerDelegate* window = self->delegate())
                                           window->browserReveal(*self, *result);
                               };
                               self->m_services.transfers().add(std::shared_ptr<ListedJob>(std::move(job)));
                           });
}

} // namespace vf
