/*
 * Runs a project card's clean-up from the click to the moved folders, on a real git work tree in a
 * temporary folder. The click puts up a sheet that AnsweringWindow keeps, and answer() plays the
 * user's choice. A confirmed clean-up moves the ticked folders to the test's own Trash and reports
 * their URLs through onDidClean, which SetUp collects in cleaned. Much of this finishes later, so
 * the tests wait for results and TearDown waits for what is left.
 */
#include "Dev/GitStatusStore.h"
#include "Dev/ProjectLoading.h"
#include "DevInspector/ProjectInspectorView.h"
#include "FileOps/FileOps.h"
#include "Footprints/FolderSizer.h"
#include "History/OperationLog.h"
#include "Platform/UndoManager.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferQueue.h"

#include "ProjectCardFixture.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/GitFixtures.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

namespace vf::test {
namespace {

// A window that keeps the sheets shown on it for the test to answer.
class AnsweringWindow final : public AlertWindow {
public:
    // The two lists grow together, so a sheet and its response share an index.
    std::vector<Alert> sheets;
    std::vector<Response> responses;

    bool isVisible() const override { return true; }
    bool hasSheet() const override { return false; }
    void showSheet(Alert alert, Response response) override
    {
        sheets.push_back(std::move(alert));
        responses.push_back(std::move(response));
    }
    // An alert run this way is dropped and leaves no trace in sheets.
    void runModal(Alert) override {}
    // Answers the first sheet and lets go of its response, as a sheet that ended does: the
    // response holds this window.
    void answer(int button)
    {
        // Takes the response out but leaves its empty entry in the list, so a sheet can be
        // answered once. In these tests button 0 confirms and button 1 cancels.
        Response response = std::exchange(responses.front(), nullptr);
        response(button);
    }
};

// The clean-up of a project, a git work tree, whose build folders go to a Trash of the test's own.
class ProjectCleanCard : public ::testing::Test {
protected:
    TempTree tree;
    // Set before the members below are built and before SetUp runs git, so they see this home
    // folder and not the user's.
    ScopedVariable home {"HOME", tree.folder("home")};
    ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("home/.config")};
    PrivateTrash trash {tree};
    NotificationCenter center;
    GitStatusStore git {GitStatusStore::Backend::real(), center};
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    TempTree storageFolder;
    std::unique_ptr<OperationLog> log = privateLog(storageFolder);
    // Works on the preferences and the log above, as files works on the queue; the order of
    // declaration keeps each alive longer than its user.
    TransferQueue queue {prefs, *log, CopyProviders()};
    FileCommands files {queue};
    UndoManager undo;
    std::shared_ptr<AnsweringWindow> window = std::make_shared<AnsweringWindow>();
    // Declared after the stores, the queue and the undo manager that its services point to, so the
    // card is destroyed before them.
    std::unique_ptr<ProjectCardFixture> card;
    ProjectInspectorView* view = nullptr;
    std::vector<std::vector<URL>> cleaned;
    std::string folder;

    void SetUp() override
    {
        folder = tree.folder("app");
        tree.file("app/node_modules/x/index.js", "module.exports = 1;\n");
        tree.file("app/.next/page", "built\n");
        tree.file("app/.venv/bin/python", "#!\n");
        tree.file("app/index.js", "1;\n");
        ASSERT_EQ(test::git(folder, {"init", "-q"}), 0);
        // Only index.js is committed. Nothing ignores the three build folders, so git lists them
        // as untracked, which the first test relies on.
        ASSERT_EQ(test::git(folder, {"add", "index.js"}), 0);
        ASSERT_EQ(test::git(folder, {"commit", "-q", "-m", "first"}), 0);
        // A loaded machine may take a while to start git.
        git.timeout = 30;
        ProjectInspectorView::Services services;
        services.preferences = &prefs;
        services.files = &files;
        services.git = &git;
        services.undoManager = [this] { return &undo; };
        services.alertWindow = [this](QWidget*) -> std::shared_ptr<AlertWindow> { return window; };
        card = std::make_unique<ProjectCardFixture>(std::move(services));
        view = card->view;
        view->onDidClean = [this](const std::vector<URL>& urls) { cleaned.push_back(urls); };
        ProjectInfo info;
        info.folder = URL::fileURL(folder, true);
        info.kinds = {ProjectKindInfo {ProjectKind::node, QStringLiteral("npm")}};
        auto artifactAt = [this](const std::string& name, ProjectArtifact::Role role) {
            ProjectArtifact made = artifact(name, 10, role);
            // artifact() gives paths below /p, so they are replaced by the real folders created
            // above.
            made.urls = {URL::fileURL(folder + "/" + name, true)};
            return made;
        };
        info.artifacts = {artifactAt("node_modules", ProjectArtifact::Role::dependencies),
                          artifactAt(".next", ProjectArtifact::Role::build),
                          artifactAt(".venv", ProjectArtifact::Role::environment)};
        view->configure(info);
    }
    void TearDown() override
    {
        // Work still queued, undo work and log writes would otherwise run on while the temporary
        // folders and the log are being destroyed.
        EXPECT_TRUE(drainQueued());
        EXPECT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
        OperationLog::waitForWrites();
    }
};

TEST_F(ProjectCleanCard, AConfirmedCleanUpTrashesTheTickedFoldersForgetsTheirSizesAndTellsTheInspector)
{
    FolderSizer sizer;
    const URL project = URL::fileURL(folder, true);
    sizer.request(project);
    // The size has to be in the cache first, or its absence after the clean-up would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return FolderSizer::cached(project).has_value(); }));
    auto& sizes = ProjectLoading::sizeCache();
    sizes[folder + "/node_modules"] = {10, 1, ProjectLoading::Clock::now()};
    // This path starts with the same text as the project's folder but lies beside it, so its size
    // must survive: forgetting sizes has to respect folder borders.
    sizes[folder + "-other/node_modules"] = {10, 1, ProjectLoading::Clock::now()};
    // The store knows the work tree and has a snapshot of it with the build folders untracked;
    // nothing watches it, so only an invalidation brings a new one.
    const std::optional<GitRepository> repository = runTask(git.repositoryFound(project));
    ASSERT_TRUE(repository.has_value());
    git.refresh(*repository);
    // True for an entry of whatever state at that path, and false also while there is no snapshot.
    // That is why the wait after the clean-up asks for a completed run too.
    const auto untracked = [&](const std::string& path) {
        const GitStatusSnapshot* snapshot = git.snapshot(repository->root);
        return snapshot && snapshot->entries.contains(path);
    };
    ASSERT_TRUE(waitUntil([&] { return untracked("node_modules"); }));
    const std::int64_t runs = git.completedRuns();

    QTest::mouseClick(view->cleanButton(), Qt::LeftButton);
    ASSERT_EQ(window->sheets.size(), 1u);
    // Three artifacts are listed but two are counted: the environment folder .venv starts out
    // unticked.
    EXPECT_EQ(window->sheets.front().message, QStringLiteral("Move 2 build folders to the Trash?"));
    window->answer(0);
    ASSERT_TRUE(waitUntil([&] { return !cleaned.empty(); }));
    EXPECT_EQ(cleaned.front(), (std::vector<URL> {URL::fileURL(folder + "/node_modules", true),
                                                  URL::fileURL(folder + "/.next", true)}));
    EXPECT_TRUE(exists(trash.trashRoot() + "/files/node_modules/x/index.js"));
    EXPECT_TRUE(exists(trash.trashRoot() + "/files/.next/page"));
    EXPECT_FALSE(exists(folder + "/node_modules"));
    EXPECT_TRUE(exists(folder + "/.venv/bin/python"));
    EXPECT_FALSE(FolderSizer::cached(project).has_value());
    EXPECT_FALSE(sizes.contains(folder + "/node_modules"));
    EXPECT_TRUE(sizes.contains(folder + "-other/node_modules"));
    // The size cache is shared beyond this test, so the entry that was meant to survive is taken
    // out by hand.
    sizes.erase(folder + "-other/node_modules");
    ASSERT_TRUE(waitUntil([&] { return git.completedRuns() > runs && !untracked("node_modules"); }));
    EXPECT_FALSE(untracked(".next"));
    EXPECT_TRUE(untracked(".venv"));

    undo.undo();
    // The folders may come back after undo() has returned, so the test waits for a file from each.
    ASSERT_TRUE(waitUntil([&] { return exists(folder + "/node_modules/x/index.js") && exists(folder + "/.next/page"); }));
}

TEST_F(ProjectCleanCard, ACancelledCleanUpChangesNothing)
{
    // With .next unticked one folder remains, and the question names it instead of giving a
    // number.
    view->toggle(view->info()->artifacts[1], false);
    QTest::mouseClick(view->cleanButton(), Qt::LeftButton);
    ASSERT_EQ(window->sheets.size(), 1u);
    EXPECT_EQ(window->sheets.front().message, QStringLiteral("Move “node_modules” to the Trash?"));
    window->answer(1);
    // Gives a clean-up started by mistake the chance to run before the checks that nothing
    // happened.
    EXPECT_TRUE(drainQueued());
    EXPECT_TRUE(cleaned.empty());
    EXPECT_TRUE(exists(folder + "/node_modules/x/index.js"));
    EXPECT_FALSE(exists(trash.trashRoot() + "/files/node_modules"));
    // Cancelling also keeps the choice of folders as the user left it.
    EXPECT_EQ(view->deselected(), std::set<std::string> {".next"});
}

TEST_F(ProjectCleanCard, AnOwnCleanUpGetsTheTickedFoldersInsteadOfTheQuestion)
{
    std::vector<std::string> asked;
    view->onClean = [&asked](const std::vector<ProjectArtifact>& artifacts) {
        for (const ProjectArtifact& each : artifacts)
            asked.push_back(each.name);
    };
    // Ticks .venv, which is off at first, so all three are handed over, in the order of the
    // artifacts.
    view->toggle(view->info()->artifacts[2], true);
    QTest::mouseClick(view->cleanButton(), Qt::LeftButton);
    EXPECT_EQ(asked, (std::vector<std::string> {"node_modules", ".next", ".venv"}));
    EXPECT_TRUE(window->sheets.empty());
}

} // namespace
} // namespace vf::test
