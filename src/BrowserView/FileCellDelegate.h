#pragma once

#include <QFont>
#include <QHash>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>

namespace vf {

// Paints the name, text and group-header cells of a pane's list: dimmed rows at half alpha,
// group headers in a semibold title with their detail. Paints only; the model answers. The one
// editor it makes is the name field of an inline rename the pane asked for.
//
// A plain one-line cell is drawn as the style draws it, but its text is laid out once and kept:
// the style lays a cell's text out afresh each time it is drawn, and a big folder's load redraws
// the same rows after every batch.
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

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where a name cell draws its git badge.
    static QRectF gitBadgeRect(const QRect& cell);

    // How many cell texts were laid out so far: a cell drawn again lays nothing out.
    std::size_t textsLaidOut() const noexcept { return m_laidOut; }

private:
    // A cell text laid out for one width, alignment and direction, and the height the style
    // centres it by (its full text's line).
    struct Shaped {
        QTextLayout layout;
        int height = 0;
    };
    struct TextKey {
        QString text;
        int width = 0;
        int flags = 0;   // alignment, direction and elision
        friend bool operator==(const TextKey&, const TextKey&) = default;
        friend size_t qHash(const TextKey& key, size_t seed = 0) { return qHashMulti(seed, key.text, key.width, key.flags); }
    };
    // Draws the cell as the style would, with a kept layout of its text; false when the cell is
    // not a plain one the style draws this way (it is then the style's to draw).
    bool paintPlain(QPainter* painter, QStyleOptionViewItem& option) const;
    // The text's layout for the cell's text rectangle, laid out when first asked.
    const Shaped* shaped(const QStyleOptionViewItem& option, const QRect& textRect) const;
    bool isPlain(const QStyleOptionViewItem& option) const;

    int m_rowHeight = 0;   // 0: the style's own height
    mutable QPersistentModelIndex m_armed;
    mutable QPointer<QLineEdit> m_made;
    // The texts drawn lately, in two generations: a full one becomes the older and the older is
    // dropped, so the rows on screen stay while the scrolled-past go.
    mutable QFont m_textFont;
    mutable QHash<TextKey, std::shared_ptr<const Shaped>> m_texts;
    mutable QHash<TextKey, std::shared_ptr<const Shaped>> m_olderTexts;
    mutable std::size_t m_laidOut = 0;
};

} // namespace vf
