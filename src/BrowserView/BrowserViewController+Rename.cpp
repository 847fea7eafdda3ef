#include "BrowserView/BrowserViewController.h"

#include "BrowserView/WidgetAlertWindow.h"

#include <QMetaMethod>

namespace vf {

bool BrowserViewController::canCommitRename() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&BrowserViewController::renameCommitted));
}

std::shared_ptr<AlertWindow> BrowserViewController::alertWindow()
{
    if (!m_alertWindow)
        m_alertWindow = std::make_shared<WidgetAlertWindow>(view());
    return m_alertWindow;
}

bool BrowserViewController::applyHeldListing()
{
    std::optional<BrowserRenaming::HeldListing> held =
        m_nameEditor->renaming().takeHeldListing(m_loading.reads().generation());
    if (held)
        apply(std::move(held->listing), {.preservingState = held->preservingState,
                                         .fromTop = held->fromTop,
                                         .sortedBy = held->sortedBy,
                                         .complete = held->complete,
                                         .progressive = held->progressive});
    if (m_filtering->deferredText())
        m_filtering->match(m_filtering->matchingText().value_or(*m_filtering->deferredText()), true);
    return held.has_value();
}

} // namespace vf
