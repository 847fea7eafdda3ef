#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/PaneContextMenu.h"
#include "Queue/ArchiveOperationJob.h"
#include "Queue/TransferQueue.h"
#include "Trash/Trash.h"

#include <QPointer>

namespace vf {

void BrowserViewController::extractSelection()
{
    const bool results = m_ordering.isShowingResults();
    if (!results && m_loading.directory && Trash::isTrash(*m_loading.directory))
        return;
    if (m_contextMenu->isInContainerCopy())
        return;
    // The results of one command, gathered as its jobs finish, selected where the pane shows them.
    auto made = std::make_shared<std::vector<URL>>();
    QPointer<BrowserViewController> self(this);
    for (const URL& archive : m_contextMenu->selectedArchives()) {
        auto job = ArchiveOperationJob::extracting(archive, archive.deletingLastPathComponent(),
                                                   m_services.undoManager());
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

} // namespace vf
