#pragma once

#include <memory>
#include <vector>

class QWidget;

namespace vf {

class Pane;

// What a topic that follows a window's panes needs of the window; the narrow host of each such
// topic adds its own.
class WindowPanesHost {
public:
    virtual bool isClosed() const = 0;
    // The window's page; none once it is gone.
    virtual QWidget* page() const = 0;
    // The active pane; none while the window is being built or taken down.
    virtual Pane* activePane() const = 0;
    virtual const std::vector<std::unique_ptr<Pane>>& panes() const = 0;
    // Makes one of the window's panes the active one.
    virtual void activate(Pane& pane) = 0;

protected:
    ~WindowPanesHost() = default;
};

} // namespace vf
