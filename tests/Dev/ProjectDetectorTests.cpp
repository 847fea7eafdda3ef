/*
 * Lays out small folder trees on disk, runs ProjectDetector over them and compares the kinds,
 * artifacts and scripts it reports. Most tests take the same path: build turns short entry strings
 * into a TempTree, detected runs the synchronous detection, and kindsText or artifactNames
 * flattens the result so that one comparison covers both content and order. Trees belong to the
 * test that makes them, so no test depends on what another left behind. Two tests step off that
 * path: one repeats the detection in a forked child under another user, the other checks the
 * asynchronous entry point against the synchronous one.
 */
#include "Dev/ProjectDetector.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vf::test {
namespace {

using Role = ProjectArtifact::Role;

// Entries as written: "x/" a folder, "x" a file, "x -> y" a link.
void build(TempTree& tree, const std::vector<std::string_view>& entries)
{
    for (const std::string_view entry : entries) {
        // The arrow is looked for before the slash, so a link is never taken for a folder. For
        // "vendor -> elsewhere" the arrow is at 6, which gives the name "vendor" and, four
        // characters further on, the target "elsewhere".
        if (const auto arrow = entry.find(" -> "); arrow != std::string_view::npos)
            tree.symlink(entry.substr(0, arrow), entry.substr(arrow + 4));
        else if (entry.ends_with('/'))
            tree.folder(entry.substr(0, entry.size() - 1));
        else
            tree.file(entry);
    }
}

// An empty `below` means the root of the tree itself.
ProjectInfo detected(const TempTree& tree, std::string_view below = {})
{
    return ProjectDetector::detectSync(URL::fileURL(below.empty() ? tree.root() : tree.path(below), true));
}

// The names stay in the detector's order, unsorted, so the tests that compare them pin that order
// too.
std::vector<std::string> artifactNames(const ProjectInfo& info)
{
    std::vector<std::string> names;
    for (const ProjectArtifact& artifact : info.artifacts)
        names.push_back(artifact.name);
    return names;
}

// Kinds are joined by one space, with the detail in brackets right behind its kind: rust with
// Cargo and jvm with Maven read "rust(Cargo) jvm(Maven)". A kind without a detail is its bare
// name, and no kinds give an empty string.
std::string kindsText(const ProjectInfo& info)
{
    std::string text;
    for (const ProjectKindInfo& kind : info.kinds)
        text += (text.empty() ? "" : " ") + rawValue(kind.kind).toStdString()
            + (kind.detail ? "(" + kind.detail->toStdString() + ")" : "");
    return text;
}

TEST(ProjectDetector, KindsAndFlavoursComeFromMarkerNames)
{
    struct Case {
        std::vector<std::string_view> entries;
        std::string kinds;
    };
    // Extensions match in any case (main.TF, App.CSPROJ), but whole names must match exactly, so
    // cargo.toml, makefile.txt and Dockerfile.dev count for nothing. Where several markers of one
    // kind meet, one detail wins: SwiftPM over Xcode, Pipenv over a bare requirements.txt, uv over
    // Poetry.
    const std::vector<Case> cases {
        {{"Dockerfile"}, "docker"},
        {{"docker-compose.yml"}, "docker(Compose)"},
        {{"main.TF"}, "terraform"},
        {{"App.xcodeproj/"}, "swift(Xcode)"},
        {{"Package.swift", "x.xcworkspace/"}, "swift(SwiftPM)"},
        {{"App.CSPROJ"}, "dotnet"},
        {{"A.sln"}, "dotnet(Solution)"},
        {{"requirements.txt", "Pipfile"}, "python(Pipenv)"},
        {{"pyproject.toml", "uv.lock", "poetry.lock"}, "python(uv)"},
        {{"go.mod", "Gemfile", "pom.xml", "project.godot", "Containerfile"},
         "go ruby(Bundler) jvm(Maven) godot docker"},
        {{"cargo.toml", "makefile.txt", "Dockerfile.dev"}, ""},
    };
    for (const Case& c : cases) {
        // A new tree for each case, or the markers of earlier cases would add their kinds to later
        // ones.
        TempTree tree;
        build(tree, c.entries);
        EXPECT_EQ(kindsText(detected(tree)), c.kinds) << c.entries.front();
    }
}

TEST(ProjectDetector, AFolderClaimedByTwoKindsIsEnteredOnceByTheFirst)
{
    TempTree tree;
    // Both kinds claim target, and it must be listed once, under rust. Nothing here claims build,
    // because Maven without Gradle does not.
    build(tree, {"Cargo.toml", "pom.xml", "target/", "build/"});
    const ProjectInfo info = detected(tree);
    EXPECT_EQ(kindsText(info), "rust(Cargo) jvm(Maven)");
    ASSERT_EQ(info.artifacts.size(), 1u);
    // The whole artifact is compared, so the two trailing optionals must still be empty after
    // detection.
    const ProjectArtifact expected {"target", {URL::fileURL(tree.path("target"), true)}, ProjectKind::rust, Role::build,
                                    std::nullopt, std::nullopt};
    EXPECT_EQ(info.artifacts[0], expected);

    TempTree gradle;
    // Gradle and Maven markers together make one jvm kind with the Gradle detail, yet Maven's
    // target is listed beside Gradle's folders. .kotlin is written without a slash, so it is a
    // plain file and is left out.
    build(gradle, {"settings.gradle.kts", "pom.xml", "target/", "build/", ".gradle/", ".kotlin"});
    const ProjectInfo both = detected(gradle);
    EXPECT_EQ(kindsText(both), "jvm(Gradle)");
    EXPECT_EQ(artifactNames(both), (std::vector<std::string> {"target", "build", ".gradle"}));
}

TEST(ProjectDetector, ArtifactsAreRealFoldersNeverLinks)
{
    TempTree tree;
    // Only .next qualifies. node_modules is a link, .vite is a file, and vendor/bundle is a real
    // folder that can only be reached through the link vendor. .tox is a real folder, but no
    // Python marker is there to claim it.
    build(tree, {"package.json", "elsewhere/modules/", "elsewhere/bundle/", "node_modules -> elsewhere/modules",
                 ".next/", ".vite", "Gemfile", "vendor -> elsewhere", ".tox/"});
    EXPECT_EQ(artifactNames(detected(tree)), (std::vector<std::string> {".next"}));

    TempTree real;
    build(real, {"Gemfile", "vendor/bundle/", "package.json", "node_modules/", ".turbo/"});
    const ProjectInfo info = detected(real);
    // The node folders come before the ruby one although the Gemfile was written first: the order
    // does not follow creation.
    EXPECT_EQ(artifactNames(info), (std::vector<std::string> {"node_modules", ".turbo", "vendor/bundle"}));
    EXPECT_EQ(info.artifacts[2].urls, std::vector<URL> {URL::fileURL(real.path("vendor/bundle"), true)});
    EXPECT_EQ(info.artifacts[2].role, Role::dependencies);
    EXPECT_EQ(info.artifacts[1].role, Role::cache);
}

TEST(ProjectDetector, ByteCachesAreOneGroupFoundByABoundedWalk)
{
    TempTree tree;
    // The walk finds a/b/c/__pycache__ but not the one a level deeper in a/b/c/d. It also stays
    // out of node_modules, hidden folders, build and the environment tools. Following the link
    // would list the cache in a twice.
    build(tree, {"setup.py", "__pycache__/", "a/__pycache__/", "a/b/c/__pycache__/", "a/b/c/d/__pycache__/",
                 "src/__pycache__/", "node_modules/__pycache__/", "node_modules/x/__pycache__/",
                 ".hidden/__pycache__/", "build/__pycache__/", "tools/pyvenv.cfg", "tools/__pycache__/",
                 "link -> a", ".mypy_cache/"});
    const ProjectInfo info = detected(tree);
    ASSERT_EQ(artifactNames(info), (std::vector<std::string> {"__pycache__", ".mypy_cache", "tools"}));
    std::vector<URL> expected;
    for (const char* path : {"__pycache__", "a/__pycache__", "a/b/c/__pycache__", "src/__pycache__"})
        expected.push_back(URL::fileURL(tree.path(path), true));
    EXPECT_EQ(info.artifacts[0].urls, expected);
    EXPECT_EQ(info.artifacts[0].role, Role::cache);
    EXPECT_EQ(info.artifacts[2].role, Role::environment);
}

TEST(ProjectDetector, EnvironmentsAreFoundUnderAnyName)
{
    TempTree tree;
    // A pyvenv.cfg inside makes a folder an environment whatever its name, while .nox counts by
    // name alone. plain has neither. The egg-info folder inside dist is not listed, the one at the
    // top is.
    build(tree, {"pyproject.toml", "my env/pyvenv.cfg", ".venv/pyvenv.cfg", "plain/", ".nox/",
                 "dist/x.egg-info/", "pkg.egg-info/"});
    const ProjectInfo info = detected(tree);
    EXPECT_EQ(artifactNames(info), (std::vector<std::string> {"pkg.egg-info", ".venv", "my env", ".nox"}));
    // Index 0 is the egg-info folder, so the loop starts behind it. Environments must not be
    // selected by default.
    for (std::size_t i = 1; i < info.artifacts.size(); ++i) {
        EXPECT_EQ(info.artifacts[i].role, Role::environment) << info.artifacts[i].name;
        EXPECT_FALSE(info.artifacts[i].isSelectedByDefault());
    }
}

// A name that is not UTF-8 must lead back to its own folder, not to a U+FFFD spelling of it.
TEST(ProjectDetector, FolderNamesStayBytes)
{
    TempTree tree;
    // The second entry is a plain file at exactly the name a lossy round trip would give, where
    // the byte FF turns into EF BF BD. A URL made from such text would lead to that file and fail
    // the isRealDirectory check below.
    build(tree, {"setup.cfg", "x\xFF.egg-info/", "x\xEF\xBF\xBD.egg-info"});
    const ProjectInfo info = detected(tree);
    ASSERT_EQ(info.artifacts.size(), 1u);
    EXPECT_EQ(info.artifacts[0].name, "x\xFF.egg-info");
    ASSERT_EQ(info.artifacts[0].urls.size(), 1u);
    EXPECT_EQ(info.artifacts[0].urls[0].path(), tree.path("x\xFF.egg-info"));
    EXPECT_TRUE(ProjectDetector::isRealDirectory(info.artifacts[0].urls[0].path()));
}

TEST(ProjectDetector, SolutionsFindProjectFoldersOneAndTwoLevelsDown)
{
    TempTree tree;
    // App is one level down and src/Lib two, so both are found; a/b/Deep is three down and is not.
    // Projects inside bin or a hidden folder are not looked for. Below the root the extension must
    // be in lower case, which leaves out src/Caps.
    build(tree, {"All.sln", "Top.CSPROJ", "bin/", "obj/", "App/App.csproj", "App/bin/", "App/obj/",
                 "src/Lib/Lib.fsproj", "src/Lib/obj/", "src/Caps/Caps.CSPROJ", "src/Caps/bin/",
                 "a/b/Deep/Deep.vbproj", "a/b/Deep/bin/", "bin/Inner/Inner.csproj", "bin/Inner/bin/",
                 ".x/Hidden/Hidden.csproj", ".x/Hidden/bin/"});
    const ProjectInfo info = detected(tree);
    EXPECT_EQ(kindsText(info), "dotnet(Solution)");
    EXPECT_EQ(artifactNames(info), (std::vector<std::string> {"bin", "obj", "App/bin", "App/obj", "src/Lib/obj"}));
}

TEST(ProjectDetector, ThePackageManagerIsDeclaredOrFoundByLockFiles)
{
    struct Case {
        std::vector<std::string_view> entries;
        std::string_view project;
        std::string manager;
    };
    // The search for a lock or workspace file climbs at most four folders above the project: from
    // w/a/b/c/p it passes c, b and a and reaches w, while from w/a/b/c/d/p it stops at a. A folder
    // holding .git ends the climb earlier. When nothing is found the answer is npm, and bun.lock
    // wins over yarn.lock.
    const std::vector<Case> cases {
        {{"p/package.json", "p/package-lock.json"}, "p", "npm"},
        {{"p/package.json", "p/yarn.lock", "p/bun.lock"}, "p", "bun"},
        {{"w/pnpm-workspace.yaml", "w/a/b/p/package.json"}, "w/a/b/p", "pnpm"},
        {{"w/pnpm-workspace.yaml", "w/a/b/c/d/e/p/package.json"}, "w/a/b/c/d/e/p", "npm"},
        {{"w/yarn.lock", "w/a/b/c/p/package.json"}, "w/a/b/c/p", "yarn"},
        {{"w/yarn.lock", "w/a/b/c/d/p/package.json"}, "w/a/b/c/d/p", "npm"},
        {{"w/pnpm-lock.yaml", "w/r/.git/", "w/r/p/package.json"}, "w/r/p", "npm"},
    };
    for (const Case& c : cases) {
        TempTree tree;
        build(tree, c.entries);
        EXPECT_EQ(kindsText(detected(tree, c.project)), "node(" + c.manager + ")") << c.project << " " << c.manager;
    }

    TempTree declared;
    // The declared manager beats the lock file, which alone would mean npm. Everything from the @
    // on is cut off, and the script is then run with the same manager.
    declared.file("package.json", R"({"packageManager": "yarn@4.1.0+sha512.abc", "scripts": {"build": "tsc"}})");
    declared.file("package-lock.json");
    const ProjectInfo info = detected(declared);
    EXPECT_EQ(kindsText(info), "node(yarn)");
    ASSERT_EQ(info.scripts.size(), 1u);
    EXPECT_EQ(info.scripts[0].invocation(), QStringLiteral("yarn run build"));
    // A declared manager that is not known is passed over and the lock files decide. Both are
    // present now, and pnpm's wins over npm's.
    declared.file("package.json", R"({"packageManager": "deno@1.0"})");
    declared.file("pnpm-lock.yaml");
    EXPECT_EQ(kindsText(detected(declared)), "node(pnpm)");
}

TEST(ProjectDetector, ScriptsComeManifestByManifestAndAMakefileAloneIsAProject)
{
    TempTree tree;
    tree.file("package.json", R"({"scripts": {"dev": "vite"}})");
    tree.file("Cargo.toml");
    tree.file(".cargo/config.toml", "[alias]\nb = \"build\"\n");
    // With both spellings present only makefile is read, so the target gnu must not show up.
    tree.file("GNUmakefile", "gnu:\n");
    tree.file("makefile", "all:\n\techo all\n");
    tree.file("Justfile", "test:\n  cargo test\n");
    std::vector<QString> ids;
    for (const ProjectScript& script : detected(tree).scripts)
        ids.push_back(script.id());
    EXPECT_EQ(ids, (std::vector<QString> {"package.json/dev", ".cargo/config.toml/b", "makefile/all", "Justfile/test"}));

    TempTree make;
    make.file("Makefile", "build:\n\tcc main.c\n");
    const ProjectInfo info = detected(make);
    // A Makefile adds a script but no kind, and the script alone is enough to make the folder a
    // project.
    EXPECT_TRUE(info.kinds.empty());
    EXPECT_TRUE(info.isProject());
    ASSERT_EQ(info.scripts.size(), 1u);
    EXPECT_EQ(info.scripts[0].invocation(), QStringLiteral("make build"));
    EXPECT_EQ(info.scripts[0].directory, URL::fileURL(make.root(), true));

    TempTree empty;
    EXPECT_FALSE(detected(empty).isProject());
    // A folder that does not exist gives an empty result, just like an empty one.
    EXPECT_FALSE(ProjectDetector::detectSync(URL::fileURL(empty.path("missing"), true)).isProject());
}

// Detection as user 65534 in a child: 0 nothing found, 1 something found, 2 could not drop.
int detectedAsNobody(const std::string& folder)
{
    // The user id is changed in a child because a process that has given up root cannot take it
    // back. The child leaves with _exit, which skips the exit handlers and buffered output it
    // inherited from the test program.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is dropped, the right to change the group is
        // gone.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const ProjectInfo info = ProjectDetector::detectSync(URL::fileURL(folder, true));
        ::_exit(info.kinds.empty() && info.artifacts.empty() && info.scripts.empty() ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal gives -1, which no exit code of
    // the child can be mistaken for.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ProjectDetector, AnUnreadableFolderIsNoProject)
{
    // Root is needed to switch users, and root itself reads a folder whatever its mode bits say.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the detection as another user";
    TempTree tree;
    build(tree, {"p/package.json", "p/node_modules/", "p/Makefile"});
    // The other user has to get through the root to reach p. Otherwise p would be unreachable from
    // the start and the last check would prove nothing about p's own mode.
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.path("p").c_str(), 0755), 0);
    ASSERT_EQ(detectedAsNobody(tree.path("p")), 1);   // the child can see a readable project
    // Only the mode changes between the two runs, so the change from 1 to 0 comes from the missing
    // read access.
    ASSERT_EQ(::chmod(tree.path("p").c_str(), 0700), 0);
    EXPECT_EQ(detectedAsNobody(tree.path("p")), 0);
}

TEST(ProjectDetector, DetectGivesWhatDetectSyncGives)
{
    TempTree tree;
    // The Makefile adds a script, so the comparison of the whole info covers kinds, artifacts and
    // scripts.
    build(tree, {"package.json", "node_modules/", "Makefile"});
    const std::optional<ProjectInfo> info = runTask(ProjectDetector::detect(URL::fileURL(tree.root(), true)));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, detected(tree));
    EXPECT_EQ(artifactNames(*info), std::vector<std::string> {"node_modules"});
}

} // namespace
} // namespace vf::test
