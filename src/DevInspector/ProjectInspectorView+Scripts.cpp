/*
 * Lists a project's scripts grouped by the file they come from, and runs one when its row asks for
 * it. buildScripts() shows a limited number at first; showMoreScripts() lifts the limit and
 * rebuilds. A run goes either to the onRunScript callback or to a terminal through a detached
 * coroutine, with a beep as the only sign of failure here.
 */
#include "DevInspector/ProjectInspectorView.h"

#include "Dev/ProjectActions.h"
#include "DevInspector/CardStack.h"
#include "DevInspector/CardText.h"
#include "DevInspector/ScriptRow.h"
#include "Inspector/InspectorCard.h"
#include "Platform/Spawn.h"
#include "Support/Sounds.h"
#include "WindowSheets/ElidedLabel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>

namespace vf {

namespace {

QString text(const char* source, const char* comment = nullptr)
{
    return QCoreApplication::translate("ProjectInspectorView", source, comment);
}

const QString packageFile = QStringLiteral("package.json");

// Takes the task by value so that it lives in this coroutine's frame until the run has finished.
QCoro::Task<void> beepUnless(QCoro::Task<bool> run)
{
    const bool ran = co_await std::move(run);
    if (!ran)
        Sounds::beep();
}

} // namespace

std::vector<ScriptRow*> ProjectInspectorView::scriptRows() const
{
    return m_scriptRows;
}

std::vector<QString> ProjectInspectorView::scriptHeadings() const
{
    return m_scriptHeadings;
}

// `scripts` must not be empty, as front() is read without a check.
void ProjectInspectorView::buildScripts(const std::vector<ProjectScript>& scripts)
{
    // Distinct sources in order of first appearance; this becomes the order of the groups.
    std::vector<QString> sources;
    for (const ProjectScript& script : scripts)
        if (std::find(sources.begin(), sources.end(), script.source) == sources.end())
            sources.push_back(script.source);
    // The runner is noted only for package.json scripts. It ends up in the card's header if there
    // is one source, and in the group's heading if there are several.
    const QString runnerNote = scripts.front().source == packageFile ? rawValue(scripts.front().runner) : QString();
    // Counts rows over all groups together, not per group. If it were 6, with sources of 4 and 5
    // scripts, the second group would show 2 and the button would offer 3 more.
    const std::size_t limit = m_showsAllScripts ? scripts.size() : std::size_t(scriptLimit);
    const bool grouped = sources.size() >= 2;

    auto* content = new CardStack;
    std::size_t shown = 0;
    QPointer<ProjectInspectorView> self(this);
    for (const QString& source : sources) {
        // Found for each source, since the sources were collected from these same scripts; the
        // heading reads its runner.
        const ProjectScript* first = nullptr;
        for (const ProjectScript& script : scripts)
            if (script.source == source && !first)
                first = &script;
        // Once the limit is reached a later group gets no heading either, so none stands without
        // rows.
        if (grouped && shown < limit) {
            const QString heading = source == packageFile ? QStringLiteral("package.json · ") + rawValue(first->runner) : source;
            m_scriptHeadings.push_back(heading);
            content->add(inset(CardText::label(heading, CardText::font(10.5, QFont::Medium), CardText::Tone::tertiary,
                                               Qt::ElideRight),
                               6));
            content->setSpacingAfterLast(2);
        }
        for (const ProjectScript& script : scripts) {
            if (script.source != source || shown >= limit)
                continue;
            auto* row = new ScriptRow(script, m_services.clipboard);
            // Holds a copy of the script, so the row does not depend on the caller's vector
            // staying alive.
            row->onRun = [self, script] {
                if (self)
                    self->run(script);
            };
            // Rows are recorded in display order, group by group, which can differ from the order
            // of `scripts`.
            m_scriptRows.push_back(row);
            content->add(row);
            content->setSpacingAfterLast(1);
            ++shown;
        }
        // Replaces the gap of 1 after the group's last row with a wider one before the next group.
        if (grouped)
            content->setSpacingAfterLast(8);
    }
    if (shown < scripts.size()) {
        m_showMoreButton = new QPushButton(text("Show %1 More", "plural").arg(qint64(scripts.size() - shown)));
        m_showMoreButton->setFlat(true);
        m_showMoreButton->setFont(CardText::font(11, QFont::Medium));
        QPalette palette = m_showMoreButton->palette();
        palette.setColor(QPalette::ButtonText, CardText::color(CardText::Tone::accent, *m_showMoreButton));
        m_showMoreButton->setPalette(palette);
        connect(m_showMoreButton, &QPushButton::clicked, this, &ProjectInspectorView::showMoreScripts);
        content->add(inset(m_showMoreButton, 5));
        content->setSpacingAfterLast(6);
    }
    QWidget* accessory = sources.size() == 1 && !runnerNote.isEmpty()
        ? CardText::label(runnerNote, CardText::font(11), CardText::Tone::tertiary, Qt::ElideRight)
        : nullptr;
    addCard(QStringLiteral("scripts"), text("Scripts", "Inspector section title: runnable project scripts"),
            QStringLiteral("terminal"), content, accessory);
}

void ProjectInspectorView::showMoreScripts()
{
    // Set before rebuilding, because buildScripts() derives its limit from it.
    m_showsAllScripts = true;
    rebuild();
}

void ProjectInspectorView::run(const ProjectScript& script)
{
    // A set callback replaces the terminal run entirely, including the beep.
    if (onRunScript) {
        onRunScript(script);
        return;
    }
    if (!m_services.preferences) {
        Sounds::beep();
        return;
    }
    // Stays empty when no project is loaded; the script is run all the same.
    std::optional<QString> projectName;
    if (m_info)
        projectName = m_info->folder.displayName();
    // Returns at once; the run goes on in the background and beepUnless() waits for its result.
    spawn(beepUnless(ProjectActions::runInTerminal(script, std::move(projectName), *m_services.preferences)),
          "ProjectInspectorView.run");
}

} // namespace vf
