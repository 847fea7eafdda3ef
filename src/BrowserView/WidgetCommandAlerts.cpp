/*
 * Connects the file commands' alert callbacks to the presenter. widgetCommandAlerts hands out ask
 * and report as function pointers, and both, like conflictSheet, use widgetOf to get from the
 * abstract alert window to a widget.
 */
#include "BrowserView/WidgetCommandAlerts.h"

#include "BrowserView/WidgetAlertWindow.h"
#include "WindowSheets/ConflictSheetController.h"
#include "WindowSheets/FileAlerts.h"
#include "WindowSheets/SheetPresenter.h"

namespace vf {

namespace {

void ask(std::shared_ptr<AlertWindow> window, Alert alert, AlertWindow::Response response)
{
    SheetPresenter::present(alert, widgetOf(window), std::move(response));
}

void report(std::vector<CommandAlerts::Failure> failures, CommandAlerts::FailedAction action,
            std::shared_ptr<AlertWindow> window)
{
    std::vector<FileAlerts::Failure> listed;
    listed.reserve(failures.size());
    for (CommandAlerts::Failure& failure : failures)
        listed.push_back(FileAlerts::Failure {std::move(failure.url), std::move(failure.reason)});
    // Every action other than putBack is reported as a delete, so a new action needs its own case
    // here.
    const FileAlerts::FailedAction failed = action == CommandAlerts::FailedAction::putBack
        ? FileAlerts::FailedAction::putBack
        : FileAlerts::FailedAction::delete_;
    FileAlerts::report(listed, failed, widgetOf(window));
}

} // namespace

QWidget* widgetOf(const std::shared_ptr<AlertWindow>& window)
{
    // dynamic_cast gives null for a null pointer as well as for another kind of alert window, so
    // both end as no widget.
    const auto* widgetWindow = dynamic_cast<const WidgetAlertWindow*>(window.get());
    return widgetWindow ? widgetWindow->widget() : nullptr;
}

CommandAlerts widgetCommandAlerts()
{
    return CommandAlerts {&ask, &report};
}

ConflictResolver conflictSheet(const std::shared_ptr<AlertWindow>& window, IconCache& icons)
{
    return ConflictSheetController::sheet(widgetOf(window), icons);
}

} // namespace vf
