/*
 * Tracks the window, the surface and the shown file, so that calls reach the surface in a fixed
 * order. A show makes the surface on first need, leaving the window closes and drops it, and
 * entering the next one shows the remembered file again.
 */
#include "Previews/QuickLookHostState.h"

namespace vf {

bool QuickLookHostState::show(const URL& url)
{
    if (m_isClosed || !m_observedWindow)
        return false;
    if (!m_hasSurface) {
        if (!m_surface.makeSurface())
            return false;
        m_hasSurface = true;
    }
    m_shownURL = url;
    m_surface.showItem(url);
    return true;
}

void QuickLookHostState::clear()
{
    // Forgotten even when closed, so entering a window later doesn't bring the file back.
    m_shownURL.reset();
    if (!m_isClosed && m_hasSurface)
        m_surface.showItem(std::nullopt);
}

void QuickLookHostState::close()
{
    if (m_isClosed)
        return;
    m_isClosed = true;
    if (m_hasSurface)
        m_surface.closeSurface();
}

void QuickLookHostState::refreshPreviewItem()
{
    if (!m_isClosed && m_observedWindow && m_hasSurface)
        m_surface.reloadItem();
}

void QuickLookHostState::willMoveToWindow(Window window)
{
    if (window == m_observedWindow)
        return;
    // Closed before it is dropped, while m_hasSurface still lets close() reach the surface.
    close();
    if (m_hasSurface) {
        m_surface.dropSurface();
        m_hasSurface = false;
    }
    m_observedWindow = nullptr;
}

void QuickLookHostState::didMoveToWindow(Window window)
{
    if (!window || window == m_observedWindow)
        return;
    m_observedWindow = window;
    // Reopened before show(), which refuses while closed.
    m_isClosed = false;
    if (m_shownURL)
        show(*m_shownURL);
}

void QuickLookHostState::windowWillClose()
{
    // Nothing closes the card with its window but the host.
    close();
}

} // namespace vf
