#pragma once

#include <QObject>
#include <QPointer>

namespace vf {

class BrowserWindowController;

// The events of one browser window that navigate: a horizontal touchpad scroll over a pane starts
// a swipe, and the mouse's back and forward buttons step the pane under the pointer. Everything
// else, and what no pane takes, goes on as usual. Main thread only.
class BrowserWindow final : public QObject {
public:
    explicit BrowserWindow(BrowserWindowController& controller);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongs(QObject* watched) const;

    QPointer<BrowserWindowController> m_controller;
};

} // namespace vf
