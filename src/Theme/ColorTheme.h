#pragma once

#include "Theme/ThemeColor.h"
#include "Theme/ThemeDefinition.h"

#include <QList>
#include <QString>

#include <optional>

namespace vf {

// A theme by its id: "system" (the native colours, no definition) or a theme of the catalogue.
class ColorTheme {
public:
    // The system theme.
    ColorTheme();
    explicit ColorTheme(ThemeDefinition definition);

    static ColorTheme system();
    // The system theme, then the catalogue's themes in their order; computed once.
    static QList<ColorTheme> allCases();
    // The theme of allCases() with that id, or none.
    static std::optional<ColorTheme> fromRawValue(const QString& rawValue);
    // The themes the program names; each is the system theme when the catalogue lacks it.
    static ColorTheme graphite();
    static ColorTheme blue();
    static ColorTheme green();
    static ColorTheme purple();
    static ColorTheme sand();
    static ColorTheme teal();
    static ColorTheme rose();
    static ColorTheme amber();

    const QString& rawValue() const noexcept { return m_rawValue; }
    const std::optional<ThemeDefinition>& definition() const noexcept { return m_definition; }
    bool isSystem() const;
    QString title() const;
    ThemeRGB seed() const;
    std::optional<ThemeColors> statedColors(bool dark) const;

    // The theme's own colour of a surface, whatever the appearance's contrast.
    ThemeRGB surfaceRGB(ThemeSurfaceRole role, bool dark) const;
    QColor surface(ThemeSurfaceRole role, bool dark) const;
    ThemeColor selectionColor(bool highContrast = false) const;
    ThemeColor selectedTextColor(bool highContrast = false) const;
    ThemeColor accentColor(bool highContrast = false) const;

    // Themes are one when their ids are.
    friend bool operator==(const ColorTheme& a, const ColorTheme& b) { return a.m_rawValue == b.m_rawValue; }

private:
    QString m_rawValue;
    std::optional<ThemeDefinition> m_definition;
};

size_t qHash(const ColorTheme& theme, size_t seed = 0);

} // namespace vf
