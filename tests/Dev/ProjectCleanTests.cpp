/*
 * Checks the question asked before a project's build folders are moved to the Trash, and what each
 * answer does. The first tests compare the wording of the alert built from a list of artifacts.
 * The others pass through confirmClean: a recording window keeps the sheet and its response, the
 * test presses a button by index, and the file commands move the folders through the transfer
 * queue. The outcome comes back through a callback, which also runs with an empty list when
 * nothing was moved. Moves and undo finish later, so tests wait for them, and the fixture drains
 * what is left before its folders go.
 */
#include "Dev/ProjectClean.h"

#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferQueue.h"
#include "Support/Format.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>

namespace vf::test {
namespace {

using Role = ProjectArtifact::Role;

// `bytes` without a value means that the size is not known, which the alert words differently from
// a size of 0.
ProjectArtifact artifact(std::string name, std::vector<URL> urls, std::optional<std::int64_t> bytes,
                         Role role = Role::dependencies)
{
    ProjectArtifact made;
    made.name = std::move(name);
    made.urls = std::move(urls);
    made.kind = ProjectKind::node;
    made.role = role;
    made.bytes = bytes;
    return made;
}

std::vector<URL> folder(const std::string& path)
{
    return {URL::fileURL(path, true)};
}

TEST(ProjectCleanAlert, NamesTheFoldersTheirSizesAndWhatItFrees)
{
    const Alert alert = ProjectActions::cleanAlert({artifact("node_modules", folder("/p/node_modules"), 412'000'000),
                                                    artifact(".next", folder("/p/.next"), 96'000'000, Role::build)});
    EXPECT_EQ(alert.message, QStringLiteral("Move 2 build folders to the Trash?"));
    // The total is the sum of the lines: 412,000,000 + 96,000,000 = 508,000,000. Sizes go through
    // Format::bytes on both sides, so the test does not depend on how they are written.
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("• node_modules — %1\n• .next — %2\n\nFrees %3. They’re rebuilt by the next install or "
                             "build. You can undo this with Ctrl+Z.")
                  .arg(Format::bytes(412'000'000), Format::bytes(96'000'000), Format::bytes(508'000'000)));
    EXPECT_EQ(alert.buttons, (QStringList {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")}));
    // Both numbers are indexes into `buttons`, and the same indexes are what a response is called
    // with: 0 moves, 1 cancels.
    EXPECT_EQ(alert.destructiveButton, 0);
    EXPECT_EQ(alert.cancelButton, 1);
}

TEST(ProjectCleanAlert, TitleLinesAndSentencesFollowTheFoldersAndWhatIsKnownOfThem)
{
    // One artifact may stand for several folders. The title counts folders, giving 2 here, while
    // the list has one line per artifact.
    const auto pycache = std::vector<URL> {URL::fileURL("/p/a/__pycache__", true), URL::fileURL("/p/b/__pycache__", true)};
    const QString rebuilt = QStringLiteral("They’re rebuilt by the next install or build.");
    // One artifact in the environment role is enough to change this sentence for the whole alert.
    const QString recreate =
        QStringLiteral("They’re rebuilt by the next install or build; virtual environments need to be recreated.");
    const QString undo = QStringLiteral("You can undo this with Ctrl+Z.");
    struct Case {
        const char* what;
        std::vector<ProjectArtifact> artifacts;
        QString message;
        QString informative;
    };
    // Each row changes one thing about the input. With "target" unmeasured and "dist" at 2000, the
    // sum covers only part of the folders, so the text says "at least". With no size known the
    // sentence is left out, yet a measured 0 still gets one. "%1" appears twice where a line and
    // the total are equal.
    const std::vector<Case> cases {
        {"one folder: named in the title", {artifact("node_modules", folder("/p/node_modules"), 1500)},
         QStringLiteral("Move “node_modules” to the Trash?"),
         QStringLiteral("• node_modules — %1\n\nFrees %1. ").arg(Format::bytes(1500)) + rebuilt + u' ' + undo},
        {"one artifact of two folders: plural title, count in its line", {artifact("__pycache__", pycache, 3000, Role::cache)},
         QStringLiteral("Move 2 build folders to the Trash?"),
         QStringLiteral("• __pycache__ (2 folders) — %1\n\nFrees %1. ").arg(Format::bytes(3000)) + rebuilt + u' ' + undo},
        {"nothing measured: no size sentence", {artifact("target", folder("/p/target"), std::nullopt, Role::build)},
         QStringLiteral("Move “target” to the Trash?"), QStringLiteral("• target\n\n") + rebuilt + u' ' + undo},
        {"some measured: at least",
         {artifact("target", folder("/p/target"), std::nullopt, Role::build), artifact("dist", folder("/p/dist"), 2000, Role::build)},
         QStringLiteral("Move 2 build folders to the Trash?"),
         QStringLiteral("• target\n• dist — %1\n\nFrees at least %1. ").arg(Format::bytes(2000)) + rebuilt + u' ' + undo},
        {"all measured, nothing to free: still said", {artifact("dist", folder("/p/dist"), 0, Role::build)},
         QStringLiteral("Move “dist” to the Trash?"),
         QStringLiteral("• dist — %1\n\nFrees %1. ").arg(Format::bytes(0)) + rebuilt + u' ' + undo},
        {"a virtual environment among them",
         {artifact("build", folder("/p/build"), 10, Role::build), artifact(".venv", folder("/p/.venv"), 20, Role::environment)},
         QStringLiteral("Move 2 build folders to the Trash?"),
         QStringLiteral("• build — %1\n• .venv — %2\n\nFrees %3. ").arg(Format::bytes(10), Format::bytes(20), Format::bytes(30))
             + recreate + u' ' + undo},
    };
    for (const Case& c : cases) {
        const Alert alert = ProjectActions::cleanAlert(c.artifacts);
        EXPECT_EQ(alert.message, c.message) << c.what;
        EXPECT_EQ(alert.informativeText, c.informative) << c.what;
    }
}

// Records the sheets shown on it; the test answers them.
class RecordingWindow final : public AlertWindow {
public:
    // Set to false by a test to act as a window that was closed while its sheet was up.
    bool visible = true;
    std::vector<Alert> sheets;
    std::vector<Response> responses;

    bool isVisible() const override { return visible; }
    bool hasSheet() const override { return false; }
    void showSheet(Alert alert, Response response) override
    {
        sheets.push_back(std::move(alert));
        responses.push_back(std::move(response));
    }
    // Adds to `sheets` but not to `responses`, so the two lists need not have the same length.
    void runModal(Alert alert) override { sheets.push_back(std::move(alert)); }
    // Answers the first sheet and lets go of its response, as a sheet that ended does: the
    // response holds this window.
    void answer(int button)
    {
        // The slot stays in the list, now empty, so the count of responses is unchanged and the
        // sheet can be answered only once. Leaving the response in place would keep a cycle alive,
        // with the window owning a response that owns the window.
        Response response = std::exchange(responses.front(), nullptr);
        response(button);
    }
};

// A project whose build folders go to a Trash of the test's own through the queue's file commands.
class ProjectCleanTest : public ::testing::Test {
protected:
    // Order matters from here down: the trash needs the tree, the preferences need the suite, the
    // queue needs preferences and log, and the file commands need the queue. Destruction runs the
    // other way.
    TempTree tree;
    PrivateTrash trash {tree};
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    TempTree storageFolder;
    std::unique_ptr<OperationLog> log = privateLog(storageFolder);
    TransferQueue queue {prefs, *log, CopyProviders()};
    FileCommands files {queue};
    UndoManager undo;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::vector<ProjectArtifact> artifacts;
    // Has no value until the callback has run, which tells "not answered yet" from "answered,
    // nothing moved".
    std::optional<std::vector<URL>> moved;

    ProjectCleanTest()
    {
        tree.file("app/node_modules/left-pad/index.js", "module.exports = 1;\n");
        tree.file("app/.next/cache/page", "built\n");
        // The sizes match the contents written above, 20 and 6 bytes. The order of the list is the
        // order in which the moved URLs are expected back.
        artifacts = {artifact("node_modules", folder(tree.path("app/node_modules")), 20),
                     artifact(".next", folder(tree.path("app/.next")), 6, Role::build)};
    }
    // Runs while the members are still alive. Queued calls, undo work and log writes may still use
    // the queue, the log or the folders, so they are finished before any of these is destroyed.
    ~ProjectCleanTest() override
    {
        EXPECT_TRUE(drainQueued());
        EXPECT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
        OperationLog::waitForWrites();
    }

    void ask(std::vector<ProjectArtifact> chosen)
    {
        // The callback writes to this fixture, so it must not run after the test's end; the
        // destructor's draining covers calls still queued.
        ProjectActions::confirmClean(std::move(chosen), window, files, &undo,
                                     [this](std::vector<URL> urls) { moved = std::move(urls); });
    }
    void answer(int button)
    {
        // Checks that there is a response before front() is used on the list. On failure only this
        // helper returns.
        ASSERT_EQ(window->responses.size(), 1u);
        window->answer(button);
    }
    bool bothExist() const { return exists(tree.path("app/node_modules")) && exists(tree.path("app/.next")); }
};

TEST_F(ProjectCleanTest, NoArtifactsAnswersAtOnceWithoutASheet)
{
    ask({});
    // Checked without any waiting: for an empty list the callback has run by the time ask returns.
    ASSERT_TRUE(moved.has_value());
    EXPECT_TRUE(moved->empty());
    EXPECT_TRUE(window->sheets.empty());
}

TEST_F(ProjectCleanTest, CancelOrAClosedWindowMovesNothing)
{
    for (const bool cancel : {true, false}) {
        // A new window and a cleared result for each round, so the counts below start from zero.
        window = std::make_shared<RecordingWindow>();
        moved.reset();
        ask(artifacts);
        ASSERT_EQ(window->sheets.size(), 1u);
        EXPECT_FALSE(moved.has_value());
        if (cancel) {
            answer(1);
        } else {
            // Button 0 is the one that confirms. It is pressed on a window no longer visible, so
            // the answer alone must not start a move.
            window->visible = false;
            answer(0);
        }
        // Lets queued work run first, so that a move started by mistake would have its chance to
        // show in the checks below.
        ASSERT_TRUE(drainQueued(3));
        ASSERT_TRUE(moved.has_value()) << cancel;
        EXPECT_TRUE(moved->empty()) << cancel;
        EXPECT_TRUE(bothExist()) << cancel;
    }
    // Checked after both rounds: an answer that moved nothing leaves no undo step behind.
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(ProjectCleanTest, ConfirmingTrashesInArtifactOrderAndUndoBringsThemBack)
{
    ask(artifacts);
    answer(0);
    // The button only starts the move; the callback reports once the queue is done.
    ASSERT_TRUE(waitUntil([&] { return moved.has_value(); }));
    EXPECT_EQ(*moved, (std::vector<URL> {artifacts[0].urls[0], artifacts[1].urls[0]}));
    EXPECT_FALSE(exists(tree.path("app/node_modules")));
    EXPECT_FALSE(exists(tree.path("app/.next")));
    // Trashed items lie under "files" in the Trash folder, as the freedesktop.org layout has it,
    // and keep their names here because the Trash was empty.
    EXPECT_TRUE(exists(trash.trashRoot() + "/files/node_modules/left-pad/index.js"));
    EXPECT_TRUE(exists(trash.trashRoot() + "/files/.next/cache/page"));
    // Still only the question: a failed move would have added a second sheet.
    EXPECT_EQ(window->sheets.size(), 1u);

    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    // The folders can be back before the undo has finished its own work, so both conditions are
    // awaited before the Trash is looked at.
    ASSERT_TRUE(waitUntil([&] { return bothExist() && !FileOps::undoWorkPending(); }));
    EXPECT_TRUE(exists(tree.path("app/node_modules/left-pad/index.js")));
    EXPECT_FALSE(exists(trash.trashRoot() + "/files/node_modules"));
}

TEST_F(ProjectCleanTest, AFailedMoveShowsItsErrorOnTheWindowAndMovesNothingReported)
{
    // The alert is built from the artifact alone, so a missing folder is still offered, and the
    // failure comes only with the move.
    ask({artifact("target", folder(tree.path("app/target")), 5, Role::build)});   // never made
    answer(0);
    ASSERT_TRUE(waitUntil([&] { return moved.has_value(); }));
    EXPECT_TRUE(moved->empty());
    // The first sheet is the question and the second the error. The callback still ran, with an
    // empty list, so a caller waiting for it is not left hanging.
    ASSERT_EQ(window->sheets.size(), 2u);
    EXPECT_FALSE(window->sheets[1].message.isEmpty());
    EXPECT_TRUE(window->sheets[1].buttons.isEmpty());
}

} // namespace
} // namespace vf::test
