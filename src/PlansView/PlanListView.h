#pragma once

#include "Plans/PlanModel.h"
#include "Platform/URL.h"

#include <QListView>

#include <vector>

namespace vf {

class PlanRowDelegate;
class PlanStepsModel;

// A list of plan steps in PlanRowView's rows, 30 high, painted by PlanRowDelegate from its own
// PlanStepsModel: made for previews of thousands of steps. Read-only unless made editable. It
// draws no background, so the well behind it shows. Main thread.
class PlanListView final : public QListView {
    Q_OBJECT
public:
    explicit PlanListView(QWidget* parent = nullptr);

    PlanStepsModel* steps() const noexcept { return m_model; }
    // `base` is the folder that shown paths start from; `editable` lets the user switch steps.
    void setSteps(std::vector<PlanStep> steps, URL base, bool editable = false);

private:
    PlanStepsModel* m_model;
    PlanRowDelegate* m_delegate;
};

} // namespace vf
