#pragma once

#include "Plans/PlanModel.h"
#include "PlansView/StyledText.h"
#include "Platform/URL.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <optional>
#include <string>

namespace vf {

// A path as a row shows it, in bytes: inside `base` without it, else inside `home` as "~/…",
// else whole. Both are folded lexically first.
std::string relative(const URL& url, const URL& base, const std::string& home);
// The same against the user's home folder.
std::string relative(const URL& url, const URL& base);

// Where a new name differs from the old one, in UTF-16 units of the new name. Names are compared
// by characters (grapheme clusters), and the part widens to the separators around it (space,
// ".", "-", "_", "(", ")"), so "Trip 2023.jpg" → "Trip 2024.jpg" marks "2024". None when the
// new name only lost characters at its end.
struct MarkedPart {
    int offset = 0;
    int length = 0;
    friend bool operator==(const MarkedPart&, const MarkedPart&) = default;
};
std::optional<MarkedPart> changedPart(const QString& old, const QString& fresh);
// The new name in `font` and `color`, its changed part in `accent` and a semibold font.
StyledText highlighted(const QString& old, const QString& fresh, const QFont& font, const QColor& color,
                       const QColor& accent);

// Shown dimmed: switched off by the user, not refused.
bool isSwitchedOff(const PlanStep& step);

struct PlanRowCheck {
    bool visible = false;
    bool checked = false;
    bool enabled = false;
    static PlanRowCheck of(const PlanStep& step, bool editable);
};

struct PlanRowIcon {
    QString symbol;
    QColor tint;
    qreal opacity = 1;
    QString description;   // read by screen readers
    static constexpr int size = 12;
    static PlanRowIcon of(const PlanStep& step, const QPalette& palette);
};

// The old and new names of a step, names shown through their display escapes.
struct PlanRowNames {
    StyledText before;
    StyledText after;
    static PlanRowNames of(const PlanStep& step, const URL& base, const QPalette& palette);
};

// The fonts of the names.
namespace PlanRowFonts {
QFont name(QFont::Weight weight = QFont::Normal);
QFont problem();
} // namespace PlanRowFonts

// The source, "→ " and the destination, the note and the problem, those present, one a line.
QString planRowToolTip(const PlanStep& step);
// "Rename: a.txt to b.txt"; for the Trash "Move to Trash: a.txt".
QString planRowAccessibleName(const PlanStep& step, const QString& before, const QString& after);

// All a row shows of a step; the row widget and the list's painter both draw from it.
struct PlanRowContent {
    PlanRowCheck check;
    PlanRowIcon icon;
    PlanRowNames names;
    QString toolTip;
    QString accessibleName;
    static PlanRowContent of(const PlanStep& step, const URL& base, bool editable, const QPalette& palette);
};

} // namespace vf
