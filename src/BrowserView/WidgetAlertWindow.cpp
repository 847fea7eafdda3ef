/*
 * Passes alerts on to SheetPresenter and looks the widget's window up again at each call, so a
 * widget moved to another window takes its alerts along.
 */
#include "BrowserView/WidgetAlertWindow.h"

#include "WindowSheets/SheetPresenter.h"

#include <utility>

namespace vf {

WidgetAlertWindow::WidgetAlertWindow(QWidget* widget)
    : m_widget(widget)
{
}

QWidget* WidgetAlertWindow::window() const
{
    return SheetPresenter::windowOf(m_widget);
}

bool WidgetAlertWindow::isVisible() const
{
    QWidget* shown = window();
    // Having no window counts as not being visible.
    return shown && shown->isVisible();
}

bool WidgetAlertWindow::hasSheet() const
{
    return SheetPresenter::hasAttachedSheet(window());
}

void WidgetAlertWindow::showSheet(Alert alert, Response response)
{
    SheetPresenter::showSheet(alert, window(), std::move(response));
}

void WidgetAlertWindow::runModal(Alert alert)
{
    SheetPresenter::runModal(alert, window());
}

} // namespace vf
