/*
 * Wraps child widgets into lines, like words in a paragraph. The geometry comes from frames(),
 * which turns a width into rectangles; heightFor() reads the bottom edge from them and place()
 * applies them to the children. Adding an item or resizing the view runs place() again, and
 * updateGeometry() tells the parent layout that the height may have changed.
 */
#include "DevInspector/FlowView.h"

#include <QResizeEvent>

#include <algorithm>

namespace vf {

FlowView::FlowView(int spacing, int lineSpacing, QWidget* parent)
    : QWidget(parent), m_spacing(spacing), m_lineSpacing(lineSpacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FlowView::addItem(QWidget* item)
{
    // setParent() hides the widget, so the show() below is needed for it to appear.
    item->setParent(this);
    m_items.emplace_back(item);
    item->show();
    updateGeometry();
    place();
}

std::vector<QWidget*> FlowView::items() const
{
    std::vector<QWidget*> alive;
    // The pointers go null when an item is deleted elsewhere, so a deleted item drops out of the
    // flow at the next placement.
    for (const QPointer<QWidget>& item : m_items)
        if (item)
            alive.push_back(item);
    return alive;
}

std::vector<QRect> FlowView::frames(int width) const
{
    std::vector<QRect> placed;
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QWidget* item : items()) {
        const QSize hint = item->sizeHint();
        const int itemWidth = std::min(std::max(hint.width(), 0), std::max(width, 1));
        const int itemHeight = std::max(hint.height(), 0);
        // The first item of a line never wraps, which avoids an empty line above an item as wide
        // as the view. At width 100 and spacing 12, items 60 and 50 wide give 72 + 50 = 122, so
        // the second starts a new line.
        if (x > 0 && x + itemWidth > width) {
            y += lineHeight + m_lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        placed.emplace_back(x, y, itemWidth, itemHeight);
        lineHeight = std::max(lineHeight, itemHeight);
        x += itemWidth + m_spacing;
    }
    return placed;
}

int FlowView::heightFor(int width) const
{
    const std::vector<QRect> placed = frames(width > 0 ? width : unknownWidth);
    int bottom = 0;
    for (const QRect& frame : placed)
        bottom = std::max(bottom, frame.y() + frame.height());
    return bottom;
}

QSize FlowView::sizeHint() const
{
    // No width of its own: the column decides, the lines follow.
    return {0, heightFor(width())};
}

QSize FlowView::minimumSizeHint() const
{
    return {0, 0};
}

void FlowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
    // Height depends on width alone, so a change of height only does not ask the layout again.
    if (width() != m_lastWidth) {
        m_lastWidth = width();
        updateGeometry();
    }
}

void FlowView::place()
{
    const std::vector<QWidget*> alive = items();
    // frames() goes through items() too, so both lists skip the same deleted items and the indexes
    // match.
    const std::vector<QRect> placed = frames(width() > 0 ? width() : unknownWidth);
    for (std::size_t index = 0; index < alive.size(); ++index)
        alive[index]->setGeometry(placed[index]);
}

} // namespace vf
