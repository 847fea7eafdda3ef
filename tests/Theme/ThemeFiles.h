/*
 * Builds small theme files as JSON objects for tests, either with a seed and the values that tune
 * derivation from it, or with the colours stated outright for light and dark. The second kind
 * starts from the first and swaps keys, and either can become a catalogue file named after the id
 * it holds.
 */
#pragma once

#include "Theme/ThemeCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vf::test {

// A theme file derived from the seed (0.38, 0.44, 0.67), tint 1, no shifts.
inline QJsonObject derivedTheme(const QString& id, qint64 order)
{
    return QJsonObject{
        {"version", 1},
        {"id", id},
        {"name", QStringLiteral("Theme ") + id},
        {"comment", "A theme of the tests."},
        {"order", order},
        {"seed", QJsonArray{0.38, 0.44, 0.67}},
        {"tintStrength", 1},
        {"lightnessShift", QJsonObject{{"light", 0}, {"dark", 0}}},
    };
}

inline QJsonObject statedColors(const QString& surface, const QString& selection, const QString& accent)
{
    QJsonObject colors;
    for (const char* key : {"content", "sidebar", "inspector", "preview", "chrome", "alternatingRow"})
        colors.insert(QLatin1String(key), surface);
    colors.insert(QLatin1String("selection"), selection);
    colors.insert(QLatin1String("accent"), accent);
    return colors;
}

// A theme file with readable stated colours of both appearances.
inline QJsonObject statedTheme(const QString& id, qint64 order)
{
    QJsonObject theme = derivedTheme(id, order);
    // The seed stays in the object; only the two tuning keys give way to the stated colours.
    theme.remove(QLatin1String("tintStrength"));
    theme.remove(QLatin1String("lightnessShift"));
    theme.insert(QLatin1String("light"), statedColors("#e8e8ee", "#c8c8d8", "#202a50"));
    theme.insert(QLatin1String("dark"), statedColors("#202226", "#303850", "#e0e4f0"));
    return theme;
}

inline ThemeCatalog::File fileOf(const QJsonObject& theme)
{
    // An id of "dusk" gives the file name "dusk.json", so the name and the id inside agree.
    return {theme.value(QLatin1String("id")).toString() + QStringLiteral(".json"),
            QJsonDocument(theme).toJson(QJsonDocument::Compact)};
}

} // namespace vf::test
