#pragma once

#include "Theme/Appearance.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace vf {

class DesktopAppearance;
class NotificationCenter;
class Prefs;
class TitleBarTheme;

// The shell's side of the colour themes: applies the stored choice at launch, again to every
// window when the settings saved a new one ("VellFilesColorThemeChanged") and when the
// appearance changed (the desktop's dark or contrast setting, or the "theme" preference), and
// to each new browser window; the windows' title bars follow it where the window manager lets
// them (TitleBarTheme). Main thread only.
class AppTheme final : public QObject {
public:
    // The windows to re-theme: browser windows first, then the other top-level windows.
    using Windows = std::function<QList<QWidget*>()>;

    // Applies the stored choice to `windows()` at once.
    AppTheme(Prefs& prefs, NotificationCenter& settings, std::unique_ptr<DesktopAppearance> desktop, Windows windows,
             QObject* parent = nullptr);
    ~AppTheme() override;

    // The stored choice, in the appearance of now, to every window.
    void applyAll();
    // The applied choice to one new window.
    static void applyTo(QWidget& window);

    DesktopAppearance& desktop() const noexcept { return *m_desktop; }
    const TitleBarTheme& titleBars() const noexcept { return *m_titleBars; }
    // The desktop's appearance after the "theme" preference.
    Appearance appearance() const;

private:
    Prefs& m_prefs;
    std::unique_ptr<DesktopAppearance> m_desktop;
    Windows m_windows;
    std::unique_ptr<TitleBarTheme> m_titleBars;
};

} // namespace vf
