/*
 * Turns a theme id into colours: the system theme passes on native colours, while a catalogue
 * theme answers from its definition. Catalogue themes arrive from ThemeCatalog::bundled() through
 * allCases(), which fromRawValue() searches for the named themes too. Colours stated in a
 * definition win over those derived from its seed, and high contrast sets both aside for
 * selection, selected text and accent. Those three return a ThemeColor whose function picks the
 * colour from the appearance it is handed, so one value serves light, dark and high contrast.
 */
#include "Theme/ColorTheme.h"

#include "Theme/SystemColors.h"
#include "Theme/ThemeCatalog.h"

#include <QCoreApplication>
#include <QHash>

namespace vf {

namespace {

const ThemeRGB systemSeed(0.38, 0.44, 0.67);

ColorTheme named(QLatin1String id)
{
    return ColorTheme::fromRawValue(id).value_or(ColorTheme::system());
}

ThemeColor nativeSelection()
{
    return ThemeColor::dynamic(&SystemColors::selectedContentBackground);
}

// 8 % of the way to black.
ThemeRGB darkened(const ThemeRGB& rgb)
{
    return ThemeRGB(rgb.red() * 0.92, rgb.green() * 0.92, rgb.blue() * 0.92);
}

} // namespace

ColorTheme::ColorTheme() : m_rawValue(QStringLiteral("system")) {}

// m_rawValue is declared before m_definition, so the id is copied before the definition is moved
// from; swapping the two members would read a moved-from string.
ColorTheme::ColorTheme(ThemeDefinition definition) : m_rawValue(definition.id), m_definition(std::move(definition)) {}

ColorTheme ColorTheme::system()
{
    return ColorTheme();
}

QList<ColorTheme> ColorTheme::allCases()
{
    QList<ColorTheme> all{system()};
    all.append(ThemeCatalog::bundled());
    return all;
}

std::optional<ColorTheme> ColorTheme::fromRawValue(const QString& rawValue)
{
    // The system theme comes first, so its id is found even when the catalogue is empty.
    for (const ColorTheme& theme : allCases())
        if (theme.rawValue() == rawValue)
            return theme;
    return std::nullopt;
}

ColorTheme ColorTheme::graphite() { return named(QLatin1String("graphite")); }
ColorTheme ColorTheme::blue() { return named(QLatin1String("blue")); }
ColorTheme ColorTheme::green() { return named(QLatin1String("green")); }
ColorTheme ColorTheme::purple() { return named(QLatin1String("purple")); }
ColorTheme ColorTheme::sand() { return named(QLatin1String("sand")); }
ColorTheme ColorTheme::teal() { return named(QLatin1String("teal")); }
ColorTheme ColorTheme::rose() { return named(QLatin1String("rose")); }
ColorTheme ColorTheme::amber() { return named(QLatin1String("amber")); }

bool ColorTheme::isSystem() const
{
    return m_rawValue == QLatin1String("system");
}

QString ColorTheme::title() const
{
    if (!m_definition)
        return QCoreApplication::translate("ColorTheme", "System", "Color theme: use the system’s colors");
    // The definition's name is the translation key, so a name without a translation is shown as
    // written.
    return QCoreApplication::translate("ColorTheme", m_definition->name.toUtf8().constData());
}

ThemeRGB ColorTheme::seed() const
{
    return m_definition ? m_definition->seed : systemSeed;
}

std::optional<ThemeColors> ColorTheme::statedColors(bool dark) const
{
    if (!m_definition || !m_definition->colors)
        return std::nullopt;
    return dark ? m_definition->colors->dark : m_definition->colors->light;
}

ThemeRGB ColorTheme::surfaceRGB(ThemeSurfaceRole role, bool dark) const
{
    if (const auto stated = statedColors(dark))
        return stated->surface(role);
    // Tint strength and shifts belong to a definition, so the system theme derives its surfaces
    // from its seed alone.
    if (!m_definition)
        return systemSeed.surfaceRGB(role, dark);
    return m_definition->seed.surfaceRGB(role, dark, m_definition->tintStrength,
                                         dark ? m_definition->darkShift : m_definition->lightShift);
}

QColor ColorTheme::surface(ThemeSurfaceRole role, bool dark) const
{
    return surfaceRGB(role, dark).color();
}

ThemeColor ColorTheme::selectionColor(bool highContrast) const
{
    if (isSystem())
        return nativeSelection();
    // The function holds its own copy of the theme, so the colour may outlive this object.
    return ThemeColor::dynamic([theme = *this, highContrast](const Appearance& appearance) {
        if (highContrast || appearance.isHighContrast)
            return SystemColors::selectedContentBackground(appearance);
        if (const auto stated = theme.statedColors(appearance.isDark))
            return stated->selection.color();
        if (appearance.isDark)
            return theme.seed().selectionColor();
        // A chrome channel of 0.50 becomes 0.46 here.
        return darkened(theme.surfaceRGB(ThemeSurfaceRole::chrome, false)).color();
    });
}

ThemeColor ColorTheme::selectedTextColor(bool highContrast) const
{
    if (isSystem())
        return ThemeColor::dynamic(&SystemColors::alternateSelectedControlText);
    return ThemeColor::dynamic([highContrast](const Appearance& appearance) {
        if (highContrast || appearance.isHighContrast)
            return SystemColors::alternateSelectedControlText(appearance);
        return appearance.isDark ? QColor(Qt::white) : QColor(Qt::black);
    });
}

ThemeColor ColorTheme::accentColor(bool highContrast) const
{
    if (isSystem())
        return ThemeColor::dynamic(&SystemColors::controlAccent);
    const ThemeRGB s = seed().selectionRGB();
    return ThemeColor::dynamic([theme = *this, s, highContrast](const Appearance& appearance) {
        if (highContrast || appearance.isHighContrast)
            return SystemColors::label(appearance);
        if (const auto stated = theme.statedColors(appearance.isDark))
            return stated->accent.color();
        if (appearance.isDark) {
            // Moves a channel nine tenths of the way to 1: 0.4 becomes 0.4 + 0.6 × 0.9 = 0.94, and
            // even 0 gives 0.9.
            const auto lifted = [](double c) { return c + (1 - c) * 0.9; };
            return ThemeRGB(lifted(s.red()), lifted(s.green()), lifted(s.blue())).color();
        }
        // Light appearances go the other way: 0.4 becomes 0.32.
        return ThemeRGB(s.red() * 0.8, s.green() * 0.8, s.blue() * 0.8).color();
    });
}

size_t qHash(const ColorTheme& theme, size_t seed)
{
    // Equality compares ids alone, so the hash must use nothing else: equal themes need equal
    // hashes.
    return qHash(theme.rawValue(), seed);
}

} // namespace vf
