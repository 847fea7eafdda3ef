#pragma once

namespace vf::WebEngineSetup {

// The private scheme of the documents that formulas and diagrams are drawn in offscreen.
inline constexpr char offlineScheme[] = "vellfiles-offline";

// Before the application object exists: registers the private schemes of web previews and of
// offscreen drawing, shares OpenGL contexts as the web engine needs, and fixes the environment
// and flags Chromium reads at start.
void prepare();

// After the application object exists and before its first window: when the platform gives an
// OpenGL context, every window composes through OpenGL from its creation. Otherwise Qt 6.4 makes
// a shown window anew, with another kind of surface, the first time a web view joins it, and a
// window caught between the two painted through OpenGL on a surface that was not one. Leaves a
// QT_WIDGETS_RHI the user set alone; true when windows compose through OpenGL.
bool composeWindowsThroughOpenGL();

} // namespace vf::WebEngineSetup
