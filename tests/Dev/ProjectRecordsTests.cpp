/*
 * Checks plain project records without touching the disk: lookup of kinds and runners by raw text,
 * the shell line a script yields, and what counts as measured, as a project or as equal. Two
 * builders feed the tests. One makes a script with fixed surroundings; the other makes a git
 * snapshot whose entries and totals agree, from which summaries of single folders are then
 * derived. The tests share no state, so their order does not matter.
 */
#include "Dev/ProjectInfo.h"

#include <gtest/gtest.h>

namespace vf::test {
namespace {

// Varies just the two inputs that invocation() is tested on. The source is fixed at "x", which is
// why the id checked further down reads "x/build".
ProjectScript script(ProjectScript::Runner runner, const QString& name)
{
    return ProjectScript{name, QString(), std::nullopt, runner, URL::fileURL("/p", true), QStringLiteral("x")};
}

TEST(ProjectRecords, RawValuesAreExactLowerCase)
{
    EXPECT_EQ(projectKind(u"node"), ProjectKind::node);
    EXPECT_EQ(projectKind(u"terraform"), ProjectKind::terraform);
    // The lookup is case-sensitive, and an unknown or empty text gives nullopt rather than a
    // default kind.
    EXPECT_EQ(projectKind(u"Node"), std::nullopt);
    EXPECT_EQ(projectKind(u""), std::nullopt);
    EXPECT_EQ(projectScriptRunner(u"cargo"), ProjectScript::Runner::cargo);
    EXPECT_EQ(projectScriptRunner(u"NPM"), std::nullopt);
    // Every kind goes round through its raw value, in table order.
    ASSERT_EQ(allProjectKinds().size(), 11u);
    EXPECT_EQ(allProjectKinds().front(), ProjectKind::node);
    EXPECT_EQ(allProjectKinds().back(), ProjectKind::terraform);
    for (const ProjectKind kind : allProjectKinds())
        EXPECT_EQ(projectKind(rawValue(kind)), kind) << rawValue(kind).toStdString();
    EXPECT_EQ(title(ProjectKind::dotnet), QStringLiteral(".NET"));
    EXPECT_EQ(symbolName(ProjectKind::jvm), QStringLiteral("cup.and.saucer"));
}

TEST(ProjectRecords, InvocationPutsTheRunnerBeforeTheQuotedName)
{
    using Runner = ProjectScript::Runner;
    // The npm, pnpm, yarn and bun lines put "run" before the name, while cargo, make and just take
    // the name directly. An apostrophe closes the quoted part, is added escaped and opens a new
    // one, so it's x becomes 'it'\''s x'. A colon needs no quotes, but an empty name must still
    // appear as ''.
    const std::vector<std::tuple<Runner, QString, QString>> cases {
        {Runner::yarn, QStringLiteral("build"), QStringLiteral("yarn run build")},
        {Runner::cargo, QStringLiteral("b"), QStringLiteral("cargo b")},
        {Runner::npm, QStringLiteral("it's x"), QStringLiteral("npm run 'it'\\''s x'")},
        {Runner::make, QStringLiteral("lint:css"), QStringLiteral("make lint:css")},
        {Runner::just, QStringLiteral("a;rm -rf ~"), QStringLiteral("just 'a;rm -rf ~'")},
        {Runner::pnpm, QString(), QStringLiteral("pnpm run ''")},
        {Runner::bun, QStringLiteral("=x"), QStringLiteral("bun run '=x'")},
    };
    for (const auto& [runner, name, line] : cases)
        EXPECT_EQ(script(runner, name).invocation(), line) << name.toStdString();
    EXPECT_EQ(script(Runner::make, QStringLiteral("build")).id(), QStringLiteral("x/build"));
}

TEST(ProjectRecords, MeasuredMeansBytesAndProjectMeansKindsOrScripts)
{
    ProjectArtifact artifact{"node_modules", {URL::fileURL("/p/node_modules", true)}, ProjectKind::node,
                             ProjectArtifact::Role::dependencies, 12, std::nullopt};
    EXPECT_TRUE(artifact.isMeasured());
    EXPECT_TRUE(artifact.isSelectedByDefault());
    ProjectArtifact venv = artifact;
    venv.role = ProjectArtifact::Role::environment;
    venv.bytes.reset();
    // A file count alone does not make an artifact measured: with 3 files and no byte count it
    // still reads as unmeasured.
    venv.files = 3;
    EXPECT_FALSE(venv.isMeasured());
    EXPECT_FALSE(venv.isSelectedByDefault());

    // An artifact by itself does not make a folder a project. Adding one script further down is
    // enough, even with no kind set.
    ProjectInfo info{URL::fileURL("/p", true), {}, {artifact}, {}, std::nullopt};
    EXPECT_FALSE(info.isProject());
    EXPECT_FALSE(info.isMeasuring());
    info.artifacts.push_back(venv);
    // One artifact without bytes keeps the whole record measuring, although the other one already
    // has its 12 bytes.
    EXPECT_TRUE(info.isMeasuring());
    info.scripts.push_back(script(ProjectScript::Runner::make, QStringLiteral("all")));
    EXPECT_TRUE(info.isProject());
}

TEST(ProjectRecords, ArtifactsWhoseURLsDifferInOrderDiffer)
{
    const URL a = URL::fileURL("/p/a/__pycache__", true);
    const URL b = URL::fileURL("/p/b/__pycache__", true);
    const ProjectArtifact ab{"__pycache__", {a, b}, ProjectKind::python, ProjectArtifact::Role::cache, {}, {}};
    ProjectArtifact ba = ab;
    // The same two URLs in another order make a different value, so code that compares artifacts
    // has to build the list in a stable order.
    ba.urls = {b, a};
    EXPECT_NE(ab, ba);
    ba.urls = {a, b};
    EXPECT_EQ(ab, ba);
}

GitStatusSnapshot snapshotAt(const std::string& root)
{
    GitStatusSnapshot snapshot;
    snapshot.repository = GitRepository(URL::fileURL(root, true), URL::fileURL(root + "/.git", true), false, false);
    snapshot.repository.rootPath = root;
    snapshot.branch.head = QStringLiteral("main");
    snapshot.stashCount = 2;
    snapshot.outcome = GitStatusSnapshot::Outcome::timedOut();
    for (const auto& [path, kind] : {std::pair{"app/x.c", GitPathStatus::Kind::untracked},
                                     std::pair{"app/y.c", GitPathStatus::Kind::untracked},
                                     std::pair{"apps/z.c", GitPathStatus::Kind::untracked},
                                     std::pair{"top.c", GitPathStatus::Kind::untracked}}) {
        GitPathStatus status;
        status.path = path;
        status.kind = kind;
        snapshot.entries.emplace(status.path, status);
        // Each entry is counted as it is stored, so the totals match the entries: two under app,
        // one under apps and one at the top, 4 in all.
        snapshot.counts.add(status);
    }
    return snapshot;
}

TEST(ProjectRecords, GitSummaryCountsOnlyTheFoldersPart)
{
    for (const std::string root : {"/r/repo", "/"}) {
        const GitStatusSnapshot snapshot = snapshotAt(root);
        // The root "/" already ends in a slash. An empty base gives "/apps/../app/." there, where
        // appending to "/" would start the path with two slashes.
        const std::string base = root == "/" ? "" : root;
        const ProjectGitSummary top(snapshot, URL::fileURL(root, true));
        EXPECT_TRUE(top.isRepositoryRoot) << root;
        EXPECT_EQ(top.counts.untracked, 4) << root;
        EXPECT_EQ(top.branch, snapshot.branch);
        EXPECT_EQ(top.stashCount, 2);
        EXPECT_EQ(top.outcome, GitStatusSnapshot::Outcome::timedOut());

        // "apps" shares the prefix "app" but is not inside it; "." and ".." are folded first.
        const ProjectGitSummary app(snapshot, URL::fileURL(base + "/apps/../app/.", true));
        EXPECT_FALSE(app.isRepositoryRoot) << root;
        EXPECT_EQ(app.counts.untracked, 2) << root;
    }
}

} // namespace
} // namespace vf::test
