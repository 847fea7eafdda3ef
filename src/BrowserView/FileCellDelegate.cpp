#include "BrowserView/FileCellDelegate.h"

#include "BrowserView/ListingModel.h"

#include "BrowserView/ListColumns.h"
#include "Views/MatchedName.h"

#include <QApplication>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vf {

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
    MatchedName::paint(painter, opt, matches);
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
