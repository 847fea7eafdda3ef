#pragma once

#include "Theme/Appearance.h"

#include <QColor>

#include <functional>

namespace vf {

// A colour that may depend on the appearance it is painted in. Qt colours are fixed, so a themed
// colour keeps the choice it was made for and resolves to a QColor only when painted.
class ThemeColor {
public:
    using Provider = std::function<QColor(const Appearance&)>;

    // Clear.
    ThemeColor();
    // The same colour in every appearance; implicit, so a fixed colour passes where a themed one goes.
    ThemeColor(QColor fixed);
    static ThemeColor dynamic(Provider provider);
    // Black in a light appearance and white in a dark one, at opacity `light` or `dark`, opaque
    // under high contrast.
    static ThemeColor ink(double light, double dark);

    QColor resolve(const Appearance& appearance) const;
    // In the appearance of the last applied theme.
    QColor resolve() const;
    bool isDynamic() const noexcept { return bool(m_provider); }
    // The same colour at the given opacity.
    ThemeColor withAlpha(double alpha) const;

private:
    QColor m_fixed;
    Provider m_provider;
};

} // namespace vf
