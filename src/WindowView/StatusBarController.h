#pragma once

#include <QWidget>

namespace vf {

class BrowserStatusView;

// The bar along the bottom of a window's panes that holds the window's status line. Main
// thread only.
class StatusBarController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 28;

    // Takes the status view as its child.
    explicit StatusBarController(BrowserStatusView* status, QWidget* parent = nullptr);

    BrowserStatusView* status() const noexcept { return m_status; }

private:
    BrowserStatusView* m_status;
};

} // namespace vf
