#pragma once

#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

namespace vf {

// The placeholder of a summary being read: four bars (a title line and three text lines) with a
// faint sheen sweeping across them every 1.4 seconds while the view is shown, unless the desktop
// turned animations off. Main thread.
class ShimmerView final : public QWidget {
    Q_OBJECT
public:
    // Asked each time the view is shown; by default the desktop's setting.
    using AnimationsEnabled = std::function<bool()>;
    explicit ShimmerView(QWidget* parent = nullptr, AnimationsEnabled animationsEnabled = {});

    // Each bar's length as a fraction of the width, top to bottom.
    static constexpr std::array<double, 4> widths {0.55, 1.0, 0.92, 0.7};
    static constexpr int fixedHeight = 66;
    static constexpr int sweepMilliseconds = 1400;

    // The bars' frames at the current width.
    std::vector<QRectF> barFrames() const;
    // The one sweep of this view; running only while shown.
    const QVariantAnimation& animation() const noexcept { return m_sweep; }
    bool isAnimating() const noexcept { return m_sweep.state() == QAbstractAnimation::Running; }
    // Where the sheen's three stops are, as fractions of the width.
    std::array<double, 3> highlightLocations() const;
    QColor barColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AnimationsEnabled m_animationsEnabled;
    QVariantAnimation m_sweep;
    double m_phase = 0;
};

} // namespace vf
