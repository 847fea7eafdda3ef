#include "PathBarView/GitBranchPill.h"

namespace vf {

GitBranchPill::GitBranchPill(QWidget* parent) : QWidget(parent)
{
    hide();
}

void GitBranchPill::setModel(std::optional<Model> model)
{
    m_model = std::move(model);
    updateGeometry();
}

QSize GitBranchPill::sizeHint() const
{
    return {m_model ? fontMetrics().horizontalAdvance(m_model->branch) + 20 : 0, fixedHeight};
}

} // namespace vf
