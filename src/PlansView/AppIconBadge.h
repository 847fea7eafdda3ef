#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <utility>

class QLabel;

namespace vf {

// The 32-point square at the left of a plan sheet's header: white stars on a gradient of the
// accent colour, lighter at the top left and darker at the bottom right. Main thread.
class AppIconBadge final : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 32;
    static constexpr qreal cornerRadius = 8;

    explicit AppIconBadge(QWidget* parent = nullptr);

    // The gradient's two ends: the accent a quarter toward white, then 15% toward black.
    static std::pair<QColor, QColor> gradientColors(const QColor& accent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_stars;
};

} // namespace vf
