#pragma once

class QWidget;

namespace vf {

// Marks the content of a browser window: a window whose content is one is themed as a browser
// window (its background, its back and forward buttons) without being bound first.
class ThemeSplitWindowContent {
public:
    virtual ~ThemeSplitWindowContent() = default;

    // Whether the window is a browser window: the window itself, or the central widget of a main
    // window, carries the mark.
    static bool marks(const QWidget& window);
};

} // namespace vf
