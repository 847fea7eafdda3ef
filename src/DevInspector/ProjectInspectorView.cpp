/*
 * Turns a ProjectInfo into a column of cards and keeps it current. configure() stores the new info
 * and compares it with the previous one, then either refreshes the existing cards or calls
 * rebuild(), which drops them and makes a card for each part that has content. The raw pointers to
 * rows, labels and buttons are reset together with the cards. The user's ticks and the expanded
 * script list live in the view itself, so they outlast a rebuild for the same folder.
 */
#include "DevInspector/ProjectInspectorView.h"

#include "DevInspector/CardStack.h"
#include "DevInspector/FlowView.h"
#include "DevInspector/KindChip.h"
#include "Inspector/InspectorCard.h"
#include "Prefs/Prefs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

// True only for the same ids in the same order; lists of different length are unequal. Changes in
// an artifact's other fields do not count, so they never force a rebuild.
bool sameArtifactIDs(const std::vector<ProjectArtifact>& a, const std::vector<ProjectArtifact>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ProjectArtifact& x, const ProjectArtifact& y) { return x.id() == y.id(); });
}

// No git summary and a branch without an upstream both give nullopt.
std::optional<QString> upstreamOf(const std::optional<ProjectGitSummary>& git)
{
    return git ? git->branch.upstream : std::nullopt;
}

} // namespace

ProjectInspectorView::ProjectInspectorView(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
}

ProjectInspectorView::~ProjectInspectorView() = default;

void ProjectInspectorView::configure(const std::optional<ProjectInfo>& info)
{
    const std::optional<ProjectInfo> old = std::move(m_info);
    m_info = info;
    if (!m_info) {
        rebuild();
        return;
    }
    // Ticks and the expanded list belong to one folder. They are also dropped when info arrives
    // after none, even for the folder shown before.
    if (!old || old->folder != m_info->folder) {
        m_deselected.clear();
        m_explicitlySelected.clear();
        m_showsAllScripts = false;
    }
    if (!old) {
        rebuild();
        return;
    }
    const bool sameCards = old->folder == m_info->folder && old->kinds == m_info->kinds
        && old->scripts == m_info->scripts && sameArtifactIDs(old->artifacts, m_info->artifacts);
    if (!sameCards) {
        rebuild();
        return;
    }
    // Also taken when neither side has git. With the cards equal, only details of the artifacts
    // can need a refresh.
    if (old->git == m_info->git) {
        updateArtifacts();
        return;
    }
    if (!m_info->git) {
        rebuild();
        return;
    }
    // m_gitContent is null if the folder had no git card until now; that case, like a changed
    // upstream, falls through to the rebuild.
    if (m_gitContent && upstreamOf(m_info->git) == m_gitUpstream) {
        fillGit(*m_info->git, *m_gitContent);
        updateArtifacts();
        return;
    }
    rebuild();
}

void ProjectInspectorView::rebuild()
{
    for (const auto& [id, card] : m_cards) {
        // deleteLater() frees the card only once control is back in the event loop, so hide()
        // takes it off the screen at once.
        m_stack->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_artifactRows.clear();
    m_artifactsTotalLabel = nullptr;
    m_cleanButton = nullptr;
    m_gitContent = nullptr;
    m_gitUpstream.reset();
    m_scriptRows.clear();
    m_scriptHeadings.clear();
    m_showMoreButton = nullptr;
    if (!m_info)
        return;
    // The order of these blocks is the order of the cards from top to bottom.
    if (!m_info->kinds.empty())
        buildProject(m_info->kinds);
    if (m_info->git)
        buildGit(*m_info->git);
    if (!m_info->artifacts.empty())
        buildArtifacts(m_info->artifacts);
    if (!m_info->scripts.empty())
        buildScripts(m_info->scripts);
    updateArtifacts();
}

InspectorCard* ProjectInspectorView::addCard(const QString& id, const QString& title, const QString& symbol,
                                             CardStack* content, QWidget* accessory)
{
    auto* card = new InspectorCard(id, title, symbol, content, accessory, m_services.preferences->defaults(), this);
    m_stack->addWidget(card);
    // Appended in step with the layout, so cards() and cardIDs() list the cards as they are shown.
    m_cards.emplace_back(id, card);
    return card;
}

std::vector<InspectorCard*> ProjectInspectorView::cards() const
{
    std::vector<InspectorCard*> made;
    for (const auto& entry : m_cards)
        made.push_back(entry.second);
    return made;
}

std::vector<QString> ProjectInspectorView::cardIDs() const
{
    std::vector<QString> ids;
    for (const auto& entry : m_cards)
        ids.push_back(entry.first);
    return ids;
}

// Null when that card was not built, such as "git" for a folder without a git summary.
InspectorCard* ProjectInspectorView::card(const QString& id) const
{
    for (const auto& [made, card] : m_cards)
        if (made == id)
            return card;
    return nullptr;
}

void ProjectInspectorView::buildProject(const std::vector<ProjectKindInfo>& kinds)
{
    auto* content = new CardStack;
    auto* chips = new FlowView(6, 6);
    for (const ProjectKindInfo& kind : kinds)
        chips->addItem(new KindChip(kind));
    content->add(chips);
    addCard(QStringLiteral("project"),
            QCoreApplication::translate("ProjectInspectorView", "Project",
                                        "Inspector section title: the folder's software project (kind, git, build "
                                        "artifacts, scripts)"),
            QStringLiteral("chevron.left.forwardslash.chevron.right"), content, nullptr);
}

void ProjectInspectorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Labels take their colours when made: a new palette makes them anew.
    if (event->type() == QEvent::PaletteChange && m_info)
        rebuild();
}

} // namespace vf
