#pragma once

#include <QFont>
#include <QStyledItemDelegate>
#include <QString>

#include <utility>
#include <vector>

class QListView;

namespace vf {

// Paints one pick-list row: the icon, the title with its matched characters bold and in the
// accent colour, an optional second line, and the shortcut or the kind's tag at the right.
class PaletteCell final : public QStyledItemDelegate {
public:
    explicit PaletteCell(QListView& table);

    // Highlight with the theme's accent (the palette); the quick search keeps the system's.
    bool usesTheme = false;

    // The title as it fits `width`: elided in the middle on character boundaries, with the
    // UTF-16 ranges (start, length) of the highlighted characters that still show.
    struct ShownTitle {
        QString text;
        std::vector<std::pair<int, int>> ranges;
    };
    static ShownTitle shownTitle(const QString& title, const std::vector<int>& matches, const QFont& font, int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QListView& m_table;
};

// The palette's selection: a small rounded plate in the theme's selection colour under a colour
// theme; the style's own selection with the system theme or any high contrast.
struct PaletteRowView {
    static bool drawsOwnSelection(const QWidget* view);
    // The plate's rectangle in a row's rectangle.
    static QRect plate(const QRect& row);
    static void drawSelection(QPainter* painter, const QStyleOptionViewItem& option, const QWidget* view);
};

} // namespace vf
