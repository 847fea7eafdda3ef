#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "Browser/BrowserFiltering.h"
#include "BrowserView/PaneDrops.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferJob.h"

namespace vf {

SpringLoader& BrowserViewController::springLoader()
{
    // The list is wired to the drops when it is built.
    outline();
    return m_drops->springLoader();
}

void BrowserViewController::springLoadTo(const URL& folder, int drag)
{
    if (auto* window = delegate())
        window->browserSpringLoadTo(*this, folder, drag);
}

bool BrowserViewController::fileViewDrop(const std::vector<URL>& urls, const std::optional<URL>& onto,
                                         const FileDrop::DragInfo& info)
{
    outline();
    return m_drops->dropInto(info, urls, onto);
}

bool BrowserViewController::fileViewKeepsBackspace() const
{
    return !m_filtering->currentText().isEmpty();
}

void BrowserViewController::fileViewSpringLoadTo(const URL& folder, int drag)
{
    // A folder does not spring open while the pane reads one.
    if (!isLoadingFolder())
        springLoadTo(folder, drag);
}

void BrowserViewController::transferDropped(const std::vector<URL>& urls, const URL& destination, bool move)
{
    if (m_servers->isServerFolder(destination)) {
        m_servers->commands().copy(urls, destination, move);
        return;
    }
    // A dropped item that is gone by now fails inside the job and is reported there.
    const std::shared_ptr<TransferJob> job =
        m_services.files().transfer(urls, destination, move, m_services.undoManager(),
                                    dropConflicts ? *dropConflicts : conflictSheet(alertWindow(), m_services.icons()));
    if (onDropTransfer)
        onDropTransfer(job);
}

} // namespace vf
