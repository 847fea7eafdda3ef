#pragma once

class QWidget;

namespace vf {

// A browser window as the program's window functions hand it out. The windows are made in a
// higher folder, whose code knows the class behind this one. Main thread only.
class BrowserWindowHandle {
public:
    // The window's widget: its tab page; none once it is gone.
    virtual QWidget* window() const = 0;

protected:
    ~BrowserWindowHandle() = default;
};

} // namespace vf
