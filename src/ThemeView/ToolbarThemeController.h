#pragma once

class QAction;
class QToolBar;
class QWidget;

namespace vf {

// The theme of a browser window's toolbar beyond its background (which it takes from the
// window): the back and forward buttons. The desktop draws the title bar, so nothing of it is
// recoloured. Main thread only.
class ToolbarThemeController {
public:
    ToolbarThemeController() = delete;

    // The toolbar action identifiers of the two buttons.
    static constexpr char back[] = "back";
    static constexpr char forward[] = "forward";

    // Themes the back and forward buttons of every toolbar of the window.
    static void apply(QWidget& window);
    // Themes one back or forward action of a toolbar, remembering its native look the first
    // time; a change of the action (its owner setting the native icon again) is themed anew.
    static void applyNavigation(QAction& action, QToolBar& toolbar);
};

} // namespace vf
