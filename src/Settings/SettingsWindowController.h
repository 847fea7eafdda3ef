#pragma once

#include "Prefs/SettingID.h"
#include "Settings/GeneralSettings.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QActionGroup;
class QStackedWidget;
class QToolBar;

namespace vf {

class SettingsFocus;
class SettingsPaneView;
class SettingsRoom;
class ShortcutSettings;
class TerminalSettings;
class ThemeAppearance;

// The program's one settings window: a toolbar of panes over the selected one. Made on first
// use and kept for the run; closing hides it, and the next showing comes back on the pane
// selected last. Main thread only.
class SettingsWindowController final : public QObject {
    Q_OBJECT
public:
    using Parts = GeneralSettings::Parts;

    // The program gives its parts once, before the first shared(); later calls are ignored.
    static void provide(Parts parts);
    static SettingsWindowController& shared();

    explicit SettingsWindowController(Parts parts, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // The pane height for a screen's available height and the window's chrome above the pane.
    static int paneHeight(int availableHeight, int chrome);

    QWidget* window() const noexcept { return m_window; }
    SettingsRoom& room() const noexcept { return *m_room; }
    SettingsFocus& settingsFocus() const noexcept { return *m_focus; }
    QToolBar* toolBar() const noexcept { return m_toolBar; }
    GeneralSettings* general() const noexcept { return m_general; }
    TerminalSettings* terminal() const noexcept { return m_terminal; }
    ShortcutSettings* shortcuts() const noexcept { return m_shortcuts; }
    // The page of the selected pane.
    SettingsPage selectedPage() const;

    // Fits the window to its screen and brings it forward, centred when it was not shown.
    void show();
    // Selects the setting's pane, scrolls to and rings the setting, and brings the window
    // forward when asked. Settings without a pane here leave the window as it is.
    void reveal(SettingID id, bool present);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addPane(SettingsPage page, const QString& title, const QString& icon, QWidget* content);
    void select(int index);
    void fitToScreen();
    void present();
    void windowWillClose();

    std::unique_ptr<SettingsRoom> m_room;
    std::unique_ptr<SettingsFocus> m_focus;
    QPointer<QWidget> m_window;
    QToolBar* m_toolBar = nullptr;
    QActionGroup* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    GeneralSettings* m_general = nullptr;
    TerminalSettings* m_terminal = nullptr;
    ShortcutSettings* m_shortcuts = nullptr;
    ThemeAppearance* m_theme = nullptr;
    bool m_screenFollowed = false;
};

} // namespace vf
