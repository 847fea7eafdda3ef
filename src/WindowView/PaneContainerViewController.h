#pragma once

#include <QSplitter>

namespace vf {

class PaneHostViewController;

// The one or two pane hosts side by side. When a second host arrives, the divider is centred
// once, on the next turn of the event loop (after the new host has been laid out). Main
// thread only.
class PaneContainerViewController final : public QSplitter {
    Q_OBJECT
public:
    static constexpr int minimumPaneWidth = 300;

    explicit PaneContainerViewController(PaneHostViewController* first, QWidget* parent = nullptr);

    void add(PaneHostViewController* host);
    // Takes the host out (it is not deleted); nothing when it is not here.
    void remove(PaneHostViewController* host);

private:
    void centreDivider();
};

} // namespace vf
