#pragma once

#include <QList>
#include <QTimer>

#include <memory>
#include <optional>

namespace vf {

// The second plain click on the name of the only selected row starts a rename once the double
// click interval passed; anything else in between cancels it.
class ClickToRename {
public:
    // What a view knows about one press.
    struct Press {
        int clickCount = 1;
        bool windowActive = true;
        bool viewHasFocus = true;
        Qt::KeyboardModifiers modifiers;
        std::optional<int> row;   // none: not on a row
        int column = -1;
        int nameColumn = 0;
        QList<int> selectedRows;
        // Horizontal position of the press relative to the start of the row's name text, and
        // the text's width; none when the row's cell has no name text.
        std::optional<int> xInName;
        int nameWidth = 0;
    };

    // The row a press may rename, or none.
    static std::optional<int> nameRow(const Press& press);

    std::unique_ptr<QTimer> timer;

    bool isArmed() const noexcept { return timer != nullptr; }
    void cancel() { timer.reset(); }
    // Arms a single-shot timer; it forgets itself before calling back.
    void arm(int intervalMs, std::function<void()> fire);
};

} // namespace vf
