#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>

class QWidget;

namespace vf {

class ThemeAppearance;

// The background and accent of a settings form: the theme's content colour behind the form
// while the theme colours surfaces (its native background otherwise), and the controls' accent
// (the selection colour Fusion paints check boxes and sliders with) from the theme's control
// accent in every case. Follows ThemeAppearance; lives as a child of the form. Main thread only.
class ThemedFormBackground final : public QObject {
    Q_OBJECT
public:
    // Puts the background on the form, remembering its native look, and keeps it up to date
    // with the applied theme as `theme` publishes it.
    static ThemedFormBackground* install(QWidget& form, ThemeAppearance& theme);

    void apply();

private:
    ThemedFormBackground(QWidget& form, ThemeAppearance& theme);

    ThemeAppearance& m_theme;
    QPointer<QWidget> m_form;
    bool m_ownPalette;
    QPalette m_palette;
    bool m_autoFillBackground;
};

} // namespace vf
