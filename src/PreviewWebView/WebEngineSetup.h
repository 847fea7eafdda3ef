#pragma once

namespace vf::WebEngineSetup {

// The private scheme of the documents that formulas and diagrams are drawn in offscreen.
inline constexpr char offlineScheme[] = "vellfiles-offline";

// Before the application object exists: registers the private schemes of web previews and of
// offscreen drawing, shares OpenGL contexts as the web engine needs, and fixes the environment
// and flags Chromium reads at start.
void prepare();

} // namespace vf::WebEngineSetup
