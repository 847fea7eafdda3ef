#pragma once

#include "Platform/Alert.h"
#include "Platform/AlertWindow.h"
#include "Platform/URL.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace vf {

// How the pane's file commands speak to the user: a question on a window (a sheet when the
// window is there, visible and without a sheet, else application-modal; the answer is the index
// of the button, -1 for none) and the report of the items an action failed on. The window
// layer answers both in the program; tests record them. Main thread only.
struct CommandAlerts {
    using Question = std::function<void(std::shared_ptr<AlertWindow> window, Alert alert, AlertWindow::Response response)>;

    enum class FailedAction { deleteItems, putBack };
    struct Failure {
        URL url;
        QString reason;
    };
    using Report = std::function<void(std::vector<Failure> failures, FailedAction action,
                                      std::shared_ptr<AlertWindow> window)>;

    Question ask;
    Report report;

    // The failure of an exception as the alerts show it.
    static Failure failure(URL url, const std::exception_ptr& error);
    // The alert made from an error: its message, and what to do about it where it says.
    static Alert errorAlert(const std::exception_ptr& error);
};

} // namespace vf
