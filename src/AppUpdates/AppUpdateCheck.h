#pragma once

#include "AppUpdates/InstalledApp.h"
#include "Platform/URL.h"


#include <qcoro/qcorotask.h>

#include <vector>

namespace vf {

// Checking other applications for updates: which selected items are applications and what they
// say of themselves.
namespace AppUpdateCheck {

// A desktop entry (a regular file, or a link to one, named "*.desktop" whose entry group says
// Type=Application) or an AppImage (an ELF file marked "AI" and its type at byte 8). Blocking.
bool isApplication(const URL& url);

// One record per URL, in order; never fails: what cannot be read is `unreadable`. The files are
// read on an own thread.
QCoro::Task<std::vector<InstalledApp>> read(std::vector<URL> urls);
// The record of one application from its file alone; blocking.
InstalledApp readApp(const URL& url);

} // namespace AppUpdateCheck
} // namespace vf
