#pragma once

#include <QTimer>
#include <QWidget>

namespace vf {

// A small turning spinner of twelve ticks (Qt has none: a busy progress bar is a bar).
class PreviewSpinner final : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 16;

    explicit PreviewSpinner(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const noexcept { return m_timer.isActive(); }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace vf
