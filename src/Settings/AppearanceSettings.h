#pragma once

#include "Theme/ColorThemeOptions.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QSlider;

namespace vf {

class Prefs;
class PrefToggle;
class SettingsFocus;
class ThemePreview;

// The settings window's Appearance pane: light or dark, the colour theme from a grid of drawn
// previews, window tint, and the density, text size, alternating rows and icon previews of the
// file views. It only writes preferences; the windows follow the store's notifications. It
// keeps its own copy of each value, read once when built, and follows the outside changes the
// store announces for the text size, the look, alternating rows and the colour theme.
// Main thread only.
class AppearanceSettings final : public QWidget {
    Q_OBJECT
public:
    static constexpr int smallestTextSize = 11;
    static constexpr int largestTextSize = 16;

    AppearanceSettings(Prefs& prefs, SettingsFocus& focus, QWidget* parent = nullptr);

    // The sample's margin above and below for a density; out-of-range values count as the
    // nearest end.
    static int densityPadding(qint64 density);
    // "13 pt" for a size, rounded to whole points.
    static QString textSizeText(double size);

    qint64 theme() const noexcept { return m_theme; }
    const ColorThemeOptions& colors() const noexcept { return m_colors; }
    qint64 density() const noexcept { return m_density; }
    double size() const noexcept { return m_size; }

    QButtonGroup* appearancePicker() const noexcept { return m_appearance; }
    const std::vector<ThemePreview*>& tiles() const noexcept { return m_tiles; }
    QButtonGroup* tintPicker() const noexcept { return m_tint; }
    QWidget* tintRow() const noexcept { return m_tintRow; }
    QButtonGroup* densityPicker() const noexcept { return m_densityPicker; }
    QSlider* textSizeSlider() const noexcept { return m_slider; }
    QLabel* textSizeLabel() const noexcept { return m_sizeText; }
    QLabel* sample() const noexcept { return m_sample; }
    PrefToggle* alternatingRowsToggle() const noexcept { return m_alternating; }
    PrefToggle* iconPreviewsToggle() const noexcept { return m_previewsToggle; }

private:
    void addTheme(SettingsFocus& focus);
    void addFiles(SettingsFocus& focus);
    void choose(const ColorTheme& theme);
    void chooseTint(bool on);
    void chooseSize(int size);
    void showColors();
    void showTheme();
    void showSize();
    void showSample();

    Prefs& m_prefs;
    qint64 m_theme = 0;
    ColorThemeOptions m_colors;
    qint64 m_density = 1;
    double m_size = 13;
    bool m_alternatingRows = false;
    bool m_previews = true;

    QButtonGroup* m_appearance = nullptr;
    std::vector<ThemePreview*> m_tiles;
    QButtonGroup* m_tint = nullptr;
    QWidget* m_tintRow = nullptr;
    QButtonGroup* m_densityPicker = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_sizeText = nullptr;
    QLabel* m_sample = nullptr;
    PrefToggle* m_alternating = nullptr;
    PrefToggle* m_previewsToggle = nullptr;
};

} // namespace vf
