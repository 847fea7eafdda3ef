/*
 * Draws the plan sheet for its current phase. Each render first puts the controls back to a common
 * state, then lets one method per phase fill in the rows, overlay and footer. Rows go through
 * showRows, which keeps them in m_rows, and that decides at the end whether the list is visible.
 * The phase has to be set before rendering, since it also decides whether the rows can be edited.
 */
#include "PlansView/PlanSheetController.h"

#include "AI/AIModel.h"
#include "PlansView/BadgeView.h"
#include "PlansView/PlanListView.h"
#include "PlansView/PlanSheetWidgets.h"
#include "PlansView/SuggestionButton.h"
#include "Platform/Plural.h"
#include "Theme/SystemColors.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vf {
namespace {

using Kind = PlanSheetController::Phase::Kind;

// Files the strings of this file's free functions under the controller's translation context.
QString tr(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("vf::PlanSheetController", text, note);
}

// Changes only the text colour in a copy of the label's palette and keeps its other colours.
void color(QLabel* label, const QColor& color)
{
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
}

// "Understood as …" with the interpretation's last occurrence in the label colour, medium.
QString understoodText(const QString& interpretation, const QPalette& palette)
{
    const QString text = tr("Understood as %1").arg(interpretation);
    // HexArgb keeps the colour's alpha, which the default format of name() drops.
    const QString secondary = SystemColors::secondaryLabel(palette).name(QColor::HexArgb);
    // The last occurrence is taken because the fixed words may contain the same text: for "as" the
    // line is "Understood as as", and the match belongs at 14, not 11. An empty interpretation
    // would match at the end, so it counts as not found and the line keeps one colour.
    const qsizetype at = interpretation.isEmpty() ? -1 : text.lastIndexOf(interpretation);
    QString html = QStringLiteral("<span style=\"color:%1\">&nbsp;&nbsp;").arg(secondary);
    if (at < 0)
        return html + text.toHtmlEscaped() + QStringLiteral("</span>");
    html += text.left(at).toHtmlEscaped();
    // The result is rich text, so each piece of the sentence is escaped by itself and a "<" in the
    // request shows as typed. Filling both places in one arg() call also leaves a "%1" in the
    // interpretation alone.
    html += QStringLiteral("<span style=\"color:%1;font-weight:500\">%2</span>")
                .arg(palette.color(QPalette::WindowText).name(QColor::HexArgb), interpretation.toHtmlEscaped());
    html += text.mid(at + interpretation.size()).toHtmlEscaped();
    return html + QStringLiteral("</span>");
}

} // namespace

void PlanSheetController::render()
{
    // Until the widgets exist there is nothing to draw.
    if (!m_widgets)
        return;
    // Has to run before the phase's method, which changes only what differs from the common state.
    resetControls();
    switch (m_phase.kind) {
    case Kind::prompt:
        renderPrompt();
        break;
    case Kind::planning:
        renderPlanning();
        break;
    case Kind::review:
        renderReview(m_phase.plan);
        break;
    case Kind::failed:
        renderFailed(m_phase.message, m_phase.suggestions);
        break;
    case Kind::applying:
        renderApplying(m_phase.plan);
        break;
    }
    // Each phase has set m_rows by now. Without rows the list is hidden.
    m_widgets->list->setVisible(!m_rows.empty());
}

// Undoes what the previous phase left behind. The overlay is emptied because phases add to it, and
// its parts would pile up otherwise. The Apply button is not enabled or disabled here, so a phase
// has to do that itself.
void PlanSheetController::resetControls()
{
    const PlanSheetWidgets& w = *m_widgets;
    w.clearOverlay();
    w.footerSpinner->hide();
    color(w.summary, SystemColors::secondaryLabel(w.summary->palette()));
    w.field->setEnabled(true);
    updatePlanButton();
    w.cancelButton->setEnabled(true);
    w.understood->hide();
    w.applyButton->setProperty("done", false);
}

void PlanSheetController::showRows(std::vector<PlanStep> rows)
{
    m_rows = std::move(rows);
    const bool editable = m_phase.kind == Kind::review;
    // The list takes its steps by value, so it works on its own copy and m_rows stays filled for
    // the checks that follow. Check boxes can be used only during review.
    m_widgets->list->setSteps(m_rows, m_base, editable);
}

void PlanSheetController::renderPrompt()
{
    const PlanSheetWidgets& w = *m_widgets;
    showRows({});
    w.badge->set(std::nullopt);
    if (AIModel::isAvailable())
        w.summary->setText(tr("Plans are made on this computer and shown before anything changes."));
    else if (AIModel::isSupported())
        w.summary->setText(tr("%1 — VellFiles’s built-in rules handle common requests.").arg(AIModel::shortStatus()));
    else
        w.summary->setText(tr("VellFiles’s built-in rules make the plan, and it’s shown before anything changes."));
    // The planner may come without a suggestions function; the list is then empty and
    // showSuggestions falls back to a general hint.
    const QStringList suggestions = m_planner.suggestions ? m_planner.suggestions(m_items) : QStringList();
    // Until the items are loaded the title is empty, and an empty title adds no heading.
    showSuggestions(suggestions, m_itemsLoaded ? tr("Try one of these") : QString());
    w.applyButton->setText(tr("Apply"));
    w.applyButton->setEnabled(false);
}

void PlanSheetController::renderPlanning()
{
    const PlanSheetWidgets& w = *m_widgets;
    showRows({});
    w.addSpinner();
    w.addMessage(AIModel::isAvailable() ? tr("Planning with the on-device model…") : tr("Planning…"));
    w.summary->clear();
    // Comes after resetControls, where updatePlanButton has its say. The field and the Cancel
    // button stay enabled as the reset left them.
    w.planButton->setEnabled(false);
    w.applyButton->setEnabled(false);
}

void PlanSheetController::renderReview(const Plan& plan)
{
    const PlanSheetWidgets& w = *m_widgets;
    // Excluded steps follow the planned ones. With 3 steps and 2 excluded, rows 0 to 2 are the
    // plan's and rows 3 and 4 the excluded ones; renderApplying uses the same order.
    std::vector<PlanStep> rows = plan.steps;
    rows.insert(rows.end(), plan.excluded.begin(), plan.excluded.end());
    showRows(std::move(rows));
    w.badge->set(plan.source);
    w.understoodText->setText(understoodText(plan.interpretation, w.understoodText->palette()));
    w.understood->show();
    // Tests m_rows because `rows` has been moved from. A plan with nothing but excluded steps
    // still shows them, without this message.
    if (m_rows.empty()) {
        w.addSymbol(QStringLiteral("checkmark.circle"));
        w.addMessage(tr("Nothing to change — everything already matches."));
    }
    updateFooter(plan);
}

// Touches only the summary and the Apply button, never the rows. With 3 changes the button reads
// "Apply 3 Changes"; with none it reads "Apply" and is disabled.
void PlanSheetController::updateFooter(const Plan& plan)
{
    const PlanSheetWidgets& w = *m_widgets;
    QString summary = plan.summary();
    if (plan.unaffected > 0) {
        const auto n = std::int64_t(plan.unaffected);
        // The count picks the singular or plural text, and the locale formats the number put into
        // it.
        summary += QStringLiteral(" · ")
                 + plural(n, tr("%1 unchanged"), tr("%1 unchanged", "plural")).arg(QLocale().toString(n));
    }
    w.summary->setText(summary);
    const int changes = plan.changeCount();
    w.applyButton->setText(changes > 0 ? plural(changes, tr("Apply %1 Change"), tr("Apply %1 Changes", "plural"))
                                             .arg(QLocale().toString(changes))
                                       : tr("Apply"));
    // Changes alone are not enough: the button also stays disabled while requestChanged() is true.
    w.applyButton->setEnabled(changes > 0 && !requestChanged());
}

void PlanSheetController::renderFailed(const QString& message, const QStringList& suggestions)
{
    const PlanSheetWidgets& w = *m_widgets;
    showRows({});
    w.badge->set(std::nullopt);
    w.addSymbol(QStringLiteral("questionmark.bubble"));
    w.addMessage(message);
    // No settings to open for a model this system does not have.
    if (!suggestions.isEmpty()) {
        w.addSpacing(18);
        appendSuggestions(suggestions, tr("VellFiles can do these without it"));
    }
    w.summary->clear();
    w.applyButton->setText(tr("Apply"));
    w.applyButton->setEnabled(false);
}

void PlanSheetController::renderApplying(const Plan& plan)
{
    const PlanSheetWidgets& w = *m_widgets;
    std::vector<PlanStep> rows = plan.steps;
    rows.insert(rows.end(), plan.excluded.begin(), plan.excluded.end());
    showRows(std::move(rows));
    w.footerSpinner->show();
    w.summary->setText(tr("Applying…"));
    // The inputs and all three buttons are disabled, so the plan can be neither changed, started
    // again nor cancelled from them while it is applied. The next render enables the field and the
    // Cancel button again.
    w.field->setEnabled(false);
    w.planButton->setEnabled(false);
    w.applyButton->setEnabled(false);
    w.cancelButton->setEnabled(false);
}

void PlanSheetController::showSuggestions(const QStringList& suggestions, const QString& title)
{
    // The title is used only when there are suggestions to stand under it.
    if (!suggestions.isEmpty()) {
        appendSuggestions(suggestions, title);
        return;
    }
    m_widgets->addSymbol(QStringLiteral("sparkles"));
    m_widgets->addMessage(tr("Describe a rename, move, grouping or clean-up."));
}

void PlanSheetController::appendSuggestions(const QStringList& suggestions, const QString& title)
{
    const PlanSheetWidgets& w = *m_widgets;
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title.toUpper());
        // Plain text keeps markup characters in a title from being read as tags.
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        heading->setAlignment(Qt::AlignCenter);
        QFont font = heading->font();
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        // Follows the text and the font, so the heading is fitted as it will be drawn.
        fitWrapped(*heading, 420);
        color(heading, SystemColors::tertiaryLabel(heading->palette()));
        w.overlayLayout->addWidget(heading, 0, Qt::AlignHCenter);
        w.addSpacing(8);
    }
    for (const QString& suggestion : suggestions) {
        auto* button = new SuggestionButton(suggestion);
        // The suggestion is captured by value, since the loop's reference is gone by the time of a
        // click. The QPointer turns null if the controller has been destroyed.
        connect(button, &QPushButton::clicked, this,
                [self = QPointer(this), suggestion] {
                    if (self)
                        self->useSuggestion(suggestion);
                });
        w.overlayLayout->addWidget(button, 0, Qt::AlignHCenter);
    }
}

} // namespace vf
