#include "WindowView/Pane.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneRename.h"
#include "Icons/IconCache.h"
#include "Places/FolderNames.h"
#include "Places/Places.h"
#include "Platform/Spawn.h"
#include "Window/ResultsTitle.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/PaneSearch.h"

namespace vf {

Pane::Pane(URL location, BrowserServices& services)
    : m_browser(std::make_unique<BrowserViewController>(services, &services.icons()))
    , m_services(&services)
    , m_destination(Destination::folder(location.lexicallyStandardized()))
    , m_location(location.lexicallyStandardized())
    , m_host(new PaneHostViewController(*m_browser))
{
    // An inline rename ends in the file operations, undoable from every window.
    m_browser->rename().carryOutRenames();
}

Pane::~Pane()
{
    m_opening.cancel();
    cancelFolderEntryRead();
    // The pane view goes first (it deletes its own widget), then the host that framed it.
    m_browser.reset();
    delete m_host.data();
}

PaneHostViewController& Pane::host() const noexcept
{
    return *m_host;
}

void Pane::navigate(const Destination& destination)
{
    m_opening.cancel();
    waiting.reset();
    if (destination == m_destination)
        return;
    m_destination = destination;
    ++m_navigationRevision;
    // What was pending for the old destination no longer applies.
    m_browser->cancelPendingActions();
}

void Pane::landedAt(URL folder)
{
    m_destination = Destination::folder(folder);
    m_location = std::move(folder);
}

Pane::Title Pane::title() const
{
    if (const URL* folder = m_destination.folderURL())
        return {Places::displayName(*folder, m_services->copies(), m_services->archiveCache(), m_services->folderNames()),
                QStringLiteral("folder")};
    if (const auto results = ResultsTitle::of(m_destination))
        return {results->window, results->symbol};
    return {};
}

void Pane::readFolderEntry(URL url, std::function<void()> then)
{
    cancelFolderEntryRead();
    m_folderEntry.reset();
    CancelSource read;
    m_folderEntryRead = read;
    spawn(readEntry(this, std::move(url), read.token(), std::move(then)), "folder record read");
}

void Pane::cancelFolderEntryRead()
{
    if (m_folderEntryRead) {
        m_folderEntryRead->cancel();
        m_folderEntryRead.reset();
    }
}

QCoro::Task<void> Pane::readEntry(Pane* pane, URL url, CancelToken token, std::function<void()> then)
{
    std::optional<FileEntry> entry = co_await FileEntry::read(std::move(url));
    // The pane cancels its read when it is replaced and when the pane goes away, so an
    // uncancelled token means the pane is still here.
    if (token.isCancelled())
        co_return;
    pane->m_folderEntry = std::move(entry);
    pane->m_folderEntryRead.reset();
    if (then)
        then();
}

} // namespace vf
