#pragma once

#include "Prefs/SettingID.h"

#include <QObject>
#include <QScrollArea>

namespace vf {

class ThemeAppearance;

// The greatest height a settings pane may take, shared by the panes of the window.
class SettingsRoom final : public QObject {
    Q_OBJECT
public:
    static constexpr int largest = 520;
    static constexpr int smallest = 240;

    using QObject::QObject;
    int height() const noexcept { return m_height; }
    void setHeight(int height);

Q_SIGNALS:
    void heightChanged();

private:
    int m_height = largest;
};

// The frame of every settings pane: the content 520 px wide at its own height, scrolling when
// that is taller than the room, on the themed form background. Main thread only.
class SettingsPaneView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int width = 520;

    SettingsPaneView(SettingsRoom& room, SettingsPage page, QWidget* content, ThemeAppearance& theme,
                     QWidget* parent = nullptr);

    SettingsPage page() const noexcept { return m_page; }
    QSize sizeHint() const override;

private:
    SettingsRoom& m_room;
    SettingsPage m_page;
};

} // namespace vf
