#pragma once

#include "Theme/ThemeSurfaceRole.h"
#include "ThemeView/ColorThemeUpdating.h"

#include <QWidget>

namespace vf {

// The base of the bars a browser window puts above or below its panes (status, notice and
// search-scope bars): bound to its surface, it fills itself with the surface's colour while the
// theme colours surfaces and keeps its native background otherwise. Main thread only.
class ThemeAccessoryView : public QWidget, public ColorThemeUpdating {
    Q_OBJECT
public:
    explicit ThemeAccessoryView(ThemeSurfaceRole role = ThemeSurfaceRole::content, QWidget* parent = nullptr);

    ThemeSurfaceRole role() const noexcept { return m_role; }
    void updateColorTheme() override;

protected:
    bool event(QEvent* event) override;

private:
    ThemeSurfaceRole m_role;
    bool m_bound = false;
};

} // namespace vf
