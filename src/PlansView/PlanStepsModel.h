#pragma once

#include "Plans/PlanModel.h"
#include "Platform/URL.h"

#include <QAbstractListModel>

#include <functional>
#include <vector>

namespace vf {

// The steps of a plan as a list, one row each, for PlanListView. A read-only list (a preview)
// offers no check boxes to click; an editable one switches a step on and off through its check
// state. Main thread.
class PlanStepsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PlanStepsModel(QObject* parent = nullptr);

    // `base` is the folder that shown paths start from.
    void setSteps(std::vector<PlanStep> steps, URL base);
    const std::vector<PlanStep>& steps() const noexcept { return m_steps; }
    const PlanStep& step(int row) const { return m_steps.at(size_t(row)); }
    const URL& base() const noexcept { return m_base; }

    bool isEditable() const noexcept { return m_editable; }
    void setEditable(bool editable);

    // Told the row and its new state after the user switches a step on or off.
    std::function<void(int row, bool isOn)> onToggle;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool holds(const QModelIndex& index) const;

    std::vector<PlanStep> m_steps;
    URL m_base;
    bool m_editable = false;
};

} // namespace vf
