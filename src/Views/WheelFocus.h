#pragma once

#include <QObject>

class QWidget;

namespace vf {

// Pop-ups, sliders and spin boxes take the wheel only while they have focus. Settings, sheets and
// the inspector scroll under the pointer, and a wheel passing over a control would otherwise
// change and save whatever it met on its way; unfocused, the wheel goes on to the view the
// control sits in. The rule holds for every such widget of the application, made before or
// after, while the object lives. Main thread.
class WheelFocus final : public QObject {
    // Its own type, so that the launch finds the rule it made among the application's children.
    Q_OBJECT

public:
    explicit WheelFocus(QObject* parent = nullptr);
    ~WheelFocus() override;
    WheelFocus(const WheelFocus&) = delete;
    WheelFocus& operator=(const WheelFocus&) = delete;

    // Whether the widget is a control the rule covers: scroll bars are not, they are the
    // wheel's way to scroll.
    static bool covers(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void keepFromWheel(QWidget& control);
};

} // namespace vf
