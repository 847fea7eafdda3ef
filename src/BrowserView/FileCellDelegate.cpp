#include "BrowserView/FileCellDelegate.h"

#include "BrowserView/ListingModel.h"

#include "BrowserView/ListColumns.h"

#include <QApplication>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vf {

QList<QTextLayout::FormatRange> FileCellDelegate::highlights(const QString& name, const QList<int>& matches,
                                                            const QFont& bold, const QColor& color)
{
    QList<int> starts;   // UTF-16 start of each character, then the end
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype at = 0; at >= 0 && at < name.size(); at = finder.toNextBoundary())
        starts.append(static_cast<int>(at));
    starts.append(static_cast<int>(name.size()));
    QList<int> sorted = matches;
    std::sort(sorted.begin(), sorted.end());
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

QSize FileCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_rowHeight > 0)
        size.setHeight(m_rowHeight);
    return size;
}

void FileCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    if (index.data(ListingModel::groupHeaderRole).toBool()) {
        opt.font.setWeight(QFont::DemiBold);
        const QString detail = index.data(ListingModel::groupDetailRole).toString();
        if (!detail.isEmpty()) {
            // The detail stays whole; the title truncates in the middle.
            const QFontMetrics metrics(option.font);
            const int detailWidth = metrics.horizontalAdvance(detail) + 8;
            QRect detailRect = opt.rect;
            detailRect.setLeft(opt.rect.right() - detailWidth);
            opt.rect.setRight(detailRect.left() - 10);
            painter->setPen(option.palette.color(QPalette::PlaceholderText));
            painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter, detail);
        }
        opt.textElideMode = Qt::ElideMiddle;
    } else if (index.data(ListingModel::dimmedRole).toBool()) {
        painter->setOpacity(0.5);
    }
    const QList<int> matches = index.data(ListingModel::matchesRole).value<QList<int>>();
    if (index.column() != ListColumns::nameColumn || matches.isEmpty()) {
        QStyledItemDelegate::paint(painter, opt, index);
        painter->restore();
        return;
    }
    // A name with filter matches: the style draws all but the text, which is laid out with the
    // matched characters in bold.
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QString text = opt.text;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(3, 0, -3, 0);
    QStyleOptionViewItem bare = opt;
    bare.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, widget);
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    const QColor color = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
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
    painter->setClipRect(textRect);
    const qreal y = textRect.top() + (textRect.height() - line.height()) / 2;
    layout.draw(painter, QPointF(textRect.left(), y));
    painter->restore();
}

QLineEdit* FileCellDelegate::takeEditor()
{
    QLineEdit* editor = m_made;
    m_made = nullptr;
    return editor;
}

QWidget* FileCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    if (!m_armed.isValid() || QModelIndex(m_armed) != index)
        return nullptr;
    m_armed = QPersistentModelIndex();
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setFont(option.font);
    m_made = editor;
    return editor;
}

} // namespace vf
