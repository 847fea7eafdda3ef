#pragma once

#include "Platform/Alert.h"

#include <functional>

namespace vf {

// The window a pane lives in, as far as the pane model shows alerts on it. The pane view
// implements it; tests use a recording one. Main thread only.
class AlertWindow {
public:
    // The index of the button that ended the alert (0 first, 1 second...), or -1.
    using Response = std::function<void(int button)>;

    virtual ~AlertWindow() = default;
    virtual bool isVisible() const = 0;
    // Whether a sheet is already attached to the window.
    virtual bool hasSheet() const = 0;
    // Shows the alert as a sheet; the response runs when the sheet ends.
    virtual void showSheet(Alert alert, Response response) = 0;
    // Runs the alert modally for the whole application.
    virtual void runModal(Alert alert) = 0;
};

} // namespace vf
