#pragma once

#include "Theme/ColorThemeOptions.h"
#include "ThemeView/ColorThemeUpdating.h"

#include <QAbstractButton>

namespace vf {

// One tile of the colour-theme grid: a miniature window painted in a theme, with the theme's
// name under it. Every tile uses the user's tint flag, so with tinting off the tiles differ only
// in their accent and selection. The chosen tile has an accent border and a check mark.
// Pressing a tile never unchecks it; the pane decides which one is chosen. Main thread only.
class ThemePreview final : public QAbstractButton, public ColorThemeUpdating {
    Q_OBJECT
public:
    static constexpr int titleBarHeight = 18;  // 4 px dots in a 7 px margin
    static constexpr int bodyHeight = 46;
    static constexpr int bottomHeight = 7;
    static constexpr int miniatureHeight = titleBarHeight + bodyHeight + bottomHeight;
    static constexpr int sidebarWidth = 34;
    static constexpr int inspectorWidth = 27;
    static constexpr int cornerRadius = 6;
    static constexpr int captionSpacing = 6;

    // The colours a tile paints with, for a theme under the user's choice in an appearance.
    struct Colors {
        QColor chrome, sidebar, content, inspector, window, accent, selection;
    };
    static Colors colors(const ColorTheme& palette, const ColorThemeOptions& options, const Appearance& appearance);

    ThemePreview(ColorTheme palette, bool selected, ColorThemeOptions options, QWidget* parent = nullptr);

    const ColorTheme& palette() const noexcept { return m_palette; }
    bool selected() const noexcept { return isChecked(); }
    void setSelected(bool selected);
    void setOptions(const ColorThemeOptions& options);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void updateColorTheme() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    ColorTheme m_palette;
    ColorThemeOptions m_options;
};

} // namespace vf
