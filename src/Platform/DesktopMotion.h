#pragma once

namespace vf::DesktopMotion {

// Whether the desktop lets programs animate: GNOME's interface "enable-animations" (which the
// desktop's reduce-motion switch turns off). Without that setting animations are allowed. Main
// thread; read anew on every call, so a change counts from the next animation on.
bool animationsEnabled();

} // namespace vf::DesktopMotion
