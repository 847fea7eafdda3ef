/*
 * Draws a cell in two passes: the style paints everything but the text, then a text layout paints
 * the name on top with its matched characters emphasised. Matches arrive as character positions
 * while the layout needs UTF-16 ranges, so `highlights` translates them through a table of
 * character starts.
 */
#include "Views/MatchedName.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vf::MatchedName {

QList<QTextLayout::FormatRange> highlights(const QString& name, const QList<int>& matches, const QFont& bold,
                                           const QColor& color)
{
    QList<int> starts;   // UTF-16 start of each character, then the end
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    // The end of the name is left to the append below, so it enters the table once. For a, e with
    // a combining accent, b the table is 0, 1, 3, 4, and position 1 gives start 1 and length 2.
    for (qsizetype at = 0; at >= 0 && at < name.size(); at = finder.toNextBoundary())
        starts.append(static_cast<int>(at));
    starts.append(static_cast<int>(name.size()));
    QList<int> sorted = matches;
    std::sort(sorted.begin(), sorted.end());
    // A repeated position would otherwise produce two ranges over the same character.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<QTextLayout::FormatRange> ranges;
    for (const int position : sorted) {
        if (position < 0 || position >= starts.size() - 1)
            continue;
        QTextLayout::FormatRange range;
        range.start = starts[position];
        range.length = starts[position + 1] - starts[position];
        range.format.setFont(bold);
        range.format.setForeground(color);
        ranges.append(range);
    }
    return ranges;
}

void paint(QPainter* painter, const QStyleOptionViewItem& option, const QList<int>& matches)
{
    // The style draws all but the text, which is laid out with the matched characters in bold.
    const QStyleOptionViewItem& opt = option;
    painter->save();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QString text = opt.text;
    // Measured with the text still in the option, since the style may size this rectangle by it.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(3, 0, -3, 0);
    QStyleOptionViewItem bare = opt;
    bare.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, widget);
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    const QColor color = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // On a selected row the highlight colour is the background, so matches there differ by weight
    // only.
    const QColor accent = selected ? color : opt.palette.color(QPalette::Highlight);
    QFont bold = opt.font;
    bold.setBold(true);
    QTextLayout layout(text, opt.font);
    QTextOption textOption(Qt::AlignLeft | Qt::AlignVCenter);
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.setFormats(highlights(text, matches, bold, accent));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    painter->setPen(color);
    // The line does not wrap, so a name wider than the cell is cut off here.
    painter->setClipRect(textRect);
    const qreal y = textRect.top() + (textRect.height() - line.height()) / 2;
    layout.draw(painter, QPointF(textRect.left(), y));
    painter->restore();
}

} // namespace vf::MatchedName
