/*
 * Owns a window's panes and tracks which one is active. The active pane is a plain pointer into
 * the owned list, so it has to be moved before its pane may be removed. New panes are wired to the
 * shared delegate and the host by configure, and their callbacks come back through activate, which
 * tells the host to follow. stopAll ends the panes' work but keeps them, while clear destroys
 * them.
 */
#include "WindowView/WindowPaneSet.h"

#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneKeys.h"
#include "PathBarView/PathBar.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneContainerViewController.h"
#include "WindowView/PaneHostViewController.h"

#include <QPointer>

#include <algorithm>

namespace vf {

WindowPaneSet::WindowPaneSet(WindowPaneSetHost& host, BrowserViewControllerDelegate& events, const URL& first,
                             BrowserServices& services)
    : m_host(host)
    , m_events(events)
    , m_services(services)
{
    // Unlike a pane made by add, the first one is neither configured nor put into a container
    // here.
    m_panes.push_back(std::make_unique<Pane>(first, services));
    // Panes are held by unique_ptr, so this address stays valid when the vector grows.
    m_active = m_panes.front().get();
}

WindowPaneSet::~WindowPaneSet() = default;

bool WindowPaneSet::owns(const Pane* pane) const
{
    return std::any_of(m_panes.begin(), m_panes.end(), [pane](const auto& candidate) { return candidate.get() == pane; });
}

void WindowPaneSet::activate(Pane& pane)
{
    // After clear nothing is owned, so this return also keeps the null active pointer from being
    // used below.
    if (&pane == m_active || !owns(&pane))
        return;
    // Must run while m_active is still the pane being left, since it is that pane's path edit that
    // ends.
    m_active->host().pathBar()->cancelEditing();
    m_active = &pane;
    m_host.updateChrome();
    if (!m_host.isClosed())
        m_host.refreshStatus();
}

void WindowPaneSet::configure(Pane& pane)
{
    pane.browser().setDelegate(&m_events);
    // Goes to the first pane that is not active, so with two panes it switches between them;
    // returns false when there is no other.
    pane.browser().keys().onTab = [self = QPointer(this)] {
        if (!self || self->m_panes.size() < 2)
            return false;
        for (const auto& other : self->m_panes) {
            if (other.get() != self->m_active) {
                Pane& target = *other;
                self->activate(target);
                target.browser().outline()->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
        return false;
    };
    pane.host().onActivate = [self = QPointer(this), target = &pane] {
        // The pane is captured as a raw pointer, so ownership is checked by address before it is
        // used.
        if (!self || !self->owns(target))
            return;
        self->activate(*target);
        target->browser().outline()->setFocus(Qt::MouseFocusReason);
    };
    m_host.configurePathBar(pane);
}

Pane& WindowPaneSet::add(const URL& folder)
{
    m_panes.push_back(std::make_unique<Pane>(folder, m_services));
    Pane& added = *m_panes.back();
    // The delegate and callbacks are in place before the pane's view enters the container. The new
    // pane is not made active.
    configure(added);
    if (PaneContainerViewController* container = m_host.paneContainer())
        container->add(&added.host());
    return added;
}

void WindowPaneSet::remove(Pane& pane)
{
    const auto found = std::find_if(m_panes.begin(), m_panes.end(),
                                    [&pane](const auto& candidate) { return candidate.get() == &pane; });
    // The active pane is refused, since erasing it would leave m_active dangling; another has to
    // be activated first.
    if (found == m_panes.end() || &pane == m_active)
        return;
    // Work is stopped and the view taken out of the container while the pane still exists; the
    // erase below destroys it, and the reference is dead from then on.
    pane.opening().cancel();
    pane.browser().stopBackgroundWork();
    pane.cancelFolderEntryRead();
    pane.host().pathBar()->cancelEditing();
    if (PaneContainerViewController* container = m_host.paneContainer())
        container->remove(&pane.host());
    m_panes.erase(found);
}

void WindowPaneSet::stopAll()
{
    for (const auto& pane : m_panes) {
        pane->opening().cancel();
        pane->browser().stopBackgroundWork();
        pane->cancelFolderEntryRead();
        pane->host().pathBar()->cancelEditing();
    }
}

void WindowPaneSet::clear()
{
    m_panes.clear();
    m_active = nullptr;
}

} // namespace vf
