#pragma once

#include "Palette/DockSearchItems.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace vf {

class AppDelegate;
class DockMenu;
class DockSearch;

// The quick search of the application shell and its tray icon: the search window opened by
// `vellfiles --search`, the launcher's action or the icon, and the icon itself with the
// program's menu (Quick Search…, New Window, Recents, the favourites, Quit), shown while the
// "dockSearch" setting is on. Main thread only.
class AppQuickSearch final : public QObject {
public:
    explicit AppQuickSearch(AppDelegate& delegate);
    ~AppQuickSearch() override;

    // The search window with the text (none: the text kept), brought forward with the asking
    // start's activation token.
    void open(const std::optional<QString>& text = std::nullopt, const QByteArray& activationToken = {});
    DockSearch& search();
    // What the search's rows do in the program; what they show goes to the window `keyWindow`
    // gives (none: the program's key window, else a new one).
    static DockSearchItems::Actions actions(AppDelegate& delegate, std::function<QWidget*()> keyWindow);

    // Shows the tray icon (nothing shows where the desktop has no tray) and starts reading the
    // installed applications; hides it again.
    void enable();
    void disable();
    // The setting's switch: stores the value, then shows or hides the icon.
    void setQuickSearchInTray(bool on);

    QSystemTrayIcon* trayIcon() const noexcept { return m_tray.get(); }
    // The tray icon's menu as last built.
    QMenu* trayMenu() const noexcept { return m_trayMenu.get(); }
    DockMenu& dockMenu() noexcept { return *m_dockMenu; }
    // A fresh tray menu: Quick Search…, the program's menu, Quit VellFiles.
    QMenu* buildTrayMenu();

private:
    AppDelegate& m_delegate;
    std::unique_ptr<DockSearch> m_search;
    std::unique_ptr<DockMenu> m_dockMenu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QMenu> m_trayMenu;
};

} // namespace vf
