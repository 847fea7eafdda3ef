/*
 * Shows the build folders of a project with tick boxes, their total size and a button that moves
 * the ticked ones to the Trash. buildArtifacts() creates the widgets; updateArtifacts() then
 * writes sizes, ticks and button state into them without rebuilding, so it can run again whenever
 * a size or a tick changes. Ticks are not stored in the rows: isTicked() works them out from two
 * sets of artifact ids, and the rows, the button and the cleaning all rely on it.
 */
#include "DevInspector/ProjectInspectorView.h"

#include "Dev/GitStatusStore.h"
#include "Dev/ProjectClean.h"
#include "DevInspector/ArtifactRow.h"
#include "DevInspector/CardStack.h"
#include "DevInspector/CardText.h"
#include "Footprints/FolderSizer.h"
#include "Icons/SymbolPixmap.h"
#include "Support/Format.h"
#include "Support/Saturating.h"
#include "WindowSheets/ElidedLabel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

namespace vf {

namespace {

QString text(const char* source, const char* comment = nullptr)
{
    return QCoreApplication::translate("ProjectInspectorView", source, comment);
}

} // namespace

// The sets hold only departures from the default: m_deselected for artifacts ticked by default,
// m_explicitlySelected for the rest. An artifact in neither set has its default tick, so a newly
// found one needs no entry.
bool ProjectInspectorView::isTicked(const ProjectArtifact& artifact) const
{
    return artifact.isSelectedByDefault() ? !m_deselected.contains(artifact.id())
                                          : m_explicitlySelected.contains(artifact.id());
}

// Keeps the order of m_info->artifacts; without a project the result is empty.
std::vector<ProjectArtifact> ProjectInspectorView::selectedArtifacts() const
{
    std::vector<ProjectArtifact> ticked;
    if (m_info)
        for (const ProjectArtifact& artifact : m_info->artifacts)
            if (isTicked(artifact))
                ticked.push_back(artifact);
    return ticked;
}

ArtifactRow* ProjectInspectorView::artifactRow(const std::string& id) const
{
    // Null for an id that has no row, which updateArtifacts() relies on to skip it.
    const auto found = m_artifactRows.find(id);
    return found == m_artifactRows.end() ? nullptr : found->second;
}

void ProjectInspectorView::buildArtifacts(const std::vector<ProjectArtifact>& artifacts)
{
    // Starts empty; updateArtifacts() fills it in.
    m_artifactsTotalLabel = CardText::label(QString(), CardText::digitsFont(11), CardText::Tone::secondary, Qt::ElideRight);
    auto* content = new CardStack;
    QPointer<ProjectInspectorView> self(this);
    for (const ProjectArtifact& artifact : artifacts) {
        auto* row = new ArtifactRow(artifact, isTicked(artifact));
        // Captures a copy of the artifact, as the vector passed in need not outlive this call, and
        // a guarded pointer, so a toggle after the view is gone does nothing.
        row->onToggle = [self, artifact](bool selected) {
            if (self)
                self->toggle(artifact, selected);
        };
        m_artifactRows[artifact.id()] = row;
        content->add(row);
        content->setSpacingAfterLast(2);
    }
    m_cleanButton = new QPushButton(text("Clean", "Button: move the selected build folders to the Trash"));
    m_cleanButton->setIcon(symbolIcon(QStringLiteral("trash"), 13, CardText::color(CardText::Tone::primary, *this)));
    connect(m_cleanButton, &QPushButton::clicked, this, &ProjectInspectorView::cleanClicked);
    // The wider gap separates the rows from the button; without rows there is no last item to
    // space.
    if (!content->isEmpty())
        content->setSpacingAfterLast(10);
    content->add(m_cleanButton);
    content->setSpacingAfterLast(6);
    addCard(QStringLiteral("artifacts"),
            text("Build Artifacts", "Inspector section title: regenerable build output folders"),
            QStringLiteral("shippingbox"), content, m_artifactsTotalLabel);
}

void ProjectInspectorView::toggle(const ProjectArtifact& artifact, bool selected)
{
    // Unticking an artifact that is ticked by default inserts its id into m_deselected; ticking it
    // again erases it. Going back to the default thus leaves no entry behind.
    std::set<std::string>& changed = artifact.isSelectedByDefault() ? m_deselected : m_explicitlySelected;
    // Default ticks record the untick, the others the tick.
    if (selected == artifact.isSelectedByDefault())
        changed.erase(artifact.id());
    else
        changed.insert(artifact.id());
    updateArtifacts();
}

// Brings the existing widgets in line with m_info and the tick sets. Rows, total label and button
// are each checked for null, so it copes with a card that is only partly there.
void ProjectInspectorView::updateArtifacts()
{
    if (!m_info)
        return;
    std::int64_t known = 0;
    for (const ProjectArtifact& artifact : m_info->artifacts) {
        if (ArtifactRow* row = artifactRow(artifact.id()))
            row->update(artifact, isTicked(artifact));
        // An artifact without a size adds nothing yet, so the sum is a lower bound until measuring
        // ends.
        if (artifact.bytes)
            known = saturatingAdd(known, *artifact.bytes);
    }
    if (m_artifactsTotalLabel) {
        // Three states: the plain total once measured, nothing while no size is known, and the sum
        // so far with a plus in between.
        if (!m_info->isMeasuring())
            m_artifactsTotalLabel->setText(Format::bytes(known));
        else if (known == 0)
            m_artifactsTotalLabel->setText(QString());
        else
            m_artifactsTotalLabel->setText(
                text("%1+", "A total size still being measured: at least this much").arg(Format::bytes(known)));
    }

    const std::vector<ProjectArtifact> ticked = selectedArtifacts();
    std::int64_t tickedBytes = 0;
    // The button names a size only if each ticked artifact is measured, since a partial sum would
    // understate what is about to be moved. Unticked folders still being measured do not matter
    // here.
    bool allMeasured = true;
    QStringList names;
    for (const ProjectArtifact& artifact : ticked) {
        if (artifact.bytes)
            tickedBytes = saturatingAdd(tickedBytes, *artifact.bytes);
        allMeasured = allMeasured && artifact.isMeasured();
        names.push_back(displayString(artifact.name));
    }
    if (!m_cleanButton)
        return;
    // With nothing ticked the button is disabled and its tooltip says what to do.
    if (ticked.empty()) {
        m_cleanButton->setText(text("Clean", "Button: move the selected build folders to the Trash"));
        m_cleanButton->setEnabled(false);
        m_cleanButton->setToolTip(text("Select folders to move to the Trash"));
        return;
    }
    m_cleanButton->setText(
        allMeasured ? text("Clean %1…", "Button: move the selected build folders, this size in total, to the Trash (asks first)")
                          .arg(Format::bytes(tickedBytes))
                    : text("Clean…", "Button: move the selected build folders to the Trash (asks first)"));
    m_cleanButton->setEnabled(true);
    m_cleanButton->setToolTip(
        text("Move %1 to the Trash", "Tooltip; the placeholder is a list of folder names").arg(names.join(QStringLiteral(", "))));
}

void ProjectInspectorView::cleanClicked()
{
    // Worked out afresh at the click, so it reflects the current ticks and not the button's text.
    std::vector<ProjectArtifact> ticked = selectedArtifacts();
    if (ticked.empty() || !m_info)
        return;
    // A set onClean takes over completely: no confirmation is asked here and no cache is dropped.
    if (onClean) {
        onClean(ticked);
        return;
    }
    // Not shown, no window to ask on: the click is ignored.
    std::shared_ptr<AlertWindow> alerts = m_services.alertWindow && isVisible() ? m_services.alertWindow(this) : nullptr;
    if (!alerts || !m_services.files)
        return;
    QPointer<ProjectInspectorView> self(this);
    // The callback may run after this view is gone, so the folder and the git store are captured
    // separately and the caches are dropped either way. Only onDidClean needs the view.
    ProjectActions::confirmClean(std::move(ticked), alerts, *m_services.files,
                                 m_services.undoManager ? m_services.undoManager() : nullptr,
                                 [self, folder = m_info->folder, git = m_services.git](std::vector<URL> moved) {
                                     // Nothing was moved, so the cached sizes and git state still
                                     // hold.
                                     if (moved.empty())
                                         return;
                                     // The caches go before onDidClean runs, so a reload started
                                     // from there does not pick up the old sizes or status.
                                     ProjectInfo::invalidateSizes(folder);
                                     FolderSizer::invalidate(folder);
                                     if (git)
                                         git->invalidateContaining(folder);
                                     if (self && self->onDidClean)
                                         self->onDidClean(moved);
                                 });
}

} // namespace vf
