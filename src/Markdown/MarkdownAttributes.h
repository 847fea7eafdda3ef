#pragma once

#include <QTextFormat>

namespace vf {

// The properties the Markdown text carries beyond Qt's own, one table so that no two users pick
// the same number. Placeholders keep the first three after their picture arrives, so a redraw
// finds them again and copying gives their source back.
namespace MarkdownAttributes {

inline constexpr int base = QTextFormat::UserProperty + 0x4d00;

// "VellFilesMarkdownAssetID": an upper-case canonical UUID (QString) naming a placeholder.
inline constexpr int assetID = base + 1;
// "VellFilesMermaidSource": the diagram's source (QString).
inline constexpr int mermaidSource = base + 2;
// "VellFilesMathSource": a formula's dictionary (QVariantMap, see MarkdownMath::Equation).
inline constexpr int mathSource = base + 3;
// The colour role of a run (an int of MarkdownColorRole), resolved again when the palette changes.
inline constexpr int colorRole = base + 4;
// Set (true) on inline code, whose rounded background the view paints.
inline constexpr int inlineCode = base + 5;
// The kind of a text block's frame (code, quote, rule, heading), as an int.
inline constexpr int blockKind = base + 6;

} // namespace MarkdownAttributes

enum class MarkdownColorRole {
    label,
    secondary,
    tertiary,
    separator,
    accent,
    inlineCode,
    codeBlock,
    tableHeader,
};

} // namespace vf
