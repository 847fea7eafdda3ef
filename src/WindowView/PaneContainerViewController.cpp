/*
 * Holds the pane hosts in a horizontal splitter whose children cannot be dragged shut, and splits
 * the width evenly when a second one is added.
 */
#include "WindowView/PaneContainerViewController.h"

#include "WindowView/PaneHostViewController.h"

#include <QPointer>
#include <QTimer>

namespace vf {

PaneContainerViewController::PaneContainerViewController(PaneHostViewController* first, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setHandleWidth(1);
    setChildrenCollapsible(false);
    add(first);
}

void PaneContainerViewController::add(PaneHostViewController* host)
{
    host->setMinimumWidth(minimumPaneWidth);
    addWidget(host);
    host->show();
    if (count() == 2)
        QTimer::singleShot(0, this, [container = QPointer(this)] {
            // The second host may have been removed before this turn of the event loop, so the
            // count is checked again.
            if (container && container->count() == 2)
                container->centreDivider();
        });
}

void PaneContainerViewController::remove(PaneHostViewController* host)
{
    if (indexOf(host) < 0)
        return;
    host->hide();
    // Without a parent the splitter no longer deletes the host; whoever removed it now owns it.
    host->setParent(nullptr);
}

void PaneContainerViewController::centreDivider()
{
    // The handle's pixel is not shared out, and the second pane gets an odd remainder: 1002 wide
    // gives 1001, split into 500 and 501.
    const int width = this->width() - handleWidth();
    setSizes({width / 2, width - width / 2});
}

} // namespace vf
