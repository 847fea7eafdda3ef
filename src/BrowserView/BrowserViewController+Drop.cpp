/*
 * Passes drops and spring-loading from the pane's file views on to m_drops or the window's
 * delegate, and answers from the filter text whether a view keeps Backspace.
 */
#include "BrowserView/BrowserViewController.h"

#include "BrowserView/BrowserViewControllerDelegate.h"
#include "Browser/BrowserFiltering.h"
#include "BrowserView/PaneDrops.h"

namespace vf {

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

// True exactly while the filter has text; with an empty filter the answer is no.
bool BrowserViewController::fileViewKeepsBackspace() const
{
    return !m_filtering->currentText().isEmpty();
}

void BrowserViewController::fileViewSpringLoadTo(const URL& folder, int drag)
{
    m_drops->springLoadTo(folder, drag);
}

} // namespace vf
