#include "PlansView/PlanListView.h"

#include "PlansView/PlanRowDelegate.h"
#include "PlansView/PlanStepsModel.h"

namespace vf {

PlanListView::PlanListView(QWidget* parent)
    : QListView(parent)
    , m_model(new PlanStepsModel(this))
    , m_delegate(new PlanRowDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Every row is as high as the first: the view lays out thousands of rows without asking each.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

void PlanListView::setSteps(std::vector<PlanStep> steps, URL base, bool editable)
{
    m_model->setEditable(editable);
    m_model->setSteps(std::move(steps), std::move(base));
}

} // namespace vf
