#pragma once

#include <QWidget>

class QTimer;

namespace vf {

// A small spinning arc that shows work in progress; hidden while stopped. Main thread only.
class BusyIndicator final : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    void start();
    void stop();
    bool isAnimating() const noexcept;
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
};

} // namespace vf
