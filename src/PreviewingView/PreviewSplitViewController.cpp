/*
 * Shows two panes side by side at a stored share of the width. Construction, resizes and changes
 * of the browser's visibility go through fitPanes(), which turns the share into pixel sizes; a
 * drag goes the other way through userMoved(), which turns pixels back into a share and saves it.
 * The m_applying flag keeps the first direction from setting off the second.
 */
#include "PreviewingView/PreviewSplitViewController.h"

#include "Prefs/Prefs.h"
#include "Prefs/PreviewLayout.h"

#include <algorithm>
#include <cmath>

namespace vf {

PreviewSplitViewController::PreviewSplitViewController(QWidget* browser, QWidget* detail, Prefs& preferences,
                                                       QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_preferences(preferences)
    , m_browser(browser)
    , m_detail(detail)
{
    const double saved = preferences.previewBrowserFraction();
    // A NaN fails both comparisons, so it falls back to the default like a share outside 0 to 1.
    m_fraction = saved > 0 && saved < 1 ? saved : PreviewLayout::defaultBrowserFraction;
    setHandleWidth(1);
    setChildrenCollapsible(false);
    addWidget(browser);
    addWidget(detail);
    // setSizes() sends no splitterMoved: only drags arrive here.
    connect(this, &QSplitter::splitterMoved, this, &PreviewSplitViewController::userMoved);
    fitPanes();
}

void PreviewSplitViewController::setBrowserVisible(bool visible)
{
    if (visible == m_browserVisible)
        return;
    m_browserVisible = visible;
    m_browser->setVisible(visible);
    // Without the browser the divider goes too, so the detail gets the whole width.
    handle(1)->setVisible(visible);
    fitPanes();
}

void PreviewSplitViewController::fitPanes()
{
    // Restores the earlier value at the end instead of false, so a nested call cannot lift an
    // outer guard.
    const bool was = m_applying;
    m_applying = true;
    if (m_browserVisible) {
        const int available = std::max(width() - handleWidth(), 0);
        // The cap keeps the detail's size from going negative in a very narrow panel.
        const int browser = std::min(int(std::lround(PreviewLayout::browserWidth(available, m_fraction))), available);
        setSizes({browser, available - browser});
    } else {
        setSizes({0, width()});
    }
    m_applying = was;
}

void PreviewSplitViewController::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    fitPanes();
}

void PreviewSplitViewController::userMoved()
{
    if (m_applying || !m_browserVisible)
        return;
    const double available = width() - handleWidth();
    if (available < PreviewLayout::browserMinimum + PreviewLayout::detailMinimum)
        return;
    const double current = m_browser->width();
    // Sizes are rounded to whole pixels, so a difference of one pixel is not taken for a new
    // share.
    if (std::abs(current - PreviewLayout::browserWidth(available, m_fraction)) <= 1)
        return;
    const double share = current / available;
    if (!std::isfinite(share) || share <= 0 || share >= 1)
        return;
    m_fraction = share;
    m_preferences.setPreviewBrowserFraction(share);
}

} // namespace vf
