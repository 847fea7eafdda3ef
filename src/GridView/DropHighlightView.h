#pragma once

#include <QWidget>

namespace vf {

// The outline around the grid while a drop into the shown folder is possible. Never takes the mouse.
class DropHighlightView final : public QWidget {
    Q_OBJECT
public:
    explicit DropHighlightView(QWidget* parent);

    static constexpr double lineWidth = 3;
    static constexpr double cornerRadius = 10;
    static constexpr double accentAlpha = 0.7;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vf
