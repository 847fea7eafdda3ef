#pragma once

#include "Prefs/SettingID.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

class QScrollArea;
class QWidget;

namespace vf {

class FolderPresentationPane;
class FolderViewOptions;
class FolderViewSettings;
class SettingsFocus;
class ThemeAppearance;
class ViewOptionsView;

// The small View Options window of one service container: the folder of the pane that last
// opened it (its view, sort and icon size) and the options every window shares. Made once and
// kept: closing hides it and lets go of the pane. Main thread only.
class ViewOptionsWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize {410, 650};

    // `theme` gives the form its background and accent.
    ViewOptionsWindowController(FolderViewSettings& settings, ThemeAppearance& theme, QObject* parent = nullptr);
    ~ViewOptionsWindowController() override;

    FolderViewOptions& folderOptions() const noexcept { return *m_folderOptions; }
    SettingsFocus& settingsFocus() const noexcept { return *m_settingsFocus; }
    QWidget* window() const noexcept { return m_window; }
    QScrollArea* scrollArea() const noexcept { return m_scroll; }
    ViewOptionsView* view() const noexcept { return m_view; }

    // Brings the window up where it was left.
    void showWindow();
    // Scrolls to and rings one View Options setting for the pane, following it. A folder setting
    // needs the pane's folder loaded and customisable; settings of other pages are not here.
    void reveal(SettingID id, FolderPresentationPane& pane, bool present);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose();

    std::unique_ptr<FolderViewOptions> m_folderOptions;
    std::unique_ptr<SettingsFocus> m_settingsFocus;
    QPointer<QWidget> m_window;
    QScrollArea* m_scroll = nullptr;
    ViewOptionsView* m_view = nullptr;
};

} // namespace vf
