#pragma once

#include <QList>

class QVBoxLayout;
class QWidget;

namespace vf {

// The one-column layout sheets share: a vertical stack inside a 20-point margin whose spanning
// rows fill the column's width, while every other row keeps its size at the leading edge.
namespace SheetColumn {

inline constexpr int margin = 20;

struct Container {
    QWidget* view = nullptr;
};

// Installs the stack (its rows already added) in a new container with the margin on all four
// sides. Rows among `spanning` are as wide as the container less the two margins; the others are
// aligned leading unless their row already has an alignment. With `themed`, the container paints
// the content surface (the palette's base colour) and follows palette changes; without, it paints
// nothing of its own. The caller adds its own size limits.
Container container(QVBoxLayout* stack, const QList<QWidget*>& spanning, bool themed);

} // namespace SheetColumn
} // namespace vf
