#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace vf {

// Paints the rows of a PlanStepsModel as PlanRowView lays them out, so a list of many thousand
// steps makes no widget per row. A click on a row's check box switches the step when the model
// is editable. Main thread.
class PlanRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit PlanRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    // Symbols are drawn once per symbol and colour.
    const QPixmap& symbol(const QString& name, int size, const QColor& tint) const;

    mutable QHash<QString, QPixmap> m_symbols;
};

} // namespace vf
