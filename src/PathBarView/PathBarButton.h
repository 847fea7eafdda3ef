#pragma once

#include <QAbstractButton>

class QPainter;

namespace vf {

// The path bar's small borderless buttons: a rounded fill under the pointer, cleared when the
// button is hidden or moves to another window. Main thread only.
class PathBarButton : public QAbstractButton {
    Q_OBJECT
public:
    bool isHovered() const noexcept { return m_hovered; }

protected:
    PathBarButton(int cornerRadius, QWidget* parent);

    // The hover fill, when the pointer is over the button.
    void paintHover(QPainter& painter) const;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_cornerRadius;
    bool m_hovered = false;
};

} // namespace vf
