/*
 * Puts a source picker and a summary above the grid and draws a row count beside the titles in the
 * picker's list. The count travels as item data: addSource() stores it under countRole, and the
 * delegate reads it back through countText() both to paint and to measure. After an item is added,
 * the open list's minimum width is worked out again from the delegate's size hints. A user's
 * choice goes from the combo box's activated signal through pickSource() to onSelect.
 */
#include "TablesView/GridSourceView.h"

#include "TablesView/GridView.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

namespace vf {

GridSourceCountDelegate::GridSourceCountDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{}

// A stored 0 still shows as "0"; a missing datum gives the empty string, which paint() and
// sizeHint() take to mean no count.
QString GridSourceCountDelegate::countText(const QModelIndex& index)
{
    const QVariant count = index.data(countRole);
    if (!count.isValid())
        return {};
    return QLocale().toString(count.toLongLong());
}

void GridSourceCountDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString count = countText(index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // A count 40 px wide takes 40 + 16 = 56 px off the title's right end; an item without a count
    // leaves the title its full width.
    const int countWidth = count.isEmpty() ? 0 : item.fontMetrics.horizontalAdvance(count) + countSpacing;
    // The title is cut before it runs under the count.
    QStyleOptionViewItem title = item;
    title.rect.setRight(item.rect.right() - countWidth);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The panel is painted over the whole item first, so a selection's background also lies under
    // the count.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
    // The title is drawn in the narrower rectangle, where a second background or a focus frame
    // would stop short of the count.
    title.backgroundBrush = Qt::NoBrush;
    title.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &title, painter, widget);
    if (count.isEmpty())
        return;
    const bool selected = item.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    QColor color = item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
    painter->save();
    painter->setFont(item.font);
    painter->setPen(color);
    // Must agree with the 8 px in sizeHint(). Of the 16 px of spacing, 8 then fall right of the
    // count and 8 stay between it and the title.
    const QRect room = item.rect.adjusted(0, 0, -8, 0);
    painter->drawText(room, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, count);
    painter->restore();
}

QSize GridSourceCountDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString count = countText(index);
    if (!count.isEmpty())
        size.rwidth() += option.fontMetrics.horizontalAdvance(count) + countSpacing + 8;
    return size;
}

GridSourceView::GridSourceView(Clipboard& clipboard, QWidget* parent)
    : QWidget(parent)
    , m_picker(new QComboBox(this))
    , m_summary(new ElidedLabel(Qt::ElideRight, this))
    , m_separator(new QFrame(this))
    , m_grid(new GridView(clipboard, this))
{
    QFont small = m_picker->font();
    small.setPixelSize(11);
    m_picker->setFont(small);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setItemDelegate(new GridSourceCountDelegate(m_picker));
    // Only a user's choice counts: the owners select items in code too.
    connect(m_picker, &QComboBox::activated, this, [this](int) { pickSource(); });

    QFont summaryFont = m_summary->font();
    summaryFont.setPixelSize(11);
    m_summary->setFont(summaryFont);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    // On a narrow view the summary is cut before the picker.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFrameShadow(QFrame::Sunken);
    m_separator->setFixedHeight(1);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(10, 9, 12, 8);
    top->setSpacing(8);
    top->addWidget(m_picker, 0);
    top->addWidget(m_summary, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(m_separator);
    layout->addWidget(m_grid, 1);
}

GridSourceView::~GridSourceView() = default;

void GridSourceView::addSource(const QString& title, std::optional<qint64> count, const QIcon& icon, const QString& description)
{
    // The first item added to an empty combo box becomes current without an activated signal, so
    // onSelect is not called for it.
    m_picker->addItem(icon, title);
    const int index = m_picker->count() - 1;
    // An unknown count leaves the role unset rather than zero, which is what countText() tests.
    if (count)
        m_picker->setItemData(index, QVariant::fromValue<qint64>(*count), GridSourceCountDelegate::countRole);
    if (!description.isEmpty())
        m_picker->setItemData(index, description, Qt::AccessibleDescriptionRole);
    // Comes after the item data is set, so that the new count is part of the measured width.
    fitListToItems();
}

void GridSourceView::fitListToItems()
{
    // Qt sizes the open list from the titles and icons alone, which would cut titles to make room
    // for the counts the delegate draws.
    QAbstractItemView* list = m_picker->view();
    QStyleOptionViewItem option;
    option.initFrom(list);
    // The metrics do not follow the option's font by themselves, and sizeHint() measures the count
    // with them, so both are set.
    option.font = m_picker->font();
    option.fontMetrics = QFontMetrics(m_picker->font());
    int widest = 0;
    for (int row = 0; row < m_picker->count(); ++row)
        widest = std::max(widest, m_picker->itemDelegate()->sizeHint(option, m_picker->model()->index(row, 0)).width());
    // What the list is wider than its viewport is its frame. Room for a vertical scroll bar is
    // added whether or not one shows, so that it does not cut the counts.
    const int frame = list->width() - list->viewport()->width();
    list->setMinimumWidth(widest + std::max(frame, 0) + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void GridSourceView::pickSource()
{
    if (onSelect)
        onSelect(m_picker->currentIndex());
}

} // namespace vf
