#pragma once

#include "Theme/ThemeRGB.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vf {

// The stated colours of one appearance.
struct ThemeColors {
    ThemeRGB content;
    ThemeRGB sidebar;
    ThemeRGB inspector;
    ThemeRGB preview;
    ThemeRGB chrome;
    ThemeRGB alternatingRow;
    ThemeRGB selection;
    ThemeRGB accent;

    // Decodes a stated-colours object; throws ThemeCatalog::Invalid.
    static ThemeColors fromJson(const QJsonObject& from);

    ThemeRGB surface(ThemeSurfaceRole role) const;
    // Black text readable on every light surface (white on every dark one), and the accent
    // readable on every surface.
    bool isReadable(bool dark) const;
    friend bool operator==(const ThemeColors&, const ThemeColors&) = default;
};

// One decoded theme file.
struct ThemeDefinition {
    struct Colors {
        ThemeColors light;
        ThemeColors dark;
        friend bool operator==(const Colors&, const Colors&) = default;
    };

    QString id;
    QString name;
    qint64 order = 0;
    ThemeRGB seed;
    double tintStrength = 1;
    double lightShift = 0;
    double darkShift = 0;
    std::optional<Colors> colors;  // absent for a theme derived from its seed

    // Decodes a theme file's top-level object; throws ThemeCatalog::Invalid, or
    // ThemeCatalog::DecodingError for a value of the wrong JSON type.
    static ThemeDefinition fromJson(const QJsonObject& from);
    friend bool operator==(const ThemeDefinition&, const ThemeDefinition&) = default;
};

} // namespace vf
