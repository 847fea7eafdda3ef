/*
 * Holds the steps of a path and places their widgets by hand, without a Qt layout. show swaps the
 * steps, measures reports their natural widths, and layOut passes those to BreadcrumbFitting and
 * applies the answer. Replacing the steps, resizing the row and a child's changed size hint all
 * lead to layOut.
 */
#include "PathBarView/PathBreadcrumbs.h"

#include "PathBarView/ChevronButton.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/GitBranchPill.h"

#include <QEvent>

namespace vf {

PathBreadcrumbs::PathBreadcrumbs(QWidget* parent) : QWidget(parent)
{
    // Children are clipped to the row by Qt; the row takes any width it is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(fixedHeight);
}

// The new steps must bring fresh buttons and chevrons, because those of the old steps are
// scheduled for deletion. The pill is only hidden, so the caller can pass the same one again.
void PathBreadcrumbs::show(std::vector<Step> steps)
{
    // A crumb may be replaced while its own click is delivered: delete the old ones later.
    for (const Step& step : m_steps) {
        for (QWidget* widget : {static_cast<QWidget*>(step.button), static_cast<QWidget*>(step.chevron)}) {
            if (widget) {
                widget->hide();
                widget->deleteLater();
            }
        }
        if (step.branch)
            step.branch->hide();
    }
    m_steps = std::move(steps);
    for (const Step& step : m_steps) {
        for (QWidget* widget : {static_cast<QWidget*>(step.button), static_cast<QWidget*>(step.branch),
                                static_cast<QWidget*>(step.chevron)}) {
            // Reparenting makes the row the owner. Qt hides a widget when its parent changes, and
            // layOut then shows those that fit.
            if (widget && widget->parentWidget() != this)
                widget->setParent(this);
        }
    }
    layOut();
}

std::vector<CrumbButton*> PathBreadcrumbs::buttons() const
{
    std::vector<CrumbButton*> out;
    for (const Step& step : m_steps)
        out.push_back(step.button);
    return out;
}

// These sums have to mirror how layOut advances x: a pill takes one gap before it and a second
// only when a chevron follows. A pill without a model adds no width.
std::vector<BreadcrumbFitting::Measure> PathBreadcrumbs::measures() const
{
    std::vector<BreadcrumbFitting::Measure> out;
    for (const Step& step : m_steps) {
        BreadcrumbFitting::Measure measure;
        measure.need = step.button->sizeHint().width() + (step.chevron ? BreadcrumbFitting::chevronWidth : 0);
        if (step.branch && step.branch->model())
            measure.pillWidth = step.branch->sizeHint().width() + BreadcrumbFitting::pillGap
                + (step.chevron ? BreadcrumbFitting::pillGap : 0);
        out.push_back(measure);
    }
    return out;
}

void PathBreadcrumbs::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

bool PathBreadcrumbs::event(QEvent* event)
{
    // Qt posts this event to the parent when a child calls updateGeometry, so a pill whose size
    // changes gets the row fitted again.
    if (event->type() == QEvent::LayoutRequest)
        layOut();
    return QWidget::event(event);
}

void PathBreadcrumbs::layOut()
{
    // With no steps, last would be -1 and name a crumb that does not exist.
    if (m_steps.empty())
        return;
    const int last = int(m_steps.size()) - 1;
    const BreadcrumbFitting::Fitting fitting = BreadcrumbFitting::fit(measures(), width(), last);
    const int h = height();
    double x = 0;
    const auto setHidden = [](QWidget* widget, bool hidden) {
        // isHidden reads the widget's own flag, so the test also works while the row itself is not
        // on screen.
        if (widget->isHidden() != hidden)
            widget->setHidden(hidden);
    };
    for (int i = 0; i <= last; ++i) {
        const Step& step = m_steps[std::size_t(i)];
        const bool visible = fitting.visible.contains(i);
        setHidden(step.button, !visible);
        if (step.chevron)
            setHidden(step.chevron, !visible);
        if (step.branch)
            setHidden(step.branch, fitting.branchAt != i);
        // A hidden step does not advance x, so the visible ones close up with no hole between
        // them.
        if (!visible)
            continue;
        // Only the current crumb takes its width from the fitting; the others keep their natural
        // width. Each widget is centered by its own height: one 20 high in the 24 high row sits at
        // y 2.
        const int width = i == last ? int(fitting.lastWidth) : step.button->sizeHint().width();
        const int ch = step.button->sizeHint().height();
        step.button->setGeometry(int(x), (h - ch) / 2, width, ch);
        x += width;
        if (step.branch && fitting.branchAt == i) {
            x += BreadcrumbFitting::pillGap;
            const QSize pill = step.branch->sizeHint();
            step.branch->setGeometry(int(x), (h - pill.height()) / 2, pill.width(), pill.height());
            x += pill.width();
            if (step.chevron)
                x += BreadcrumbFitting::pillGap;
        }
        if (step.chevron) {
            const int chevronHeight = step.chevron->sizeHint().height();
            step.chevron->setGeometry(int(x), (h - chevronHeight) / 2, ChevronButton::fixedWidth, chevronHeight);
            x += ChevronButton::fixedWidth;
        }
    }
}

} // namespace vf
