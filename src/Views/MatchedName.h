#pragma once

#include <QList>
#include <QStyleOptionViewItem>
#include <QTextLayout>

class QPainter;

namespace vf {

// A name whose characters matched the filter, drawn with those characters in bold: the list's
// and the columns' cells share it.
namespace MatchedName {

// The bold ranges of a name's matched characters. Positions count characters (grapheme
// clusters), not UTF-16 units; positions past the end are ignored.
QList<QTextLayout::FormatRange> highlights(const QString& name, const QList<int>& matches, const QFont& bold,
                                           const QColor& color);

// Paints an item view cell as the style does, with its text laid out by `highlights`.
void paint(QPainter* painter, const QStyleOptionViewItem& option, const QList<int>& matches);

} // namespace MatchedName
} // namespace vf
