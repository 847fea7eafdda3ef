#pragma once

#include "Markdown/MarkdownAttributes.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QTextFormat>

#include <optional>

class QPalette;
class QTextDocument;

namespace vf::MarkdownColors {

// The roles of MarkdownColorRole: the document keeps the role beside every colour it sets
// (MarkdownAttributes::colorRole), so a change of palette recolours it in place instead of
// rendering it again. On a character format the role is the foreground's and inline code
// (MarkdownAttributes::inlineCode) has the inline-code background; on a frame it is the
// border's; on a cell of a table frame (blockKind table) it is the background's, and every such
// cell has a separator border.
using Role = MarkdownColorRole;

struct Appearance {
    bool dark = false;
    bool highContrast = false;
    friend bool operator==(const Appearance&, const Appearance&) = default;
};

// Dark as the code colours decide it (a dark window colour). High contrast has no palette flag
// on Linux: a pure black and white pair of window and text colours stands in for it.
Appearance appearance(const QPalette& palette);

// The colour of a role: the text roles from the palette's window text (secondary, tertiary and
// separator at reduced opacity), the accent from the highlight, the fills as white on dark and
// black on light at the opacities of the three fills (high contrast first).
QColor color(Role role, const QPalette& palette);
// The fill's opacity alone, for the three fill roles (0 for the others).
double fillAlpha(Role role, Appearance appearance);

// Sets the colour and remembers its role.
void setForeground(QTextCharFormat& format, Role role, const QPalette& palette);
// The inline-code background and flag.
void setInlineCode(QTextCharFormat& format, const QPalette& palette);
void setBorder(QTextFrameFormat& format, Role role, const QPalette& palette);
// The separator border of a table cell, and a background when the role is given.
void setCell(QTextTableCellFormat& format, std::optional<Role> background, const QPalette& palette);

// Task boxes are painted pictures (there is no symbol font to draw them from): a ticked box in
// the accent colour with a white tick, an empty one outlined in the secondary colour, 13 points
// a side at twice the resolution. Documents hold them as image resources of these names.
inline constexpr double taskBoxSide = 13;
QString taskBoxName(bool checked);
QImage taskBox(bool checked, const QPalette& palette);

// Gives every recorded role its colour under the palette: character runs, frame borders, table
// cells, task boxes, and the code colours of highlighted code.
void recolor(QTextDocument& document, const QPalette& palette);

} // namespace vf::MarkdownColors
