#pragma once

namespace vf {

// Stand-in for what presents previews for the panes, until the preview panel exists: it previews
// nothing.
class PreviewCoordinator {};

} // namespace vf
