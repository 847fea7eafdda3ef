#pragma once

#include <QStyledItemDelegate>
#include <QTextLayout>

namespace vf {

// Paints the name, text and group-header cells of a pane's list: dimmed rows at half alpha,
// group headers in a semibold title with their detail. Paints only; the model answers.
class FileCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The bold ranges of a name's matched characters. Positions count characters (grapheme
    // clusters), not UTF-16 units; positions past the end are ignored.
    static QList<QTextLayout::FormatRange> highlights(const QString& name, const QList<int>& matches,
                                                      const QFont& bold, const QColor& color);

    void setRowHeight(int height) { m_rowHeight = height; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Never edits: renaming in place has its own field.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

private:
    int m_rowHeight = 0;   // 0: the style's own height
};

} // namespace vf
