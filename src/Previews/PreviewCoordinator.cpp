/*
 * Keeps one panel, made on first use, and reuses it between previews; closing only hides it.
 * `m_content` being set is what counts as open, and the owner is remembered with the navigation
 * revision it had when shown. All ways of closing go through `forgetOwner`, which clears that
 * state together.
 */
#include "Previews/PreviewCoordinator.h"

namespace vf {

PreviewCoordinator::PreviewCoordinator(MakePanel makePanel)
    : m_makePanel(std::move(makePanel))
{
}

PreviewCoordinator::~PreviewCoordinator()
{
    // The callback captures this object, and the panel is destroyed only after this body, so it
    // must not call back by then.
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
    // Read before `m_content` is set, because a first showing has to present the panel even when
    // `present` is false.
    const bool wasOpen = m_content.has_value();
    m_owner = from.ownerObject();
    m_ownerInterface = &from;
    m_revision = from.navigationRevision();
    m_content = entry;
    m_panel->showEntry(entry);
    if ((present || !wasOpen) && !m_panel->present(from.ownerWindow())) {
        // Nothing on screen: nothing is open.
        m_panel->hide();
        forgetOwner();
    }
}

PreviewCoordinator::Owner* PreviewCoordinator::forgetOwner()
{
    // The raw interface pointer is used only while the weak pointer shows that the pane still
    // exists.
    Owner* owner = m_owner ? m_ownerInterface : nullptr;
    m_content.reset();
    m_owner = nullptr;
    m_ownerInterface = nullptr;
    return owner;
}

void PreviewCoordinator::close()
{
    if (!m_content)
        return;
    // State is cleared before hiding. If hiding makes the panel report a close, `panelClosed`
    // finds no owner and the focus is not given back twice.
    Owner* owner = forgetOwner();
    if (m_panel)
        m_panel->hide();
    if (owner)
        owner->focusOwner();
}

void PreviewCoordinator::forget(Owner& owner)
{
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
    // A changed revision closes the panel even if exactly one entry is selected.
    if (owner.navigationRevision() != m_revision || selection.size() != 1) {
        close();
        return;
    }
    if (selection.front().url() != m_content->url())
        show(selection.front(), owner, false);
}

std::unique_ptr<PreviewCoordinator::Panel> PreviewCoordinator::releasePanel()
{
    if (m_panel)
        m_panel->onClosed = nullptr;
    forgetOwner();
    // Leaves `m_panel` null, so the next `show` makes a new one.
    return std::move(m_panel);
}

void PreviewCoordinator::panelClosed()
{
    // The user closed the window itself: the pane gets the keys back, as after close().
    if (Owner* owner = forgetOwner())
        owner->focusOwner();
}

} // namespace vf
