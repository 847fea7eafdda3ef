#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vf {

// All the preview panel can do with what it shows; it changes nothing on disk. The position in
// `all` is also the tag of the action's button and menu item.
enum class PreviewAction { open, showInVellFiles, copy, copyPath };

namespace PreviewActions {
inline constexpr std::array<PreviewAction, 4> all {PreviewAction::open, PreviewAction::showInVellFiles,
                                                   PreviewAction::copy, PreviewAction::copyPath};
QString title(PreviewAction action);
int tag(PreviewAction action);
// None for a tag above 3 (or below 0).
std::optional<PreviewAction> fromTag(int tag);
} // namespace PreviewActions

} // namespace vf
