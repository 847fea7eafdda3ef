/*
 * Ties one reusable preview panel to the pane that asked for it. show() records the pane, its
 * navigation revision and the entry; selectionChanged() then follows that pane or closes the
 * panel, and each way of closing ends in forgetOwner(). Actions are checked again against the
 * recorded pane, the session and the target before they reach a service, because a click or a
 * finished fetch can arrive after these have moved on. m_content being set is what "open" means
 * here.
 */
#include "Previewing/PreviewCoordinator.h"

#include "Platform/URL.h"
#include "Previewing/PreviewCommandTarget.h"
#include "Previewing/PreviewArchiveLease.h"
#include "Previewing/PreviewProviderContent.h"
#include "Previewing/PreviewSession.h"

namespace vf {

PreviewCoordinator::PreviewCoordinator(MakePanel makePanel, Services services)
    : m_makePanel(std::move(makePanel))
    , m_services(std::move(services))
{
}

PreviewCoordinator::~PreviewCoordinator()
{
    // The callback captures this object, so it is taken off before the members are destroyed.
    if (m_panel)
        m_panel->onClosed = nullptr;
}

void PreviewCoordinator::show(const FileEntry& entry, Owner& from, bool present)
{
    if (!m_panel) {
        if (!m_makePanel)
            return;
        m_panel = m_makePanel();
        if (!m_panel)
            return;
        m_panel->onClosed = [this] { panelClosed(); };
    }
    // Must be read before m_content is set below, or each first show would look like an update of
    // an open panel.
    const bool wasOpen = m_content.has_value();
    m_owner = from.ownerObject();
    m_ownerInterface = &from;
    m_revision = from.navigationRevision();
    m_content = entry;
    if (PreviewSession* session = m_panel->session())
        session->show(entry, m_services.showHidden && m_services.showHidden(), from.applicationFolders());
    else
        m_panel->showEntry(entry);
    // An open panel shown with `present` false only changes its content; selectionChanged() relies
    // on this to follow the selection without presenting the panel again.
    if ((present || !wasOpen) && !m_panel->present(from.ownerWindow())) {
        // Nothing on screen: nothing is open.
        m_panel->hide();
        forgetOwner();
    }
}

PreviewCoordinator::Owner* PreviewCoordinator::forgetOwner()
{
    // The interface pointer is handed back only while m_owner is still set, so callers must test
    // the result for null. It is read first because the fields are cleared below.
    Owner* owner = m_owner ? m_ownerInterface : nullptr;
    // A closed panel keeps no browsing state and no work running.
    if (m_content && m_panel)
        if (PreviewSession* session = m_panel->session())
            session->close();
    m_content.reset();
    m_owner = nullptr;
    m_ownerInterface = nullptr;
    return owner;
}

void PreviewCoordinator::close()
{
    if (!m_content)
        return;
    // The owner is forgotten before the panel hides: should hiding report back through onClosed,
    // panelClosed() finds no owner and focus is not handed over twice.
    Owner* owner = forgetOwner();
    if (m_panel)
        m_panel->hide();
    if (owner)
        owner->focusOwner();
}

void PreviewCoordinator::forget(Owner& owner)
{
    // A pane that does not own the panel changes nothing here. Unlike close(), the owning pane is
    // not given the focus.
    if (m_ownerInterface != &owner)
        return;
    forgetOwner();
    if (m_panel)
        m_panel->hide();
}

void PreviewCoordinator::selectionChanged(Owner& owner)
{
    if (!m_content || !m_owner || m_owner.data() != owner.ownerObject())
        return;
    const std::vector<FileEntry> selection = owner.selectedEntries();
    // The preview follows exactly one selected entry in the same place: none, two or more, or a
    // changed navigation revision closes it.
    if (owner.navigationRevision() != m_revision || selection.size() != 1) {
        close();
        return;
    }
    // Paths compare as bytes: two names that show alike are still two items.
    if (selection.front().url() != m_content->url())
        show(selection.front(), owner, false);
}

std::unique_ptr<PreviewCoordinator::Panel> PreviewCoordinator::releasePanel()
{
    // The panel may outlive this object once released, so it must not keep the callback. m_panel
    // is null afterwards, and a later show() makes a new panel.
    if (m_panel)
        m_panel->onClosed = nullptr;
    forgetOwner();
    return std::move(m_panel);
}

void PreviewCoordinator::panelClosed()
{
    // The user closed the window itself: the pane gets the keys back, as after close().
    if (Owner* owner = forgetOwner())
        owner->focusOwner();
}

void PreviewCoordinator::performExported(PreviewAction action, const PreviewCommandTarget& target, const URL& file)
{
    // m_ownerInterface may be dereferenced only after m_owner has been tested.
    if (!m_content || !m_owner || !m_panel)
        return;
    Owner& owner = *m_ownerInterface;
    PreviewSession* session = m_panel->session();
    if (owner.navigationRevision() != m_revision || !session || !target.isActive(*session)
        || !target.permits(action, m_services.copies))
        return;
    // Handles open and copy only, on the file passed in and not on the target's own entry; other
    // actions have no effect.
    if (action == PreviewAction::open && m_services.openFile)
        m_services.openFile(file, owner.ownerWindow());
    else if (action == PreviewAction::copy && m_services.copyFiles)
        m_services.copyFiles({file});
}

void PreviewCoordinator::perform(PreviewAction action, const PreviewCommandTarget& target)
{
    if (!m_content || !m_owner || !m_panel)
        return;
    Owner& owner = *m_ownerInterface;
    PreviewSession* session = m_panel->session();
    // The order matters: the session is tested before it is dereferenced, isActive() comes before
    // permits(), and matches(), which reads the disk, runs last.
    if (owner.navigationRevision() != m_revision || !session || !target.isActive(*session)
        || !target.permits(action, m_services.copies) || !target.matches(*session))
        return;
    const std::optional<FileEntry>& entry = target.entry;
    switch (action) {
    case PreviewAction::copyPath:
        if (const std::optional<std::string> path = target.path(m_services.copies); path && m_services.copyText)
            m_services.copyText(displayString(*path));   // invalid bytes go out as visible escapes
        return;
    case PreviewAction::copy:
        // An item of a copy is fetched whole first and exported into a lease; the clipboard gets
        // the exported copy, kept past its lease.
        if (entry && m_services.copies.contains(entry->url())) {
            if (PreviewProviderContent* fetcher = m_panel->providerContent()) {
                // Copied so that the fetch callback does not touch this object when it runs later.
                const std::function<void(const std::vector<URL>&)> copyFiles = m_services.copyFiles;
                fetcher->perform(action, target, *session,
                                 [copyFiles](const FileEntry&, const PreviewProviderContent::LeaseRef& lease) {
                                     if (!lease)
                                         return;
                                     // Retained before the URL is handed out, so the file is not
                                     // removed when the last lease reference goes.
                                     lease->retainForClipboard();
                                     if (copyFiles)
                                         copyFiles({lease->url()});
                                 });
            }
        } else if (entry && m_services.copyFiles) {
            m_services.copyFiles({entry->url()});
        }
        return;
    case PreviewAction::showInVellFiles:
        if (entry) {
            // The URL is copied before close() ends the session. `owner` was bound earlier and
            // stays usable, although close() clears m_ownerInterface.
            const URL item = entry->url();
            close();
            owner.reveal(item);
        }
        return;
    case PreviewAction::open:
        if (!entry)
            return;
        // Folders are tested before copies, so a folder inside a copy is also opened in the pane
        // and not fetched.
        if (entry->isFolder()) {
            const URL folder = entry->url();
            close();
            owner.openFolder(folder);
        } else if (!m_services.copies.contains(entry->url())) {
            if (m_services.openFile)
                m_services.openFile(entry->url(), owner.ownerWindow());
        } else if (PreviewProviderContent* fetcher = m_panel->providerContent()) {
            // The fetched file goes through the same guarded opener, while its pane still owns the
            // panel (the coordinator outlives the panel that holds the fetch).
            const QPointer<QObject> asking = m_owner;
            // By the time the fetch ends, the pane may be gone or another may own the panel.
            // `asking` becomes null in the first case and differs from m_owner in the second, and
            // the file is then not opened.
            fetcher->perform(action, target, *session, [this, asking](const FileEntry& fresh, const auto&) {
                if (asking && asking == m_owner && m_ownerInterface && m_services.openFile)
                    m_services.openFile(fresh.url(), m_ownerInterface->ownerWindow());
            });
        }
        return;
    }
}

} // namespace vf
