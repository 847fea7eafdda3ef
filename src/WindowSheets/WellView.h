#pragma once

#include <QWidget>

namespace vf {

// The rounded panel behind a sheet's list: the content surface with a hairline border and
// corners of radius 10 that clip what lies on it. Colours come from the palette when painted,
// so a theme change shows at once. Main thread.
class WellView final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal borderWidth = 0.5;

    explicit WellView(QWidget* parent = nullptr);

    static QColor surfaceColor(const QPalette& palette);
    static QColor borderColor(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace vf
