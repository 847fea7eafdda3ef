#pragma once

namespace vf::WebEngineSetup {

// Before the application object exists: registers the private scheme of web previews, shares
// OpenGL contexts as the web engine needs, and fixes the environment Chromium reads at start.
void prepare();

} // namespace vf::WebEngineSetup
