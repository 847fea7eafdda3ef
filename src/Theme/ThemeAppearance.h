#pragma once

#include "Theme/ColorThemeOptions.h"

#include <QObject>

namespace vf {

// The applied choice for views that recompute themselves when it changes (the settings forms).
// Main thread.
class ThemeAppearance final : public QObject {
    Q_OBJECT
public:
    explicit ThemeAppearance(QObject* parent = nullptr);
    static ThemeAppearance& shared();

    // Writes only what differs, so `changed` comes once for each value that really changed.
    void update(const ColorThemeOptions& options, bool highContrast);

    const ColorThemeOptions& options() const noexcept { return m_options; }
    bool highContrast() const noexcept { return m_highContrast; }
    bool colorsSurfaces() const;

Q_SIGNALS:
    void changed();

private:
    ColorThemeOptions m_options;
    bool m_highContrast = false;
};

} // namespace vf
