#pragma once

#include "App/NativeBrowserWindows.h"
#include "Browser/BrowserServices.h"

#include <QApplication>
#include <QWidget>

namespace vf::test {

// A service container's parts with the program's own window functions.
inline BrowserServices::Parts nativeParts()
{
    BrowserServices::Parts parts;
    parts.windows = nativeBrowserWindows();
    return parts;
}

// Whether the top-level window of `window` is the active one.
inline bool isActive(QWidget* window)
{
    return window && QApplication::activeWindow() == window->window();
}

} // namespace vf::test
