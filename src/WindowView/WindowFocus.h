#pragma once

#include "WindowView/WindowPanesHost.h"

#include <QObject>
#include <QUuid>

#include <optional>

class QWidget;

namespace vf {

class BrowserServices;
class Pane;

// What following the keyboard focus needs of a window.
class WindowFocusHost : public virtual WindowPanesHost {
public:
    // The toolbar's command buttons are enabled again.
    virtual void validateToolbar() = 0;
    // The sidebar lists its places again.
    virtual void reloadSidebar() = 0;
    // The status follows the panes.
    virtual void refreshStatus() = 0;

protected:
    ~WindowFocusHost() = default;
};

// A window following the keyboard focus: the pane that takes it becomes the active one, and the
// window coming to the front reads its places, the clipboard and its panes' free space again,
// watching the clipboard while it stays in front. Main thread only.
class WindowFocus final : public QObject {
    Q_OBJECT
public:
    WindowFocus(WindowFocusHost& host, BrowserServices& services);
    ~WindowFocus() override;

    // Follows the application's focus changes from now on.
    void observe();
    // The window became the front one: each shown pane's free space is read again when stale,
    // and the clipboard is refreshed and watched while the window stays in front.
    void windowDidBecomeKey();
    void windowDidResignKey();
    // The clipboard monitor held while the window is the front one.
    const std::optional<QUuid>& clipboardMonitoring() const noexcept { return m_clipboardMonitoring; }
    void stopClipboardMonitoring();

private:
    void focusChanged(QWidget* old, QWidget* now);

    WindowFocusHost& m_host;
    BrowserServices& m_services;
    std::optional<QUuid> m_clipboardMonitoring;
};

} // namespace vf
