/*
 * Keeps the steps of the plan and works out names, tool tips and check states from them each time
 * a view asks, so nothing derived has to be refreshed by hand. A click on a check box arrives in
 * setData, which lets flags decide whether the row may be switched, then changes the step, tells
 * the views and finally calls onToggle.
 */
#include "PlansView/PlanStepsModel.h"

#include "PlansView/PlanRowContent.h"

#include <QGuiApplication>

namespace vf {

PlanStepsModel::PlanStepsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void PlanStepsModel::setSteps(std::vector<PlanStep> steps, URL base)
{
    beginResetModel();
    m_steps = std::move(steps);
    m_base = std::move(base);
    endResetModel();
}

void PlanStepsModel::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    // An empty list has no last row to name, so the signal is sent only when there are steps.
    if (!m_steps.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

bool PlanStepsModel::holds(const QModelIndex& index) const
{
    // The row check turns away an index whose row lies past the end of the list, for which step()
    // would throw.
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.row() < rowCount();
}

int PlanStepsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_steps.size());
}

QVariant PlanStepsModel::data(const QModelIndex& index, int role) const
{
    if (!holds(index))
        return {};
    const PlanStep& shown = step(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const PlanRowNames names = PlanRowNames::of(shown, m_base, QGuiApplication::palette());
        return role == Qt::DisplayRole ? names.after.text
                                       : planRowAccessibleName(shown, names.before.text, names.after.text);
    }
    case Qt::ToolTipRole:
        return planRowToolTip(shown);
    case Qt::CheckStateRole: {
        const PlanRowCheck check = PlanRowCheck::of(shown, m_editable);
        // With no value for this role the view draws no check box, which differs from an unchecked
        // one.
        if (!check.visible)
            return {};
        return check.checked ? Qt::Checked : Qt::Unchecked;
    }
    default:
        return {};
    }
}

bool PlanStepsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // flags() goes through holds(), so a row that passes here is in range for the unchecked access
    // to m_steps below.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    PlanStep& changed = m_steps[size_t(index.row())];
    const bool isOn = value.toInt() == Qt::Checked;
    // Setting the state a step already has counts as success but sends no signal and no callback.
    if (changed.isEnabled == isOn)
        return true;
    changed.isEnabled = isOn;
    Q_EMIT dataChanged(index, index);
    // Called last, so a callback that reads the model already finds the new state.
    if (onToggle)
        onToggle(index.row(), isOn);
    return true;
}

Qt::ItemFlags PlanStepsModel::flags(const QModelIndex& index) const
{
    if (!holds(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (m_editable && PlanRowCheck::of(step(index.row()), true).visible)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

} // namespace vf
