#pragma once

#include "Browser/BrowserWindowHandle.h"
#include "Platform/URL.h"

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;

// How the program opens and finds browser windows without knowing the application delegate.
// The running program's functions come from the application; a window is the widget of one
// browser window (a tab page), a preview panel a top-level widget. Main thread only.
struct BrowserWindows {
    // The open browser window controllers; each tab counts as a window of its own.
    using Controllers = std::function<std::vector<BrowserWindowHandle*>()>;
    // Opens a window at `location` with a second pane at `secondPane` when given, as a tab of
    // `tabbedWith` when given; none when no window can be opened.
    using Open = std::function<BrowserWindowHandle*(URL location, std::optional<URL> secondPane, QWidget* tabbedWith,
                                                    BrowserServices& services)>;
    // Brings `panel` forward for `view` when the view is in a visible window; whether it did.
    using Preview = std::function<bool(QWidget* panel, QWidget* view)>;
    // Opens a file with its default application.
    using OpenFile = std::function<void(URL url)>;
    // Brings a window to the front, restoring it first when minimised.
    using Show = std::function<void(QWidget* window)>;

    Controllers controllers;
    Open open;
    Preview preview;
    OpenFile openFile;
    Show show;
};

} // namespace vf
