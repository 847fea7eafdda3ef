/*
 * Fills the Git card: a branch line, then a wrapping row of status items. buildGit() makes the
 * card once and remembers its content and upstream; fillGit() does the content alone and starts by
 * clearing it, so it can refill the same stack with newer facts. The upstream label sits in the
 * card's header, outside that stack, and is therefore not touched by a refill.
 */
#include "DevInspector/ProjectInspectorView.h"

#include "Dev/GitStatusBadge.h"
#include "DevInspector/BranchLine.h"
#include "DevInspector/CardStack.h"
#include "DevInspector/CardText.h"
#include "DevInspector/FlowView.h"
#include "DevInspector/StatusItem.h"
#include "Inspector/InspectorCard.h"
#include "Platform/Plural.h"
#include "WindowSheets/ElidedLabel.h"

#include <QCoreApplication>

#include <utility>

namespace vf {

namespace {

QString text(const char* source, const char* comment = nullptr)
{
    return QCoreApplication::translate("ProjectInspectorView", source, comment);
}

} // namespace

void ProjectInspectorView::buildGit(const ProjectGitSummary& git)
{
    // Elided on the left so that the end of the upstream's name stays readable. Without an
    // upstream the header has no accessory.
    QWidget* accessory = git.branch.upstream
        ? CardText::label(*git.branch.upstream, CardText::font(11), CardText::Tone::tertiary, Qt::ElideLeft)
        : nullptr;
    auto* content = new CardStack;
    fillGit(git, *content);
    // Kept so that the content can be filled again later, and so that a changed upstream, which
    // fillGit() does not show, can be noticed.
    m_gitContent = content;
    m_gitUpstream = git.branch.upstream;
    // Not translated: the tool's own name.
    InspectorCard* card = addCard(QStringLiteral("git"), QStringLiteral("Git"), QStringLiteral("arrow.triangle.branch"),
                                  content, accessory);
    card->setAccessibleName(QStringLiteral("Git"));
}

void ProjectInspectorView::fillGit(const ProjectGitSummary& git, CardStack& content)
{
    // Without this a second call would add another branch line and status row below the old ones.
    content.clear();
    content.add(new BranchLine(git));
    content.setSpacingAfterLast(7);
    // 12 between neighbours, 4 between lines when the items wrap.
    auto* items = new FlowView(12, 4);
    // Colours are resolved from the palette now and handed to the items, so they are those of the
    // moment of filling.
    const QColor faint = CardText::color(CardText::Tone::tertiary, *this);
    // The counts are read only for `ok`. A timed-out or failed status gets a faint note instead,
    // so that it is not mistaken for a clean tree.
    switch (git.outcome.kind) {
    case GitStatusSnapshot::Outcome::Case::timedOut:
        items->addItem(new StatusItem(std::nullopt, text("Status timed out", "Git status didn't finish in time"), faint));
        break;
    case GitStatusSnapshot::Outcome::Case::failed:
        items->addItem(new StatusItem(std::nullopt, text("Status unavailable", "Git status couldn't be read"), faint));
        break;
    case GitStatusSnapshot::Outcome::Case::ok:
        // Below the repository root the wording covers just this folder, as changes may exist
        // elsewhere in the repository.
        if (git.counts.isClean()) {
            items->addItem(new StatusItem(
                QStringLiteral("checkmark.circle"),
                git.isRepositoryRoot ? text("Working tree clean", "Git: no uncommitted changes")
                                     : text("No changes in this folder",
                                            "Git: no uncommitted changes inside the selected folder")));
            break;
        }
        {
            const bool dark = GitColors::isDark(palette());
            const QColor secondary = CardText::color(CardText::Tone::secondary, *this);
            // The array fixes the order on screen, with conflicts first. Counts of zero are
            // skipped: 2 modified and 1 untracked give two items, "2 modified" and "1 untracked".
            const std::pair<std::int64_t, GitFileState> counted[] = {
                {git.counts.conflicted, GitFileState::conflicted}, {git.counts.modified, GitFileState::modified},
                {git.counts.added, GitFileState::added},           {git.counts.deleted, GitFileState::deleted},
                {git.counts.renamed, GitFileState::renamed},       {git.counts.untracked, GitFileState::untracked},
            };
            for (const auto& [count, state] : counted) {
                if (count <= 0)
                    continue;
                QString label;
                switch (state) {
                case GitFileState::conflicted: label = text("%1 conflicted", "plural"); break;
                case GitFileState::modified: label = text("%1 modified", "plural"); break;
                case GitFileState::added: label = text("%1 added", "plural"); break;
                case GitFileState::deleted: label = text("%1 deleted", "plural"); break;
                case GitFileState::renamed: label = text("%1 renamed", "plural"); break;
                // Only `untracked` gets here, as the other five states in the array have their own
                // case. A state added to the array needs a case too, or it would be labelled
                // untracked.
                default: label = text("%1 untracked", "plural"); break;
                }
                items->addItem(new StatusItem(GitColors::color(state, dark, palette()), label.arg(count), secondary));
            }
            // Staged is a separate count rather than one of the file states, so it comes last,
            // with a symbol in place of a state colour.
            if (git.counts.staged > 0)
                items->addItem(new StatusItem(QStringLiteral("tray.full"), text("%1 staged", "plural").arg(git.counts.staged)));
        }
        break;
    }
    // Outside the switch, so stashes are listed even when the tree is clean or the status could
    // not be read.
    if (git.stashCount > 0)
        items->addItem(new StatusItem(QStringLiteral("archivebox"),
                                      plural(git.stashCount, text("%1 stash", "plural"), text("%1 stashes", "plural"))
                                          .arg(git.stashCount)));
    content.add(items);
    content.setSpacingAfterLast(6);
}

} // namespace vf
