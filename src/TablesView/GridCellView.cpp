/*
 * Turns a grid value into one line of styled text and paints it. The delegate builds a fresh cell
 * for each call, configures it from the model's value and then marks it selected if the table says
 * so. Painting and size hints both start from that cell, so the width is measured with the same
 * text and font that are drawn.
 */
#include "TablesView/GridCellView.h"

#include "Tables/GridData.h"
#include "TablesView/GridModel.h"
#include "TablesView/GridTableView.h"
#include "Theme/SystemColors.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace vf {

namespace {

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace

GridCellView::GridCellView()
    : font(systemFont(12, QFont::Normal))
{}

// Counts code points, not UTF-16 units: a surrogate pair is copied whole and counts once, so 512
// such pairs give 1,024 units. A lone surrogate counts as one. Stopping at the limit also bounds
// the work for a very long cell.
QString GridCellView::shownText(const QString& text)
{
    QString shown;
    int scalars = 0;
    for (qsizetype i = 0; i < text.size() && scalars < kShownScalars; ++scalars) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        if (text.at(i) == u'\n')
            shown += u' ';
        else
            shown += QStringView(text).mid(i, length);
        i += length;
    }
    return shown;
}

// Leaves isSelected alone, so the owner has to set that itself.
void GridCellView::configure(const GridValue& value, bool numeric, bool leading, bool secondary)
{
    leadingPadding = leading ? kLeadingPadding : kPadding;
    isSecondary = secondary;
    alignment = (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    if (value.kind() == GridValue::Case::text) {
        text = shownText(value.textValue());
        // The system fonts here draw digits of one width already, which numeric columns need.
        font = systemFont(12, QFont::Normal);
        isPlaceholder = false;
    } else {
        text = GridData::displayText(value);
        font = systemFont(11, QFont::Medium);
        isPlaceholder = true;
    }
}

// Selection comes first, then placeholder, then secondary. A selected placeholder keeps a weaker
// shade of the highlighted text colour, so it still differs from real text.
QColor GridCellView::textColor(const QPalette& palette, bool emphasized) const
{
    if (isSelected || emphasized) {
        const QColor selected = palette.color(QPalette::HighlightedText);
        return isPlaceholder ? SystemColors::withAlpha(selected, 0.7) : selected;
    }
    if (isPlaceholder)
        return SystemColors::tertiaryLabel(palette);
    if (isSecondary)
        return SystemColors::secondaryLabel(palette);
    return palette.color(QPalette::WindowText);
}

void GridCellView::paint(QPainter& painter, const QRect& rect, const QPalette& palette) const
{
    // The table's own highlight is off; this fill is the only selection painting.
    if (isSelected)
        painter.fillRect(rect, palette.brush(QPalette::Highlight));
    // The selection fill covers the whole rectangle, the text only its inside: a first-column cell
    // 100 wide leaves 100 - 14 - 8 = 78. A cell no wider than its padding gets the fill without
    // text.
    const QRect frame = rect.adjusted(leadingPadding, 0, -kPadding, 0);
    if (frame.width() <= 0)
        return;
    painter.save();
    painter.setFont(font);
    painter.setPen(textColor(palette));
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, frame.width());
    painter.drawText(frame, int(alignment) | Qt::TextSingleLine, shown);
    painter.restore();
}

GridCellDelegate::GridCellDelegate(GridTableView* table)
    : QStyledItemDelegate(table)
    , m_table(table)
{}

GridCellView GridCellDelegate::cell(const QModelIndex& index) const
{
    GridCellView cell;
    const auto* model = qobject_cast<const GridModel*>(index.model());
    if (!model)
        return cell;
    const GridValue* value = model->value(index.row(), index.column());
    // A missing value, as in a row with fewer cells than there are columns, becomes empty text and
    // not a null placeholder.
    cell.configure(value ? *value : GridValue::text(QString()), model->isNumeric(index.column()), index.column() == 0,
                   false);
    cell.isSelected = m_table->isCellSelected(index.row(), index.column());
    return cell;
}

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell looks up its palette colours in the current colour group, so switching the group on
    // this copy is enough to paint a disabled table.
    QPalette palette = option.palette;
    if (!m_table->isEnabled())
        palette.setCurrentColorGroup(QPalette::Disabled);
    cell(index).paint(*painter, option.rect, palette);
}

QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The width is that of the text before eliding plus both paddings: 40 of text in the first
    // column gives 62. The height is the same for every cell.
    const GridCellView shown = cell(index);
    const int width = QFontMetrics(shown.font).horizontalAdvance(shown.text) + shown.leadingPadding + GridCellView::kPadding;
    (void)option;
    return {width, 22};
}

} // namespace vf
