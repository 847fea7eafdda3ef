#pragma once

#include <QProxyStyle>

namespace vf {

// High contrast over the native style: the keyboard focus frame in the selection colour at full
// strength (the base style draws it faint). On black (`onDark`) Fusion's frames, the window colour
// darkened, are black too: fields', buttons', boxes', check boxes' and tabs' frames are drawn
// again in the palette's mid colour. It owns its base style.
class HighContrastFrames final : public QProxyStyle {
    Q_OBJECT

public:
    HighContrastFrames(QStyle* base, bool onDark);

    bool isOnDark() const noexcept { return m_onDark; }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

private:
    bool m_onDark;
};

} // namespace vf
