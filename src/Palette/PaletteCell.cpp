/*
 * Draws the rows of a pick list from the roles PaletteModel serves and tells the list how tall
 * they are. paint() works from back to front: selection, icon, the tag at the right, then title
 * and subtitle in the width the tag leaves. The title goes through shownTitle(), which shortens it
 * and turns highlight positions from grapheme clusters into UTF-16 ranges of the shortened text.
 * PaletteRowView decides between the themed plate and the style's selection, and paint() takes its
 * text colour from the same decision.
 */
#include "Palette/PaletteCell.h"

#include "Palette/ChoiceList.h"
#include "Palette/PaletteModel.h"
#include "Theme/ThemeStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace vf {

namespace {

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor faded(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// UTF-16 offsets where the grapheme clusters start, closed by the length of the text, so cluster i
// spans bounds[i] to bounds[i + 1]. "abc" gives 0, 1, 2, 3; an empty text gives just 0, a count of
// no clusters.
std::vector<int> graphemeBoundaries(const QString& text)
{
    std::vector<int> bounds {0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        bounds.push_back(int(finder.position()));
    if (bounds.back() != int(text.size()))
        bounds.push_back(int(text.size()));
    return bounds;
}

} // namespace

PaletteCell::PaletteCell(QListView& table)
    : QStyledItemDelegate(&table)
    , m_table(table)
{
}

PaletteCell::ShownTitle PaletteCell::shownTitle(const QString& title, const std::vector<int>& matches,
                                                const QFont& font, int width)
{
    const std::vector<int> bounds = graphemeBoundaries(title);
    const int count = int(bounds.size()) - 1;
    const QFontMetrics metrics(font);
    ShownTitle shown;
    int prefix = count;
    int suffix = 0;
    if (metrics.horizontalAdvance(title) <= width) {
        shown.text = title;
    } else {
        const QString ellipsis = QStringLiteral("…");
        // Cuts one more cluster from the middle per turn until the text fits, the odd one staying
        // on the left: for "abcdef", kept 5 gives prefix 3 and suffix 2, so "abc…ef". At kept 0
        // just the ellipsis is left, and it is returned even if it is wider than `width`.
        for (int kept = count - 1; kept >= 0; --kept) {
            prefix = (kept + 1) / 2;
            suffix = kept / 2;
            shown.text = title.left(bounds[std::size_t(prefix)]) + ellipsis
                + title.mid(bounds[std::size_t(count - suffix)]);
            if (metrics.horizontalAdvance(shown.text) <= width)
                break;
        }
    }
    for (const int position : matches) {
        if (position < 0 || position >= count)
            continue;
        const int start = bounds[std::size_t(position)];
        const int length = bounds[std::size_t(position) + 1] - start;
        // Clusters in the prefix keep their offset. Those in the suffix shift by the cut, plus 1
        // for the ellipsis, a single UTF-16 unit: in "ab…f" from "abcdef", position 5 starts at 2
        // + 1 + 5 - 5 = 3. Positions inside the cut get no range.
        if (position < prefix)
            shown.ranges.emplace_back(start, length);
        else if (position >= count - suffix)
            shown.ranges.emplace_back(bounds[std::size_t(prefix)] + 1 + start - bounds[std::size_t(count - suffix)],
                                      length);
    }
    return shown;
}

QSize PaletteCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The viewport's width stands in when the option has no rectangle, and 46 pixels when the list
    // gives no positive row height.
    const int height = ChoiceList::rowHeight(m_table);
    return {option.rect.width() > 0 ? option.rect.width() : m_table.viewport()->width(), height > 0 ? height : 46};
}

void PaletteCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        PaletteRowView::drawSelection(painter, option, &m_table);
    const QRect cell = option.rect;
    const QPalette& palette = option.palette;
    // On the style's own selection the text takes the style's selected colour.
    const bool nativeSelection = selected && !PaletteRowView::drawsOwnSelection(&m_table);
    const QColor label = nativeSelection ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect(cell.left() + 10, cell.top() + (cell.height() - 26) / 2, 26, 26);
    if (!icon.isNull())
        icon.paint(painter, iconRect, Qt::AlignCenter);

    const QFont base = m_table.font();
    const QFont titleFont = pixelFont(base, 14, QFont::Medium);
    const QFont boldFont = pixelFont(base, 14, QFont::Bold);
    const QFont smallFont = pixelFont(base, 11, QFont::Normal);
    const QFont accessoryFont = pixelFont(base, 11, QFont::Medium);

    const QString accessory = index.data(PaletteModel::AccessoryRole).toString();
    const QFontMetrics accessoryMetrics(accessoryFont);
    const int accessoryWidth = accessoryMetrics.horizontalAdvance(accessory);
    const int accessoryRight = cell.right() - 14;
    const int accessoryLeft = accessoryRight - accessoryWidth;
    painter->setFont(accessoryFont);
    painter->setPen(faded(label, selected ? 0.6 : 0.35));
    painter->drawText(QRect(accessoryLeft, cell.top(), accessoryWidth + 1, cell.height()),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, accessory);

    // QRect::right() is the last pixel inside, hence the + 1. In a cell from 0 to 399 the icon
    // takes 10 to 35 and text starts at 48; a tag 50 wide starts at 335, which leaves 335 - 12 -
    // 48 = 275 for the text.
    const int textLeft = iconRect.right() + 1 + 12;
    const int textWidth = std::max(0, accessoryLeft - 12 - textLeft);
    const int centre = cell.top() + cell.height() / 2;
    const QString subtitle = index.data(PaletteModel::SubtitleRole).toString();

    const QList<int> matchList = index.data(PaletteModel::MatchesRole).value<QList<int>>();
    const std::vector<int> matches(matchList.begin(), matchList.end());
    // Measured in bold as soon as anything matches: bold is usually the wider weight, so the real
    // mix of medium and bold then fits too.
    const ShownTitle shown =
        shownTitle(index.data(Qt::DisplayRole).toString(), matches, matches.empty() ? titleFont : boldFont, textWidth);
    QColor accent = palette.color(QPalette::Highlight);
    if (usesTheme)
        accent = ThemeStyle::accent().resolve();
    QList<QTextLayout::FormatRange> formats;
    for (const auto& [start, length] : shown.ranges) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setFont(boldFont);
        // On a selected row matches take the label colour and stand out by weight alone, as the
        // accent could vanish into the selection.
        range.format.setForeground(selected ? label : accent);
        formats.push_back(range);
    }
    QTextLayout layout(shown.text, titleFont);
    layout.setFormats(formats);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(std::max(textWidth, 1));
    layout.endLayout();
    const QFontMetrics titleMetrics(titleFont);
    const int titleTop = subtitle.isEmpty() ? centre - titleMetrics.height() / 2 : centre + 1 - titleMetrics.height();
    painter->setPen(label);
    // Keeps a title that is still too wide, such as a lone ellipsis, off the tag. The clip also
    // holds for the subtitle and ends with the restore.
    painter->setClipRect(QRect(textLeft, cell.top(), textWidth, cell.height()));
    layout.draw(painter, QPointF(textLeft, titleTop));

    if (!subtitle.isEmpty()) {
        painter->setFont(smallFont);
        painter->setPen(faded(label, 0.6));
        const QFontMetrics smallMetrics(smallFont);
        const QString elided = smallMetrics.elidedText(subtitle, Qt::ElideMiddle, textWidth);
        painter->drawText(QRect(textLeft, centre + 2, textWidth, smallMetrics.height()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, elided);
    }
    painter->restore();
}

// True under a colour theme with neither source of high contrast on. paint() asks this too, so
// that the text colour fits the background drawn here.
bool PaletteRowView::drawsOwnSelection(const QWidget*)
{
    return !ThemeStyle::options().palette.isSystem() && !ThemeStyle::highContrast()
        && !ThemeStyle::appearance().isHighContrast;
}

QRect PaletteRowView::plate(const QRect& row)
{
    return row.adjusted(4, 1, -4, -1);
}

void PaletteRowView::drawSelection(QPainter* painter, const QStyleOptionViewItem& option, const QWidget* view)
{
    if (!drawsOwnSelection(view)) {
        const QStyle* style = view ? view->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, view);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(plate(option.rect)), 4, 4);
    painter->fillPath(path, ThemeStyle::iconSelection().resolve());
    painter->restore();
}

} // namespace vf
