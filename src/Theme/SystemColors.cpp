/*
 * Answers each named colour by asking NativePalette::of() for the appearance's palette and reading
 * a role from it. Some are worked further: the unemphasized selection blends two roles, while the
 * secondary label and the separator go through the palette overloads in the header, which lower
 * the alpha.
 */
#include "Theme/SystemColors.h"

#include "Theme/NativePalette.h"

namespace vf::SystemColors {

namespace {

QColor nativeColor(const Appearance& appearance, QPalette::ColorRole role)
{
    // The Active group is named outright so that the colour does not depend on which window has
    // the focus.
    return NativePalette::of(appearance).color(QPalette::Active, role);
}

QColor blend(const QColor& over, const QColor& under, double fraction)
{
    // With a fraction of 0.35, a channel of 1.0 over 0.2 gives 0.35 + 0.13 = 0.48. Alpha is not
    // mixed, so the result is opaque.
    const auto mix = [fraction](float a, float b) { return float(a * fraction + b * (1 - fraction)); };
    return QColor::fromRgbF(mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()),
                            mix(over.blueF(), under.blueF()));
}

} // namespace

QColor controlBackground(const Appearance& appearance) { return nativeColor(appearance, QPalette::Base); }
QColor textBackground(const Appearance& appearance) { return nativeColor(appearance, QPalette::Base); }
QColor windowBackground(const Appearance& appearance) { return nativeColor(appearance, QPalette::Window); }
QColor selectedContentBackground(const Appearance& appearance)
{
    return nativeColor(appearance, QPalette::Highlight);
}
QColor unemphasizedSelectedContentBackground(const Appearance& appearance)
{
    return blend(nativeColor(appearance, QPalette::Highlight), nativeColor(appearance, QPalette::Base), 0.35);
}
QColor alternateSelectedControlText(const Appearance& appearance)
{
    return nativeColor(appearance, QPalette::HighlightedText);
}
// The desktop portal of Debian 12 has no accent colour: the selection colour stands for it.
QColor controlAccent(const Appearance& appearance) { return nativeColor(appearance, QPalette::Highlight); }
QColor label(const Appearance& appearance) { return nativeColor(appearance, QPalette::WindowText); }
QColor secondaryLabel(const Appearance& appearance) { return secondaryLabel(NativePalette::of(appearance)); }
QColor separator(const Appearance& appearance) { return separator(NativePalette::of(appearance)); }
QColor alternatingContentBackground(const Appearance& appearance)
{
    return nativeColor(appearance, QPalette::AlternateBase);
}

} // namespace vf::SystemColors
