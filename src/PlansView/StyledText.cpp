/*
 * Measures, shortens and paints one line of styled runs. Painting first has the text cut to the
 * frame's width, and the cut is found by measuring trial versions; measuring and drawing share
 * layOut(), so the width that was tested is the width drawn. Positions are UTF-16 units, and the
 * lookups depend on the runs being in order and without gaps.
 */
#include "PlansView/StyledText.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLine>

#include <algorithm>
#include <vector>

namespace vf {

namespace {

// Laid out as one line that never wraps.
void layOut(QTextLayout& layout, const StyledText& styled)
{
    layout.setText(styled.text);
    if (!styled.formats.isEmpty())
        layout.setFont(styled.formats.front().format.font());
    layout.setFormats(styled.formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The width is only a very large limit; callers measure the line by its natural width instead.
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
}

// The ends of the grapheme clusters, with 0 first.
std::vector<int> clusterBounds(const QString& text)
{
    // An "e" with a combining accent followed by "x" is three units but gives 0, 2, 3, so a cut
    // never parts the accent from its letter. Empty text gives just 0, which means no clusters.
    std::vector<int> bounds {0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        bounds.push_back(int(finder.position()));
    if (bounds.back() != text.size())
        bounds.push_back(int(text.size()));
    return bounds;
}

// The text with the units in [from, to) replaced by one ellipsis.
StyledText cut(const StyledText& styled, int from, int to)
{
    StyledText result;
    result.text = styled.text.left(from) + QChar(0x2026) + styled.text.mid(to);
    // How far the units after the cut move. Cutting 2 to 5 out of "abcdefgh" gives "ab…fgh": the
    // shift is -2, and "f" goes from 5 to 3.
    const int shift = from + 1 - to;
    for (const QTextLayout::FormatRange& range : styled.formats) {
        const int end = range.start + range.length;
        // A run can reach across the cut and then yields up to three pieces. In that example one
        // run over all 8 units becomes 2 units from 0, the ellipsis at 2, and 3 units from 3.
        if (range.start < from)
            result.formats.append({range.start, std::min(end, from) - range.start, range.format});
        if (range.start <= from && from < end) {
            QTextLayout::FormatRange ellipsis {from, 1, range.format};
            result.formats.append(ellipsis);
        }
        if (end > to) {
            const int start = std::max(range.start, to);
            result.formats.append({start + shift, end - start, range.format});
        }
    }
    return result;
}

} // namespace

void StyledText::append(const QString& part, const QFont& font, const QColor& color)
{
    if (part.isEmpty())
        return;
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    // The run starts where the text ended so far, so it is recorded before the text grows.
    formats.append({int(text.size()), int(part.size()), format});
    text += part;
}

QFont StyledText::fontAt(int position) const
{
    for (const QTextLayout::FormatRange& range : formats) {
        // Comparing only with the run's end is enough because the runs are in order. A negative
        // position gets the first run, and one past the end falls through to the last.
        if (position < range.start + range.length)
            return range.format.font();
    }
    return formats.isEmpty() ? QFont() : formats.back().format.font();
}

QColor StyledText::colorAt(int position) const
{
    for (const QTextLayout::FormatRange& range : formats) {
        if (position < range.start + range.length)
            return range.format.foreground().color();
    }
    return formats.isEmpty() ? QColor() : formats.back().format.foreground().color();
}

void StyledText::restyle(int start, int length, const QFont& font, const QColor& color)
{
    const int end = start + length;
    QList<QTextLayout::FormatRange> kept;
    for (const QTextLayout::FormatRange& range : formats) {
        const int rangeEnd = range.start + range.length;
        // What sticks out on either side of the new range keeps its old style: restyling 4 units
        // from 3 in a run of 10 leaves 0 to 3 and 7 to 10.
        if (range.start < start)
            kept.append({range.start, std::min(rangeEnd, start) - range.start, range.format});
        if (rangeEnd > end) {
            const int from = std::max(range.start, end);
            kept.append({from, rangeEnd - from, range.format});
        }
    }
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    kept.append({start, length, format});
    // The new run was appended last, so sorting puts it back between its neighbours, as fontAt()
    // and colorAt() need.
    std::ranges::sort(kept, {}, &QTextLayout::FormatRange::start);
    formats = kept;
}

qreal StyledText::naturalWidth() const
{
    QTextLayout layout;
    layOut(layout, *this);
    return layout.lineCount() ? layout.lineAt(0).naturalTextWidth() : 0;
}

StyledText elidedInTheMiddle(const StyledText& text, qreal width)
{
    if (text.naturalWidth() <= width)
        return text;
    const std::vector<int> bounds = clusterBounds(text.text);
    const int clusters = int(bounds.size()) - 1;
    // The most clusters kept, half from each end (the extra one at the start), that still fit.
    auto keeping = [&](int kept) {
        // Keeping 3 of 8 clusters leaves 2 at the start and 1 at the end, so the cut runs from
        // bounds[2] to bounds[7].
        const int head = (kept + 1) / 2;
        return cut(text, bounds[size_t(head)], bounds[size_t(clusters - (kept - head))]);
    };
    int low = 0;
    // The whole text is known not to fit, so at least one cluster has to go.
    int high = clusters - 1;
    while (low < high) {
        // Rounded up so that the search ends: with low 3 and high 4, rounding down would try 3
        // again and leave low unchanged for ever.
        const int middle = (low + high + 1) / 2;
        if (keeping(middle).naturalWidth() <= width)
            low = middle;
        else
            high = middle - 1;
    }
    // Keeping 0 is never measured, so a width too small even for the ellipsis still returns the
    // ellipsis alone, which paintStyledText() clips to its frame.
    return keeping(low);
}

void paintStyledText(QPainter& painter, const StyledText& text, const QRectF& frame)
{
    if (text.text.isEmpty())
        return;
    QTextLayout layout;
    layOut(layout, elidedInTheMiddle(text, frame.width()));
    if (!layout.lineCount())
        return;
    const QTextLine line = layout.lineAt(0);
    const qreal top = frame.top() + (frame.height() - line.height()) / 2;
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    layout.draw(&painter, QPointF(frame.left(), top));
    painter.restore();
}

} // namespace vf
