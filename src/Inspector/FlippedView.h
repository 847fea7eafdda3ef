#pragma once

#include <QWidget>

namespace vf {

// The column a scroll view holds: its content is laid out from the top left, so a short column
// starts at the top and a long one scrolls down.
class FlippedView final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

} // namespace vf
