/*
 * Stacks views in a vertical layout. The gap after a view is only remembered, and becomes real
 * spacing when the next view is added.
 */
#include "DevInspector/CardStack.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QVBoxLayout>

namespace vf {

CardStack::CardStack(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void CardStack::add(QWidget* view, bool ownWidth)
{
    // After setSpacingAfterLast(12) the next view comes 12 lower, and the gap then returns to 6
    // for the one after.
    if (m_count > 0)
        m_layout->addSpacing(m_pendingGap);
    m_layout->addWidget(view, 0, ownWidth ? Qt::AlignLeft : Qt::Alignment());
    view->show();
    ++m_count;
    m_pendingGap = defaultSpacing;
}

void CardStack::setSpacingAfterLast(int gap)
{
    m_pendingGap = gap;
}

void CardStack::clear()
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // Later: the view may be the button whose click is rebuilding the card.
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old view must vanish now.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_count = 0;
    m_pendingGap = defaultSpacing;
}

std::vector<QWidget*> CardStack::views() const
{
    std::vector<QWidget*> shown;
    // Spacings are layout items too, but without a widget.
    for (int index = 0; index < m_layout->count(); ++index)
        if (QWidget* widget = m_layout->itemAt(index)->widget())
            shown.push_back(widget);
    return shown;
}

QWidget* inset(QWidget* view, int distance)
{
    auto* wrapper = new QWidget;
    auto* row = new QHBoxLayout(wrapper);
    row->setContentsMargins(distance, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(view);
    // Takes up the spare width, keeping the view at the leading edge.
    row->addStretch(1);
    return wrapper;
}

} // namespace vf
