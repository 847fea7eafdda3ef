#pragma once

#include "Plans/PlanModel.h"
#include "PlansView/PlanRowContent.h"
#include "PlansView/PlanRowGeometry.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace vf {

class PlanNameLabel;

// The row of one plan step: check box, the step's icon, the old name, an arrow and what it
// becomes. Parts are placed by PlanRowGeometry on every resize, not by a layout. A sheet
// configures it in this order: onToggle, showCheckbox, showIcon, showNames, describe,
// truncateNames. Main thread.
class PlanRowView final : public QWidget {
    Q_OBJECT
public:
    static constexpr char identifier[] = "PlanRow";

    explicit PlanRowView(QWidget* parent = nullptr);

    QCheckBox* checkbox() const noexcept { return m_checkbox; }
    QLabel* icon() const noexcept { return m_icon; }
    PlanNameLabel* before() const noexcept { return m_before; }
    QLabel* arrow() const noexcept { return m_arrow; }
    PlanNameLabel* after() const noexcept { return m_after; }
    // What the icon shows: its symbol, tint and opacity.
    const PlanRowIcon& shownIcon() const noexcept { return m_shownIcon; }

    // Told the check box's new state when the user clicks it.
    std::function<void(bool)> onToggle;
    // The check box's action.
    void toggled();

    // On for an enabled step without a problem; clickable only when `editable`; hidden for a
    // refused step and for a new folder.
    void showCheckbox(const PlanStep& step, bool editable);
    void showIcon(const PlanStep& step);
    // `base` is the folder that shown paths start from.
    void showNames(const PlanStep& step, const URL& base);
    void describe(const PlanStep& step);
    // Long names give up their middles.
    void truncateNames();

    // The row's parts at its current size.
    PlanRowGeometry frames() const { return PlanRowGeometry::of(QSizeF(size())); }

    // Configures the row for a step in the sheet's order.
    void configure(const PlanStep& step, const URL& base, bool editable, std::function<void(bool)> toggle = {});

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QCheckBox* m_checkbox;
    QLabel* m_icon;
    PlanNameLabel* m_before;
    QLabel* m_arrow;
    PlanNameLabel* m_after;
    PlanRowIcon m_shownIcon;
};

} // namespace vf
