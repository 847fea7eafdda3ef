#pragma once

#include <QListView>
#include <QPoint>

#include <functional>
#include <optional>

namespace vf {

// The set-up every pick list shares (the palette, the quick search, the path bar's suggestions):
// one column that never takes the keyboard, so the owner's field keeps it while the arrows move
// the selection; fixed rows on a clear background.
namespace ChoiceList {

void configure(QListView& table, int rowHeight);
// The row height configure() gave the table (0 for another table).
int rowHeight(const QListView& table);
// Scrolls so that the row shows: row 0 shows the very top, margins included.
void reveal(int row, QListView& table);
// The selected row, −1 when none.
int selectedRow(const QListView& table);
// Makes `row` the one selected and current.
void select(int row, QListView& table);

} // namespace ChoiceList

// A pick list that tells its owner which row the mouse went down on while the button is held,
// and accepts a click only when the button comes up over that same row.
class PressedRowTable : public QListView {
public:
    explicit PressedRowTable(QWidget* parent = nullptr);

    // Told the row under the pointer when the button goes down (−1 below or between the rows),
    // and −1 again when the press is over.
    std::function<void(int row)> pressed;
    // Sent when the button comes up after a press; pressedRow() is still set then.
    std::function<void()> action;

    std::optional<int> pressedRow() const noexcept { return m_pressedRow; }
    // The row the click stands for: the pressed one.
    int clickedRow() const noexcept { return m_pressedRow.value_or(-1); }
    // True unless the button came up over another row than the pressed one.
    bool releasedOnPressedRow() const;
    // Space above the first and below the last row, inside the scrolled area's frame.
    void setInsets(int top, int bottom);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int rowAt(QPoint point) const;

    std::optional<int> m_pressedRow;
    std::optional<int> m_releasedRow;
};

} // namespace vf
