#pragma once

#include "ThemeView/ThemeAccessoryView.h"

#include <functional>

class QLabel;
class QPushButton;

namespace vf {

class ElidedLabel;

// The bar over a window's panes that shows one notice: a symbol, a one-line text and one
// button. It knows nothing about what it shows: the window fills it, sets the button's
// closure and shows or hides it; the bar never hides itself. Main thread only.
class NoticeBar final : public ThemeAccessoryView {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 34;

    explicit NoticeBar(QWidget* parent = nullptr);

    QLabel* icon() const noexcept { return m_icon; }
    ElidedLabel* label() const noexcept { return m_label; }
    QPushButton* button() const noexcept { return m_button; }
    // Run when the button is clicked; none at first.
    std::function<void()> action;

    // Shows the symbol by name (an unknown name shows none).
    void setSymbol(const QString& symbol);

    // The button's action: runs `action` when one is set.
    void buttonClicked();

private:
    QLabel* m_icon;
    ElidedLabel* m_label;
    QPushButton* m_button;
};

} // namespace vf
