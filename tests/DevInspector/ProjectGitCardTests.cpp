/*
 * Checks the git card of the project inspector, mostly against repositories that real git commands
 * build in a temporary folder. summaryOf() loads a repository's status, show() configures the view
 * with it, and branchLine() and items() read back the first and the last view of the card's
 * content. They look these up at each call, so they are good after another show(). The last two
 * tests fill in the summary by hand, for states that are awkward to bring about with git.
 */
#include "Dev/GitStatusBadge.h"
#include "Dev/GitStatusLoader.h"
#include "DevInspector/BranchLine.h"
#include "DevInspector/CardStack.h"
#include "DevInspector/FlowView.h"
#include "DevInspector/ProjectInspectorView.h"
#include "DevInspector/StatusItem.h"
#include "Inspector/InspectorCard.h"
#include "WindowSheets/ElidedLabel.h"

#include "ProjectCardFixture.h"
#include "TestSupport/GitFixtures.h"
#include "TestSupport/ScopedVariable.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace vf::test {
namespace {

// Repositories made by git in a folder of their own, with a home of their own.
class ProjectGitCard : public ::testing::Test {
protected:
    TempTree tree;
    // Set before a test runs git, so that its commands see this home folder and not the user's
    // settings there.
    ScopedVariable home {"HOME", tree.folder("home")};
    ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("home/.config")};
    ProjectCardFixture fixture;

    // The text must differ from what is committed, as git refuses a commit without changes. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void commit(const std::string& repo, const std::string& file, const std::string& text)
    {
        tree.file(repo + "/" + file, text);
        ASSERT_EQ(git(tree.path(repo), {"add", file}), 0);
        ASSERT_EQ(git(tree.path(repo), {"commit", "-q", "-m", file + text}), 0);
    }
    ProjectGitSummary summaryOf(const std::string& folder)
    {
        // Resolves symbolic links in the temporary path, so that the folder and the root of its
        // repository can be compared as paths.
        const URL url = URL::fileURL(canonical(tree.path(folder)), true);
        const std::optional<GitRepository> repository = GitRepository::locate(url);
        EXPECT_TRUE(repository.has_value()) << folder;
        if (!repository)
            return {};
        // Blocks until git has answered. The status is loaded for the whole repository, and the
        // URL tells the summary which folder it is about.
        return ProjectGitSummary(GitStatusLoader::loadBlocking(*repository, GitIgnoredMode::matching, 20), url);
    }
    void show(const ProjectGitSummary& git)
    {
        // Only the folder and the git summary are set, so the project has no artifacts or scripts
        // here.
        ProjectInfo info;
        info.folder = URL::fileURL(tree.path("repo"), true);
        info.git = git;
        fixture.view->configure(info);
    }
    BranchLine* branchLine() const { return qobject_cast<BranchLine*>(fixture.view->gitContent()->views().front()); }
    std::vector<QString> items() const
    {
        std::vector<QString> texts;
        auto* flow = qobject_cast<FlowView*>(fixture.view->gitContent()->views().back());
        // The cast is unchecked: it relies on the flow holding nothing but status items.
        for (QWidget* item : flow->items())
            texts.push_back(static_cast<StatusItem*>(item)->text());
        return texts;
    }
};

TEST_F(ProjectGitCard, ThreeAheadAndTwoBehindShowsBothArrows)
{
    tree.folder("origin.git");
    ASSERT_EQ(git(tree.path("origin.git"), {"init", "-q", "--bare"}), 0);
    ASSERT_EQ(git(tree.root(), {"clone", "-q", tree.path("origin.git"), tree.path("repo")}), 0);
    commit("repo", "a.txt", "1");
    ASSERT_EQ(git(tree.path("repo"), {"push", "-q", "origin", "HEAD:main"}), 0);
    // Ahead and behind are counted against the upstream branch, so the branch needs one.
    ASSERT_EQ(git(tree.path("repo"), {"branch", "-q", "--set-upstream-to=origin/main"}), 0);
    ASSERT_EQ(git(tree.root(), {"clone", "-q", tree.path("origin.git"), tree.path("other")}), 0);
    // These two commits, pushed from a second clone, become the 2 behind. The three made in repo
    // afterwards, with texts 2 to 4, are never pushed and become the 3 ahead. The very first
    // commit is common to both sides.
    commit("other", "b.txt", "1");
    commit("other", "b.txt", "2");
    ASSERT_EQ(git(tree.path("other"), {"push", "-q", "origin", "HEAD:main"}), 0);
    commit("repo", "a.txt", "2");
    commit("repo", "a.txt", "3");
    commit("repo", "a.txt", "4");
    // Moves origin/main without touching the local branch. Without the fetch, repo would not know
    // of the other clone's commits and would be 0 behind.
    ASSERT_EQ(git(tree.path("repo"), {"fetch", "-q"}), 0);

    show(summaryOf("repo"));
    EXPECT_EQ(branchLine()->countsText(), QStringLiteral("↑3 ↓2"));
    EXPECT_EQ(branchLine()->accessibleName(), QStringLiteral("Branch main, 3 ahead, 2 behind"));
    auto* accessory = qobject_cast<ElidedLabel*>(fixture.view->card(QStringLiteral("git"))->findChild<ElidedLabel*>());
    ASSERT_NE(accessory, nullptr);
    EXPECT_EQ(accessory->text(), QStringLiteral("origin/main"));
    // Commits ahead or behind do not count as changes: the work tree itself is clean.
    EXPECT_EQ(items(), std::vector<QString> {QStringLiteral("Working tree clean")});
}

TEST_F(ProjectGitCard, ADetachedHeadShowsItsShortIDInTheMonospacedFont)
{
    const std::string root = committedRepository(tree, "repo");
    ASSERT_EQ(git(root, {"checkout", "-q", "--detach"}), 0);
    // From here on this variable hides the git() function, so the repository has to be ready by
    // now.
    const ProjectGitSummary git = summaryOf("repo");
    ASSERT_TRUE(git.branch.oid.has_value());
    show(git);
    const QString shortID = git.branch.oid->left(7);
    EXPECT_EQ(branchLine()->accessibleName(), QStringLiteral("Detached at ") + shortID);
    // QFontInfo describes the font really in use, which may differ from the one asked for.
    EXPECT_TRUE(QFontInfo(branchLine()->nameFont()).fixedPitch());
    EXPECT_EQ(branchLine()->layout(400).nameX, 22);
    // The branch line shows seven characters of the ID and its tool tip twelve; 400 is wide enough
    // for the short form to stay whole.
    EXPECT_EQ(branchLine()->layout(400).shownName, shortID);
    EXPECT_EQ(branchLine()->toolTip(), QStringLiteral("HEAD ") + git.branch.oid->left(12));
}

TEST_F(ProjectGitCard, AStoppedRebaseShowsItsStepAsABadgeAfterTheCounts)
{
    const std::string root = committedRepository(tree, "repo");
    commit("repo", "c.txt", "base");
    ASSERT_EQ(git(root, {"checkout", "-q", "-b", "topic"}), 0);
    // Topic gets five commits, and the second rewrites c.txt, which main rewrites as well. The
    // rebase applies the first, stops at the second and so stands at step 2 of 5.
    commit("repo", "t1.txt", "1");
    commit("repo", "c.txt", "topic");
    commit("repo", "t3.txt", "3");
    commit("repo", "t4.txt", "4");
    commit("repo", "t5.txt", "5");
    ASSERT_EQ(git(root, {"checkout", "-q", "main"}), 0);
    commit("repo", "c.txt", "main");
    ASSERT_EQ(git(root, {"checkout", "-q", "topic"}), 0);
    // The rebase has to fail: the conflict is what leaves the repository in the state to be shown.
    ASSERT_NE(git(root, {"rebase", "-q", "main"}), 0);

    show(summaryOf("repo"));
    EXPECT_EQ(branchLine()->badgeText(), QStringLiteral("REBASING 2/5"));
    EXPECT_TRUE(branchLine()->accessibleName().endsWith(QStringLiteral(", Rebasing 2/5")));
    EXPECT_EQ(items().front(), QStringLiteral("1 conflicted"));
}

TEST_F(ProjectGitCard, ACleanRootAndACleanSubfolderSayDifferentThings)
{
    committedRepository(tree, "repo");
    commit("repo", "sub/x.txt", "x");
    show(summaryOf("repo"));
    EXPECT_EQ(items(), std::vector<QString> {QStringLiteral("Working tree clean")});
    // The new file lies outside sub. The repository is no longer clean, yet the subfolder has no
    // changes of its own, and the text must say only that.
    tree.file("repo/untracked.txt", "u");
    show(summaryOf("repo/sub"));
    EXPECT_EQ(items(), std::vector<QString> {QStringLiteral("No changes in this folder")});
}

TEST_F(ProjectGitCard, ChangedFilesInARealRepositoryGiveTheirItems)
{
    const std::string root = committedRepository(tree, "repo");
    for (const char* file : {"m1", "m2", "m3"})
        commit("repo", file, "1");
    for (const char* file : {"m1", "m2", "m3"})
        tree.file(std::string("repo/") + file, "2");
    tree.file("repo/new.txt", "n");
    ASSERT_EQ(git(root, {"add", "m1"}), 0);
    // Stashing and popping brings the edits back and leaves no stash behind. A pop without --index
    // does not restore what was staged, so m1 is added again below.
    ASSERT_EQ(git(root, {"stash", "-q"}), 0);
    ASSERT_EQ(git(root, {"stash", "pop", "-q"}), 0);
    ASSERT_EQ(git(root, {"add", "m1"}), 0);
    tree.file("repo/keep.txt", "k");
    // Stashes keep.txt alone and takes it out of the work tree. That gives the one stash, and
    // new.txt remains the one untracked file.
    ASSERT_EQ(git(root, {"stash", "push", "-q", "-m", "kept", "--include-untracked", "keep.txt"}), 0);
    show(summaryOf("repo"));
    // A staged change counts among the modified and again as staged.
    EXPECT_EQ(items(), (std::vector<QString> {QStringLiteral("3 modified"), QStringLiteral("1 untracked"),
                                              QStringLiteral("1 staged"), QStringLiteral("1 stash")}));
}

// A merge stopped on two conflicts, three files changed in the work tree only, four staged
// changes and a new file. A staged change counts in its kind (here modified) and again as
// staged, so the modified item counts all seven changed files.
TEST_F(ProjectGitCard, AStoppedMergeWithChangesGivesConflictsChangesUntrackedThenStaged)
{
    const std::string root = committedRepository(tree, "repo");
    const std::vector<std::string> conflicting {"c1", "c2"};
    const std::vector<std::string> changed {"m1", "m2", "m3"};
    const std::vector<std::string> staged {"s1", "s2", "s3", "s4"};
    for (const auto* files : {&conflicting, &changed, &staged})
        for (const std::string& file : *files)
            tree.file("repo/" + file, "base\n");
    ASSERT_EQ(git(root, {"add", "."}), 0);
    ASSERT_EQ(git(root, {"commit", "-q", "-m", "files"}), 0);
    ASSERT_EQ(git(root, {"checkout", "-q", "-b", "other"}), 0);
    // Both branches change c1 and c2 from the same base to different text, which makes the merge
    // stop on exactly these two.
    for (const std::string& file : conflicting)
        tree.file("repo/" + file, "other\n");
    ASSERT_EQ(git(root, {"commit", "-q", "-a", "-m", "other"}), 0);
    ASSERT_EQ(git(root, {"checkout", "-q", "main"}), 0);
    for (const std::string& file : conflicting)
        tree.file("repo/" + file, "main\n");
    ASSERT_EQ(git(root, {"commit", "-q", "-a", "-m", "main"}), 0);
    ASSERT_NE(git(root, {"merge", "-q", "other"}), 0);
    for (const std::string& file : changed)
        tree.file("repo/" + file, "work tree\n");
    // Added one by one, since adding everything would also mark the two conflicts as resolved and
    // stage the files m1 to m3.
    for (const std::string& file : staged) {
        tree.file("repo/" + file, "staged\n");
        ASSERT_EQ(git(root, {"add", file}), 0);
    }
    tree.file("repo/new.txt", "n\n");

    const ProjectGitSummary summary = summaryOf("repo");
    // Checked first because a status that timed out or failed shows a message in place of the
    // counts.
    ASSERT_EQ(summary.outcome, GitStatusSnapshot::Outcome::ok());
    show(summary);
    EXPECT_EQ(items(), (std::vector<QString> {QStringLiteral("2 conflicted"), QStringLiteral("7 modified"),
                                              QStringLiteral("1 untracked"), QStringLiteral("4 staged")}));
    EXPECT_EQ(branchLine()->badgeText(), QStringLiteral("MERGING"));
    // Dots in the colours of their states, the staged item with its symbol instead.
    auto* flow = qobject_cast<FlowView*>(fixture.view->gitContent()->views().back());
    const std::vector<QWidget*> shown = flow->items();
    ASSERT_EQ(shown.size(), 4u);
    // The colours depend on the palette, so the expected ones are taken from the view's own and
    // the test holds in a light and a dark theme.
    const bool dark = GitColors::isDark(fixture.view->palette());
    const GitFileState states[] = {GitFileState::conflicted, GitFileState::modified, GitFileState::untracked};
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(static_cast<StatusItem*>(shown[index])->dot(), GitColors::color(states[index], dark, fixture.view->palette()))
            << index;
    EXPECT_FALSE(static_cast<StatusItem*>(shown[3])->dot().has_value());
}

TEST_F(ProjectGitCard, StatusItemsComeInTheirOrderWithStagedAndStashesLast)
{
    struct Case {
        const char* what;
        GitStatusSnapshot::Outcome outcome;
        GitStatusCounts counts;
        std::int64_t stashes;
        std::vector<QString> items;
    };
    // The same counts go into every case, so the cases that timed out or failed show that counts
    // are left out then, while stashes are still listed.
    GitStatusCounts mixed;
    mixed.conflicted = 2;
    mixed.modified = 3;
    mixed.untracked = 1;
    mixed.staged = 4;
    const Case cases[] = {
        {"changes", GitStatusSnapshot::Outcome::ok(), mixed, 0,
         {QStringLiteral("2 conflicted"), QStringLiteral("3 modified"), QStringLiteral("1 untracked"),
          QStringLiteral("4 staged")}},
        {"timed out with stashes", GitStatusSnapshot::Outcome::timedOut(), mixed, 2,
         {QStringLiteral("Status timed out"), QStringLiteral("2 stashes")}},
        {"timed out", GitStatusSnapshot::Outcome::timedOut(), mixed, 0, {QStringLiteral("Status timed out")}},
        {"failed", GitStatusSnapshot::Outcome::failed(QStringLiteral("fatal: bad object")), mixed, 1,
         {QStringLiteral("Status unavailable"), QStringLiteral("1 stash")}},
    };
    for (const Case& c : cases) {
        ProjectGitSummary git;
        git.branch.head = QStringLiteral("main");
        git.outcome = c.outcome;
        git.counts = c.counts;
        git.stashCount = c.stashes;
        show(git);
        EXPECT_EQ(items(), c.items) << c.what;
    }
    // The view still shows the last case, where the first item is the message "Status
    // unavailable"; it stands for no file state and has no dot.
    auto* flow = qobject_cast<FlowView*>(fixture.view->gitContent()->views().back());
    EXPECT_FALSE(static_cast<StatusItem*>(flow->items().front())->dot().has_value());
}

TEST_F(ProjectGitCard, BranchNamesArePlainTextAndGiveWayToTheCountsInANarrowCard)
{
    ProjectGitSummary git;
    // Names that look like markup must come out letter for letter, in the branch line and in the
    // upstream label alike.
    git.branch.head = QStringLiteral("<b>x</b>");
    git.branch.upstream = QStringLiteral("<i>origin</i>/x");
    // Only the commits ahead are set, so the accessible name must leave out the part about commits
    // behind.
    git.branch.ahead = 12;
    git.operation = GitOperation::of(GitOperation::Kind::merging);
    show(git);
    EXPECT_EQ(branchLine()->accessibleName(), QStringLiteral("Branch <b>x</b>, 12 ahead, Merging"));
    EXPECT_EQ(branchLine()->layout(1000).shownName, QStringLiteral("<b>x</b>"));
    EXPECT_EQ(fixture.view->card(QStringLiteral("git"))->findChild<ElidedLabel*>()->text(),
              QStringLiteral("<i>origin</i>/x"));
    // Too narrow for even the counts: the name gets nothing, never a negative width.
    EXPECT_EQ(branchLine()->layout(10).nameWidth, 0);
    EXPECT_TRUE(branchLine()->layout(10).shownName.isEmpty());
    const BranchLine::Layout wide = branchLine()->layout(1000);
    EXPECT_GT(wide.nameWidth, 0);
    // With less room than before the name may shrink, but it must not get wider than it was at
    // 1000.
    EXPECT_LE(branchLine()->layout(wide.nameWidth + 40).nameWidth, wide.nameWidth);
}

} // namespace
} // namespace vf::test
