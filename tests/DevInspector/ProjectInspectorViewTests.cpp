/*
 * Feeds hand-built project data to the inspector view through configure() and checks what comes
 * out: the cards and their order, chips, artifact rows, script rows, ticks, the total and the
 * Clean button. The view tests start from a new ProjectCardFixture, change their own copy of its
 * ProjectInfo and pass that in. Several configure the same view more than once, because what
 * survives a second configure() is the thing under test. Survival is judged by widget address: the
 * same pointer means the card or row was kept, another one means it was made anew.
 */
#include "DevInspector/ArtifactRow.h"
#include "DevInspector/BranchLine.h"
#include "DevInspector/CardStack.h"
#include "DevInspector/FlowView.h"
#include "DevInspector/KindChip.h"
#include "DevInspector/ProjectInspectorView.h"
#include "DevInspector/ScriptRow.h"
#include "Icons/Symbols.h"
#include "Inspector/InspectorCard.h"
#include "Support/Format.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/ElidedLabel.h"

#include "ProjectCardFixture.h"
#include "TestSupport/RunTask.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vf::test {
namespace {

// With nullopt the branch has no upstream. `modified` lets a test change the git state while the
// upstream stays the same, which is what tells an update in place from a rebuild.
ProjectGitSummary gitSummary(std::optional<QString> upstream, std::int64_t modified = 0)
{
    ProjectGitSummary git;
    git.branch.head = QStringLiteral("main");
    git.branch.oid = QStringLiteral("1a2b3c4d5e6f7a8b9c0d");
    git.branch.upstream = std::move(upstream);
    git.counts.modified = modified;
    git.isRepositoryRoot = true;
    return git;
}

TEST(ProjectCard, CardsAppearInTheirOrderOnlyWhenTheyHaveSomethingToShow)
{
    // A flag says whether that part of the project has content; `cards` is the full list of ids
    // expected, from first to last.
    struct Case {
        const char* what;
        bool kinds, git, artifacts, scripts;
        std::vector<QString> cards;
    };
    const Case cases[] = {
        {"everything", true, true, true, true,
         {QStringLiteral("project"), QStringLiteral("git"), QStringLiteral("artifacts"), QStringLiteral("scripts")}},
        {"no kinds", false, true, true, true,
         {QStringLiteral("git"), QStringLiteral("artifacts"), QStringLiteral("scripts")}},
        {"only git", false, true, false, false, {QStringLiteral("git")}},
        {"kinds and scripts", true, false, false, true, {QStringLiteral("project"), QStringLiteral("scripts")}},
    };
    for (const Case& c : cases) {
        ProjectCardFixture fixture;
        ProjectInfo info = fixture.project();
        // The fixture's project comes with kinds, artifacts and scripts, so a case clears those it
        // does not want. Git works the other way round and is added on request.
        if (!c.kinds)
            info.kinds.clear();
        if (c.git)
            info.git = gitSummary(QStringLiteral("origin/main"));
        if (!c.artifacts)
            info.artifacts.clear();
        if (!c.scripts)
            info.scripts.clear();
        fixture.view->configure(info);
        EXPECT_EQ(fixture.view->cardIDs(), c.cards) << c.what;
    }
}

TEST(ProjectCard, EachCardKeepsItsCollapsedStateUnderItsOwnKey)
{
    ProjectCardFixture fixture;
    // The preference is written before configure() makes the cards, so the artifacts card has to
    // start out collapsed.
    fixture.prefs.defaults().setBool(InspectorCard::collapsedKey(QStringLiteral("artifacts")), true);
    ProjectInfo info = fixture.project();
    info.git = gitSummary(std::nullopt);
    fixture.view->configure(info);
    // Comparing with the id checks both sides at once: the artifacts card is collapsed, and its
    // key has not leaked into the other cards.
    for (const QString& id : fixture.view->cardIDs())
        EXPECT_EQ(fixture.view->card(id)->isCollapsed(), id == QStringLiteral("artifacts")) << id.toStdString();
    fixture.view->card(QStringLiteral("scripts"))->toggle();
    // The key is spelled out here instead of being taken from collapsedKey(), so a change in its
    // format, which would lose saved states, fails the test.
    EXPECT_TRUE(fixture.prefs.defaults().boolForKey(QStringLiteral("inspector.collapsed.scripts")));
}

TEST(ProjectCard, KindChipsShowTitleAndDetailInWrappingLines)
{
    ProjectCardFixture fixture;
    ProjectInfo info = fixture.project();
    info.kinds = {ProjectKindInfo {ProjectKind::node, QStringLiteral("pnpm")}, ProjectKindInfo {ProjectKind::docker, {}}};
    fixture.view->configure(info);
    // The chips' container is the first view in the project card's content. The qobject_cast
    // yields null if that view is of another type, and the assertion then stops the test before it
    // is used.
    auto* flow = qobject_cast<FlowView*>(
        static_cast<CardStack*>(fixture.view->card(QStringLiteral("project"))->content())->views().front());
    ASSERT_NE(flow, nullptr);
    const std::vector<QWidget*> chips = flow->items();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0]->accessibleName(), title(ProjectKind::node) + QStringLiteral(", pnpm"));
    // A kind with an empty detail is named by its title alone, without a trailing comma.
    EXPECT_EQ(chips[1]->accessibleName(), title(ProjectKind::docker));
    EXPECT_EQ(chips[0]->sizeHint().height(), 22);
    EXPECT_EQ(KindChip::fillOpacity(true), 0.10);
    EXPECT_EQ(KindChip::fillOpacity(false), 0.06);

    // One line when wide (and while it has no width), one chip a line when narrower than a chip.
    const int tall = chips[0]->sizeHint().height();
    EXPECT_EQ(flow->heightFor(0), tall);
    EXPECT_EQ(flow->heightFor(10000), tall);
    // With chips 22 high and a gap of 6 between lines this is 22 + 6 + 22 = 50, and the second
    // chip starts at y = 28.
    EXPECT_EQ(flow->heightFor(10), tall + 6 + tall);
    const std::vector<QRect> narrow = flow->frames(10);
    // A chip wider than the line is cut down to the line's width instead of sticking out.
    EXPECT_EQ(narrow[0].width(), 10);
    EXPECT_EQ(narrow[1].topLeft(), QPoint(0, tall + 6));
}

// Every kind's chip has a symbol: a drawing the program ships, or a name the icon theme has.
TEST(ProjectCard, EveryKindHasASymbolToDraw)
{
    // The loop runs over allProjectKinds(), so a kind added to that list without a usable symbol
    // fails here, and the message gives the symbol's name.
    for (const ProjectKind kind : allProjectKinds()) {
        const QString name = symbolName(kind);
        EXPECT_TRUE(Symbols::image(name, QSize(14, 14)).has_value() || !Symbols::themeName(name).isEmpty())
            << name.toStdString();
    }
}

// Follows one view through four configure() calls. New sizes or git counts must update it in
// place; another upstream or another script order must rebuild it.
TEST(ProjectCard, MeasuredSizesAndTheSameUpstreamKeepTheCardsTicksAndRows)
{
    ProjectCardFixture fixture;
    ProjectInfo info = fixture.project();
    // Without sizes the artifacts count as not yet measured, which is what makes the row's spinner
    // run.
    for (ProjectArtifact& each : info.artifacts)
        each.bytes.reset();
    info.git = gitSummary(QStringLiteral("origin/main"));
    fixture.view->configure(info);
    const std::vector<InspectorCard*> cards = fixture.view->cards();
    ArtifactRow* venv = fixture.view->artifactRow(".venv");
    ASSERT_NE(venv, nullptr);
    EXPECT_TRUE(venv->spinner()->isAnimating());
    // artifacts[2] is .venv, which is unticked by default, so this tick is a choice of the user
    // that later calls must not lose.
    fixture.view->toggle(info.artifacts[2], true);
    CardStack* gitContent = fixture.view->gitContent();
    // Kept only to compare addresses later; the widget may be gone by then, so it must not be
    // dereferenced.
    QWidget* branchLine = gitContent->views().front();

    // Sizes arrive and git changes under the same upstream: everything stays, the git line is new.
    info.artifacts[2].bytes = 50'000'000;
    info.git = gitSummary(QStringLiteral("origin/main"), 2);
    fixture.view->configure(info);
    EXPECT_EQ(fixture.view->cards(), cards);
    EXPECT_EQ(fixture.view->artifactRow(".venv"), venv);
    EXPECT_EQ(venv->sizeLabel()->text(), Format::bytes(50'000'000));
    EXPECT_FALSE(venv->spinner()->isAnimating());
    EXPECT_TRUE(venv->checkbox()->isChecked());
    EXPECT_EQ(fixture.view->explicitlySelected(), std::set<std::string> {".venv"});
    EXPECT_EQ(fixture.view->gitContent(), gitContent);
    EXPECT_NE(gitContent->views().front(), branchLine);

    // A new upstream makes the cards anew; the ticks of the same folder stay.
    info.git = gitSummary(QStringLiteral("origin/next"), 2);
    fixture.view->configure(info);
    // The cards stand in the order project, git, artifacts, scripts, so index 1 is the old git
    // card and index 3, used below, the scripts card.
    EXPECT_NE(fixture.view->card(QStringLiteral("git")), cards[1]);
    EXPECT_TRUE(fixture.view->artifactRow(".venv")->checkbox()->isChecked());

    // Another order of scripts rebuilds too.
    const std::vector<InspectorCard*> rebuilt = fixture.view->cards();
    std::swap(info.scripts[0], info.scripts[1]);
    fixture.view->configure(info);
    EXPECT_NE(fixture.view->card(QStringLiteral("scripts")), rebuilt[3]);
}

// Configuring with nothing drops the choices remembered for the folder, so the same folder coming
// back is treated like a new one.
TEST(ProjectCard, NothingThenTheSameFolderStartsWithDefaultTicksAndSixScripts)
{
    ProjectCardFixture fixture;
    const ProjectInfo info = fixture.project();
    fixture.view->configure(info);
    // build is ticked by default; unticking it puts it into deselected(), which must be empty
    // again after the reset.
    fixture.view->toggle(info.artifacts[0], false);
    fixture.view->showMoreScripts();
    ASSERT_EQ(fixture.view->scriptRows().size(), 9u);
    fixture.view->configure(std::nullopt);
    EXPECT_TRUE(fixture.view->cards().empty());
    fixture.view->configure(info);
    EXPECT_TRUE(fixture.view->deselected().empty());
    EXPECT_TRUE(fixture.view->artifactRow("build")->checkbox()->isChecked());
    EXPECT_EQ(fixture.view->scriptRows().size(), 6u);
}

// The view keeps two sets of names that hold only departures from the defaults: ticked although
// off by default, and unticked although on by default.
TEST(ProjectCard, ClickedTicksRecordTheirChangeFromTheDefault)
{
    ProjectCardFixture fixture;
    fixture.view->configure(fixture.project());
    ArtifactRow* venv = fixture.view->artifactRow(".venv");
    ArtifactRow* build = fixture.view->artifactRow("build");
    EXPECT_FALSE(venv->checkbox()->isChecked());
    EXPECT_TRUE(build->checkbox()->isChecked());
    EXPECT_EQ(venv->nameText(), QStringLiteral(".venv  environment"));

    QTest::mouseClick(venv->checkbox(), Qt::LeftButton);
    QTest::mouseClick(build->checkbox(), Qt::LeftButton);
    EXPECT_EQ(fixture.view->explicitlySelected(), std::set<std::string> {".venv"});
    EXPECT_EQ(fixture.view->deselected(), std::set<std::string> {"build"});
    std::vector<std::string> ticked;
    for (const ProjectArtifact& each : fixture.view->selectedArtifacts())
        ticked.push_back(each.name);
    // The defaults are build and node_modules; taking away build and adding .venv leaves these
    // two, in the project's order. node_modules was never clicked, so it appears in neither set.
    EXPECT_EQ(ticked, (std::vector<std::string> {"node_modules", ".venv"}));

    // A second click returns each box to its default, so its name leaves its set and is not
    // entered in the other one.
    QTest::mouseClick(venv->checkbox(), Qt::LeftButton);
    QTest::mouseClick(build->checkbox(), Qt::LeftButton);
    EXPECT_TRUE(fixture.view->explicitlySelected().empty());
    EXPECT_TRUE(fixture.view->deselected().empty());
}

TEST(ProjectCard, TheTotalAndTheCleanButtonFollowWhatIsMeasuredAndTicked)
{
    ProjectCardFixture fixture;
    ProjectInfo info = fixture.project();   // build 200 MB and node_modules 100 MB ticked, .venv 50 MB not
    struct Step {
        std::optional<std::int64_t> build, modules, venv;
        QString total, button;
    };
    // The total adds up whatever is measured, ticked or not, and ends in "+" while a size is
    // missing. The button names a size only once the ticked folders are all measured. In the third
    // step 200 + 50 gives "250 MB+" but node_modules is unknown, so the button stays plain; in the
    // fourth only the unticked .venv is missing, so the button can already say 300 MB.
    const Step steps[] = {
        {{}, {}, {}, QString(), QStringLiteral("Clean…")},
        {{}, {}, 50'000'000, Format::bytes(50'000'000) + u'+', QStringLiteral("Clean…")},
        {200'000'000, {}, 50'000'000, Format::bytes(250'000'000) + u'+', QStringLiteral("Clean…")},
        {200'000'000, 100'000'000, {}, Format::bytes(300'000'000) + u'+', QStringLiteral("Clean ") + Format::bytes(300'000'000) + u'…'},
        {200'000'000, 100'000'000, 50'000'000, Format::bytes(350'000'000), QStringLiteral("Clean ") + Format::bytes(300'000'000) + u'…'},
    };
    // One view goes through the steps in turn, so the labels must follow each update and not just
    // the first configure().
    for (const Step& step : steps) {
        info.artifacts[0].bytes = step.build;
        info.artifacts[1].bytes = step.modules;
        info.artifacts[2].bytes = step.venv;
        fixture.view->configure(info);
        EXPECT_EQ(fixture.view->artifactsTotalLabel()->text(), step.total);
        EXPECT_EQ(fixture.view->cleanButton()->text(), step.button);
        EXPECT_TRUE(fixture.view->cleanButton()->isEnabled());
        EXPECT_EQ(fixture.view->cleanButton()->toolTip(), QStringLiteral("Move build, node_modules to the Trash"));
    }
    // The steps build their expected text with Format::bytes itself, so this line pins the result
    // once as a literal: 300'000'000 bytes read as 300 MB, in decimal units.
    EXPECT_EQ(QStringLiteral("Clean ") + Format::bytes(300'000'000) + u'…', QStringLiteral("Clean 300 MB…"));

    // With both default ticks gone nothing is left to clean: the text loses its ellipsis as well
    // as its size, and the button is disabled.
    fixture.view->toggle(info.artifacts[0], false);
    fixture.view->toggle(info.artifacts[1], false);
    EXPECT_EQ(fixture.view->cleanButton()->text(), QStringLiteral("Clean"));
    EXPECT_FALSE(fixture.view->cleanButton()->isEnabled());
    EXPECT_EQ(fixture.view->cleanButton()->toolTip(), QStringLiteral("Select folders to move to the Trash"));
}

TEST(ProjectCard, AGroupOfFoldersShowsItsCountAndEveryPath)
{
    ProjectCardFixture fixture;
    ProjectInfo info = fixture.project();
    // The last argument makes __pycache__ stand for three folders in one row; dist is a single
    // folder and therefore shows no count.
    info.artifacts = {artifact("__pycache__", 12, ProjectArtifact::Role::cache, 3), artifact("dist", 4)};
    fixture.view->configure(info);
    ArtifactRow* group = fixture.view->artifactRow("__pycache__");
    EXPECT_EQ(group->nameText(), QStringLiteral("__pycache__  ×3"));
    EXPECT_EQ(group->toolTip(), QStringLiteral("/p/0/__pycache__\n/p/1/__pycache__\n/p/2/__pycache__"));
    EXPECT_EQ(fixture.view->artifactRow("dist")->nameText(), QStringLiteral("dist"));
    EXPECT_EQ(group->height(), 22);
}

} // namespace
} // namespace vf::test
