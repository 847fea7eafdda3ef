#pragma once

#include <QIcon>
#include <QPointer>

class QAction;
class QToolButton;

namespace vf {

// The look of a back or forward toolbar button under the theme: its icon recoloured to the text
// colour while a theme tints the window, and a border (no auto-raise) under high contrast.
// Otherwise the icon and border it had. Kept per action; main thread only.
class NavigationItemTheme {
public:
    // Remembers the action's icon and the button's auto-raise as the native look.
    NavigationItemTheme(const QAction& action, const QToolButton* button);

    const QIcon& original() const noexcept { return m_original; }
    void apply(QAction& action, QToolButton* button);
    // The icon drawn in one colour through the icon's own shape.
    static QIcon recoloured(const QIcon& icon, const QColor& colour);

private:
    QIcon m_original;
    QIcon m_colored;
    QColor m_coloredWith;
    bool m_autoRaise = true;
};

} // namespace vf
