#pragma once

#include "Theme/ThemeSurfaceRole.h"

#include <QWidget>

namespace vf {

// A plain widget that fills itself with the colour of one surface while the theme colours
// surfaces, and stays transparent otherwise: a backdrop behind other content. Main thread only.
class ThemeSurfaceView : public QWidget {
    Q_OBJECT
public:
    explicit ThemeSurfaceView(QWidget* parent = nullptr);

    ThemeSurfaceRole role() const noexcept { return m_role; }
    // Takes effect at the next paint.
    void setRole(ThemeSurfaceRole role) { m_role = role; }
    bool ignoresMouse() const { return testAttribute(Qt::WA_TransparentForMouseEvents); }
    // Clicks then reach the widgets behind it.
    void setIgnoresMouse(bool ignores) { setAttribute(Qt::WA_TransparentForMouseEvents, ignores); }
    // Covers its parent and keeps covering it as the parent is resized.
    void fillParent();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeSurfaceRole m_role = ThemeSurfaceRole::sidebar;
};

} // namespace vf
