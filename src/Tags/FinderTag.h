#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vf {

// A named label of a file with an optional colour: 0 none, 1 gray, 2 green, 3 purple, 4 blue,
// 5 yellow, 6 red, 7 orange.
struct FinderTag {
    QString name;
    std::int64_t color = 0;

    friend bool operator==(const FinderTag&, const FinderTag&) = default;

    // The colour shown for the tag; none for colour 0 and numbers outside 1...7.
    std::optional<QColor> displayColor() const;
    // The name shown in the tag controls: a colour tag named after its own colour (in English,
    // any case) shows the user's name of that colour; any other tag its own name.
    QString shownName() const;

    // The names of the colours, indexed by colour number (index 0 names "no colour").
    static QStringList systemLabels();
    // The standard tags in the desktop's order (red, orange, yellow, green, blue, purple, gray),
    // named by the labels; colours without a label are skipped.
    static std::vector<FinderTag> standard(const QStringList& labels);
    static std::vector<FinderTag> standard() { return standard(systemLabels()); }
};

} // namespace vf
