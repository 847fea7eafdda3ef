#pragma once

#include "Theme/Appearance.h"
#include "Theme/ThemeSurfaceRole.h"

#include <QList>

#include <optional>

class QHeaderView;
class QWidget;

namespace vf {

struct ColorThemeOptions;
class ThemeAppearance;

// Applying the theme to widgets. Windows and widgets opt in by binding; each binding remembers
// the native look it found, so that the System theme, tinting off or high contrast give exactly
// that look back. Everything goes through palettes, never style sheets: a sheet cascades into
// every child, switches it to the sheet style and cannot be taken back exactly. Main thread only.
class ThemeStyleView {
public:
    ThemeStyleView() = delete;

    // A line edit with this property set true is a search field: never bound as an input.
    static constexpr char searchFieldProperty[] = "vellfilesSearchField";

    // Applies a choice: records it (ThemeStyle) and publishes it to the settings forms (`forms`,
    // when given), gives the application the native palette of the appearance with the theme's
    // selection, selected text and link colours, paints with Fusion while the theme colours
    // surfaces, then applies it to each window in order.
    static void apply(const ColorThemeOptions& options, const QList<QWidget*>& windows, const Appearance& appearance,
                      ThemeAppearance* forms = nullptr);
    // Applies the current choice to one window: a browser window (ThemeSplitWindowContent) is
    // bound on the way and gets its back and forward buttons themed; then its widgets are
    // refreshed, the inputs of a bound window among them.
    static void apply(QWidget& window);
    // Binds a window's background (once) and applies the theme to it.
    static void bindWindow(QWidget& window);
    // Applies every binding in a widget tree and lets ColorThemeUpdating widgets recompute.
    // Inputs are bound on the way when asked, and always inside bound surfaces.
    static void refresh(QWidget& view, bool includingInputs = false);
    // Binds a widget to a surface (the first role stays) and applies it.
    static void bind(QWidget& view, ThemeSurfaceRole role);
    // Binds an editable field to the preview surface, unless it is a search field, read-only,
    // draws no background or lies inside an item view (a cell's editor).
    static void bindInput(QWidget& view);
    // Gives a table's header the content surface.
    static void bind(QHeaderView& header);

    // The role a widget is bound to, if any.
    static std::optional<ThemeSurfaceRole> boundRole(const QWidget& view);
    static bool isBoundWindow(const QWidget& window);
    // How many widgets and windows are bound now.
    static qsizetype bindingCount();

private:
    static void applyApplication();
};

} // namespace vf
