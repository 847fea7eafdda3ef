#pragma once

#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace vf {

// Paints the name, text and group-header cells of a pane's list: dimmed rows at half alpha,
// group headers in a semibold title with their detail. Paints only; the model answers. The one
// editor it makes is the name field of an inline rename the pane asked for.
class FileCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setRowHeight(int height) { m_rowHeight = height; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Edits only the name the pane armed for an inline rename: a line edit over the cell.
    void armEditor(const QModelIndex& index) { m_armed = index; }
    // The editor made for the armed name, once.
    QLineEdit* takeEditor();
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The rename field sets its own text: a late change of the row must not overwrite what was typed.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    // The pane renames when editing ends; the model is never written.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

private:
    int m_rowHeight = 0;   // 0: the style's own height
    mutable QPersistentModelIndex m_armed;
    mutable QPointer<QLineEdit> m_made;
};

} // namespace vf
