/*
 * Holds the applied theme options and contrast, and tells views through changed() when update()
 * alters either.
 */
#include "Theme/ThemeAppearance.h"

namespace vf {

ThemeAppearance::ThemeAppearance(QObject* parent) : QObject(parent) {}

ThemeAppearance& ThemeAppearance::shared()
{
    static auto* instance = new ThemeAppearance;  // lives as long as the process
    return *instance;
}

void ThemeAppearance::update(const ColorThemeOptions& options, bool highContrast)
{
    if (options != m_options) {
        m_options = options;
        Q_EMIT changed();
    }
    // When both values differ, a slot called directly by the first signal still reads the old
    // contrast.
    if (highContrast != m_highContrast) {
        m_highContrast = highContrast;
        Q_EMIT changed();
    }
}

bool ThemeAppearance::colorsSurfaces() const
{
    return m_options.tintsSurfaces() && !m_highContrast;
}

} // namespace vf
