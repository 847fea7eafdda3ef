/*
 * Holds a colour as a fixed value or as a function of the appearance, and picks between them when
 * it is resolved: a function, when set, wins over the fixed value. Resolving without an argument
 * reads ThemeStyle's applied appearance, so it belongs on the main thread.
 */
#include "Theme/ThemeColor.h"

#include "Theme/SystemColors.h"
#include "Theme/ThemeStyle.h"

namespace vf {

ThemeColor::ThemeColor() : m_fixed(Qt::transparent) {}

ThemeColor::ThemeColor(QColor fixed) : m_fixed(fixed) {}

ThemeColor ThemeColor::dynamic(Provider provider)
{
    ThemeColor color;
    color.m_provider = std::move(provider);
    return color;
}

ThemeColor ThemeColor::ink(double light, double dark)
{
    return dynamic([light, dark](const Appearance& appearance) {
        QColor color = appearance.isDark ? QColor(Qt::white) : QColor(Qt::black);
        color.setAlphaF(float(appearance.isHighContrast ? 1 : appearance.isDark ? dark : light));
        return color;
    });
}

QColor ThemeColor::resolve(const Appearance& appearance) const
{
    return m_provider ? m_provider(appearance) : m_fixed;
}

QColor ThemeColor::resolve() const
{
    return resolve(ThemeStyle::appearance());
}

ThemeColor ThemeColor::withAlpha(double alpha) const
{
    if (!m_provider)
        return SystemColors::withAlpha(m_fixed, alpha);
    // The provider is copied into the new one, so the result does not depend on this object's
    // lifetime.
    return dynamic([provider = m_provider, alpha](const Appearance& appearance) {
        return SystemColors::withAlpha(provider(appearance), alpha);
    });
}

} // namespace vf
