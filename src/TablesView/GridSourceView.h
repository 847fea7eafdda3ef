#pragma once

#include <QIcon>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;

namespace vf {

class Clipboard;
class ElidedLabel;
class GridView;

// The picker's items: the item's text as usual, and its row count, when known, drawn at the right
// edge in the secondary colour.
class GridSourceCountDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // A qint64 item datum; an item without one shows no count.
    static constexpr int countRole = Qt::UserRole + 71;
    static constexpr int countSpacing = 16;

    explicit GridSourceCountDelegate(QObject* parent = nullptr);

    // The count as the item shows it (grouped for the locale); empty without a count.
    static QString countText(const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A file of several tables (a database's tables and views, a workbook's sheets): a picker of the
// sources and a one-line summary at the top, a separator, and the paged grid under them. The owner
// fills the picker, writes the summary, drives the grid and hears through onSelect which source
// the user picked; only a user's choice calls it, never the owner selecting an item in code.
// Main thread.
class GridSourceView final : public QWidget {
    Q_OBJECT
public:
    explicit GridSourceView(Clipboard& clipboard, QWidget* parent = nullptr);
    ~GridSourceView() override;

    QComboBox* picker() const noexcept { return m_picker; }
    ElidedLabel* summary() const noexcept { return m_summary; }
    GridView* grid() const noexcept { return m_grid; }
    QFrame* separator() const noexcept { return m_separator; }
    // Told the picker's index of the chosen source (-1 when none is selected).
    std::function<void(int)> onSelect;

    // Adds an item to the picker: its title, the row count shown beside it in the list when
    // known, and optionally a symbol and what the symbol means for accessibility.
    void addSource(const QString& title, std::optional<qint64> count = std::nullopt, const QIcon& icon = {},
                   const QString& description = {});

    // The picker's action: the user chose an item.
    void pickSource();
    void fitListToItems();

private:
    QComboBox* m_picker;
    ElidedLabel* m_summary;
    QFrame* m_separator;
    GridView* m_grid;
};

} // namespace vf
