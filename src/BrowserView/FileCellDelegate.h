#pragma once

#include <QStyledItemDelegate>

namespace vf {

// Paints the name, text and group-header cells of a pane's list: dimmed rows at half alpha,
// group headers in a semibold title with their detail. Paints only; the model answers.
class FileCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setRowHeight(int height) { m_rowHeight = height; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Never edits: renaming in place has its own field.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

private:
    int m_rowHeight = 0;   // 0: the style's own height
};

} // namespace vf
