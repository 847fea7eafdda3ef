/*
 * Opens a plan sheet on the active pane's items and, once it completes with results, selects them
 * and has the content index read them again. The conditions that enable the command are checked
 * again on opening, since the sheet can also be asked for directly. The completion runs later, so
 * it checks anew that this object and the window are still there.
 */
#include "WindowView/WindowAskVellFiles.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserServices.h"
#include "Browser/FileNode.h"
#include "BrowserView/BrowserViewController.h"
#include "Index/SemanticIndex.h"
#include "Places/ArchiveCache.h"
#include "PlansView/PlanSheetController.h"
#include "Platform/Spawn.h"
#include "WindowView/Pane.h"

namespace vf {
namespace {

// One after another, in the order the plan left them.
QCoro::Task<void> refreshEach(SemanticIndex* index, std::vector<URL> results)
{
    // The vector is a parameter by value, so it lives in the coroutine's frame and outlasts the
    // suspensions between items.
    for (URL& url : results)
        co_await index->refresh(std::move(url));
}

} // namespace

WindowAskVellFiles::WindowAskVellFiles(WindowAskHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

bool WindowAskVellFiles::isInsideArchive() const
{
    const Pane* pane = m_host.activePane();
    return pane && m_services.archiveCache().contains(pane->location());
}

std::vector<URL> WindowAskVellFiles::items() const
{
    Pane* pane = m_host.activePane();
    if (!pane)
        return {};
    BrowserViewController& browser = pane->browser();
    std::vector<URL> urls = browser.selectedURLs();
    if (!urls.empty())
        return urls;
    // Group headers are rows of the listing without a file to ask about.
    for (const auto& node : browser.listing().nodes()) {
        if (!node->isGroupHeader())
            urls.push_back(node->entry.url());
    }
    return urls;
}

bool WindowAskVellFiles::canAskVellFiles() const
{
    return !m_host.isClosed() && m_host.page() && !m_host.hasAttachedSheet() && !isInsideArchive()
        && !items().empty();
}

void WindowAskVellFiles::askVellFiles()
{
    presentAskVellFiles();
}

PlanSheetController* WindowAskVellFiles::presentAskVellFiles(std::optional<QString> instruction)
{
    QWidget* window = m_host.page();
    if (m_host.isClosed() || !window || m_host.hasAttachedSheet() || isInsideArchive())
        return nullptr;
    std::vector<URL> urls = items();
    if (urls.empty())
        return nullptr;
    // The active pane exists here, because without one the items would have been empty.
    const URL base = m_host.activePane()->location();
    // Made before the sheet opens, so that it belongs to the pane the question was asked in.
    auto select = m_host.selectionAfterOperation();
    SemanticIndex* index = &m_services.contentIndex();
    auto* sheet = new PlanSheetController(std::move(urls), base, m_services.undoManager(), m_services.files());
    // Set before the sheet is presented and started, so an early outcome finds it in place. A
    // missing outcome or one without results changes nothing.
    sheet->completion = [self = QPointer(this), select, index](std::optional<PlanSheetController::Outcome> outcome) {
        if (!self || self->m_host.isClosed() || !outcome || outcome->results.empty())
            return;
        select(outcome->results);
        spawn(refreshEach(index, outcome->results), "WindowAskVellFiles.refresh");
    };
    // The sheet owns the controller from here on.
    sheet->present(window);
    sheet->start(std::move(instruction));
    return sheet;
}

} // namespace vf
