/*
 * Wraps the status view in a bar of fixed height without margins; adding it to the layout also
 * makes it the bar's child.
 */
#include "WindowView/StatusBarController.h"

#include "WindowView/BrowserStatusView.h"

#include <QVBoxLayout>

namespace vf {

StatusBarController::StatusBarController(BrowserStatusView* status, QWidget* parent)
    : QWidget(parent)
    , m_status(status)
{
    setAutoFillBackground(true);
    setFixedHeight(fixedHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_status);
}

} // namespace vf
