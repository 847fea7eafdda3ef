#pragma once

#include "Browser/BrowserWindows.h"

namespace vf {

// The running program's window functions: windows open through the application delegate
// (none without it) and are found among the application's top-level windows.
BrowserWindows nativeBrowserWindows();

} // namespace vf
