#pragma once

#include "PathBar/BreadcrumbFitting.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace vf {

class ChevronButton;
class CrumbButton;
class GitBranchPill;

// The row of crumbs of a path bar, from the top folder on the left to the current one on the
// right. At every layout it fits the steps into its width: steps that do not fit are hidden
// outright, and only the current crumb is ever shortened. Main thread only.
class PathBreadcrumbs final : public QWidget {
    Q_OBJECT
public:
    struct Step {
        CrumbButton* button = nullptr;
        ChevronButton* chevron = nullptr;
        GitBranchPill* branch = nullptr;
    };

    static constexpr int fixedHeight = 24;

    explicit PathBreadcrumbs(QWidget* parent = nullptr);

    using QWidget::show;
    // Replaces the steps; the row takes the crumbs and chevrons and deletes the old ones.
    void show(std::vector<Step> steps);
    const std::vector<Step>& steps() const noexcept { return m_steps; }
    std::vector<CrumbButton*> buttons() const;

    // What the row needs of each step, from the buttons' natural widths.
    std::vector<BreadcrumbFitting::Measure> measures() const;

    QSize sizeHint() const override { return {0, fixedHeight}; }
    QSize minimumSizeHint() const override { return {0, fixedHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layOut();

    std::vector<Step> m_steps;
};

} // namespace vf
