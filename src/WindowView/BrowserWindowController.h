#pragma once

#include "Platform/URL.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class BrowserTabGroup;
class Pane;

// The controller of one browser window: one tab page with one or two panes. The page lives in a
// tab group (a top-level window) from building on. Main thread only.
class BrowserWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize {1240, 780};
    static constexpr QSize minimumSize {760, 420};

    BrowserWindowController(URL location, std::optional<URL> select, std::optional<URL> secondPane,
                            BrowserServices& services, QObject* parent = nullptr);
    ~BrowserWindowController() override;

    // The controller whose window is `widget`, holds it, or (for a tab group) shows it as its
    // current tab; none for other windows.
    static BrowserWindowController* of(QWidget* widget);

    BrowserServices& services() const noexcept { return m_services; }
    // The window: this controller's tab page.
    QWidget* window() const;
    // The top-level window that shows the page now.
    BrowserTabGroup* group() const;

    const std::vector<std::unique_ptr<Pane>>& panes() const noexcept { return m_panes; }
    // The active pane.
    Pane& pane() const noexcept { return *m_pane; }

    bool isClosed() const noexcept { return m_isClosed; }
    // Called once when the window closes; set by whoever opened the window.
    std::function<void()> onClose;

    // Shows the group, makes the page its current tab, raises and activates it.
    void showWindow();
    // Moves the page into `group` as the tab after its current one (its old group closes when empty).
    void joinTabGroup(BrowserTabGroup& group);
    // Closes the window as the user would (the tab; the group when it was its last tab).
    void close();
    // Each pane's view reloads its folder (the privacy answer may have changed).
    void privacyChanged();

private:
    void windowWillClose();

    BrowserServices& m_services;
    std::vector<std::unique_ptr<Pane>> m_panes;
    Pane* m_pane = nullptr;
    QPointer<QWidget> m_page;
    bool m_isClosed = false;
};

} // namespace vf
