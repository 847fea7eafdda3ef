#pragma once

class QKeyEvent;

namespace vf {

// A view in a preview window that keeps some of the window's keys while it has the focus: a
// grid moves its selection with the arrows and clears it with Escape instead of the window
// stepping to another item or closing.
class PreviewKeyOwner {
public:
    virtual bool keepsKey(const QKeyEvent& event) const = 0;

protected:
    ~PreviewKeyOwner() = default;
};

} // namespace vf
