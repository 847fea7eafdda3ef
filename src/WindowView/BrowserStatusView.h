#pragma once

#include <QWidget>

namespace vf {

class ElidedLabel;

// A status line: the status text, centred and cut in the middle when too long, beside the
// place of the clipboard indicator. Main thread only.
class BrowserStatusView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize clipboardSize {16, 16};

    explicit BrowserStatusView(QWidget* parent = nullptr);

    ElidedLabel* label() const noexcept { return m_label; }
    QWidget* clipboard() const noexcept { return m_clipboard; }

private:
    ElidedLabel* m_label;
    QWidget* m_clipboard;
};

} // namespace vf
