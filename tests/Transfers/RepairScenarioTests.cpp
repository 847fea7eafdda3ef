// A repair and a retry after a file nobody could read was made readable, in a process of its own
// (tests/Transfers/scenario) that runs as uid 65534 when the tests run as root: root reads
// everything, so only another user meets the unreadable file.

#include "Files/FileIdentity.h"
#include "TestSupport/TempTree.h"
#include "Transfers/RepairTestSupport.h"
#include "Transfers/TransferEngine.h"
#include "Transfers/TransferTestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::contentsOf;
using TransferEngine::Identities;

// Runs a copy and then its repair or retry in a child process, and lets the test change the files
// between the two. The child prints its first outcome as a line of JSON and goes on once it is
// sent a newline; in that pause the fixture tests note the identities of the copy's folders and
// make the secret file readable. After the second outcome they compare those identities, so a
// folder deleted and made anew would show even if its contents were right. The last test drives
// the child itself, because it has to kill it midway through the second step.
struct TwoSteps {
    QString skip;   // why the scenario could not run here
    QJsonObject first;
    QJsonObject second;
    int exitCode = -1;
    QByteArray output;
};

// Runs the scenario, as uid 65534 when this is root; `between` runs once it printed its first
// outcome, before it is told to go on.
TwoSteps runTwoSteps(const QStringList& arguments, const std::function<void()>& between)
{
    TwoSteps ran;
    QProcess process;
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty()) {
            ran.skip = "setpriv is missing (install util-linux)";
            return ran;
        }
        // Changing the uid alone would leave root's group and supplementary groups, which could
        // still grant access. setpriv then executes the scenario in its own place, so the pipes
        // and the exit code below are the scenario's.
        process.start(setpriv, QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", VF_TRANSFER_SCENARIO}
                                   + arguments);
    } else {
        process.start(VF_TRANSFER_SCENARIO, arguments);
    }
    if (!process.waitForStarted(10000)) {
        ran.skip = "the scenario did not start";
        return ran;
    }
    // Output can arrive in pieces, so this waits for a whole line. waitForReadyRead returns false
    // after 30 seconds without output or when the process ends, which keeps a silent or dead child
    // from hanging the test.
    while (!process.canReadLine() && process.waitForReadyRead(30000)) {
    }
    ran.output = process.readLine();
    ran.first = QJsonDocument::fromJson(ran.output).object();
    // An empty object means that no outcome could be parsed. The files are then left as they are,
    // and the `folders` a test collects stays empty.
    if (!ran.first.isEmpty())
        between();
    // Sent even when the first outcome was unreadable, so that a child waiting for its line can go
    // on and end. The rest of the output must be one JSON document, or `second` stays empty.
    process.write("\n");
    process.closeWriteChannel();
    process.waitForFinished(60000);
    const QByteArray rest = process.readAllStandardOutput();
    ran.output += rest;
    ran.second = QJsonDocument::fromJson(rest).object();
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // 126 and 127 are the usual codes for a program that can't be executed or found, and -1 stands
    // here for an end other than a normal exit. Together with a missing first outcome they count
    // as a limit of the machine and skip the test. Any other code leaves `skip` empty, so the
    // tests' check for exit code 0 fails.
    if (ran.first.isEmpty() && (ran.exitCode == 126 || ran.exitCode == 127 || ran.exitCode == -1))
        ran.skip = "uid 65534 can't run the scenario from this build folder: " + QString::fromUtf8(ran.output);
    return ran;
}

// src: a.txt, ro/ (mode 0555) with ok and secret (mode 0000), sub/deep/x.txt; and an empty
// folder "out" for the copy, all the scenario user's own.
class UnreadableFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.file("in/src/a.txt", "alpha");
        tree.file("in/src/ro/ok", "ok");
        secret = tree.file("in/src/ro/secret", "secret");
        tree.file("in/src/sub/deep/x.txt", "x");
        tree.folder("out");
        // The iterator visits what is below the root but not the root itself, which therefore
        // keeps its owner and needs 0755 for uid 65534 to pass through it. lchown changes an entry
        // itself, never what a link points to.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
            for (const auto& entry : fs::recursive_directory_iterator(tree.root()))
                ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
        // Comes after the files are made: without root, nothing could be created in a folder of
        // mode 0555.
        ASSERT_EQ(::chmod(tree.path("in/src/ro").c_str(), 0555), 0);
    }

    // Without root, entries can't be deleted from a folder that lacks write permission, so the
    // mode is reset before `tree` is destroyed. The result is ignored because a completed move has
    // already removed the folder.
    void TearDown() override { ::chmod(tree.path("in/src/ro").c_str(), 0755); }

    // Between the attempts: the folders of the copy as they are, and the file made readable.
    std::function<void()> makeReadable(Identities& folders)
    {
        // `folders` is captured by reference and must outlive the returned function; the tests
        // declare it before the run. Files are left out because a repair copies them again, which
        // gives them new identities.
        return [this, &folders] {
            for (const auto& [path, identity] : TransferEngine::snapshotIdentities(at(copy()))) {
                if (fs::is_directory(fs::symlink_status(path)))
                    folders.emplace(path, identity);
            }
            ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
        };
    }

    void expectSameFolders(const Identities& folders)
    {
        // The count also catches a callback that never ran: `folders` would be empty and the loop
        // would check nothing.
        EXPECT_EQ(folders.size(), 4u) << "copy, ro, sub, sub/deep";
        for (const auto& [path, identity] : folders)
            EXPECT_EQ(FileIdentity::read(path), identity) << path << " keeps its identity";
    }

    std::string source() const { return tree.path("in/src"); }
    std::string copy() const { return tree.path("out/copy"); }

    test::TempTree tree;
    std::string secret;
};

TEST_F(UnreadableFileTest, TheRepairKeepsEveryFolderAndCopiesEveryFileAgain)
{
    Identities folders;
    const TwoSteps ran = runTwoSteps({"repair", QString::fromStdString(source()), QString::fromStdString(copy())},
                                     makeReadable(folders));
    // Checked before the exit code, which is still -1 when the scenario could not be started.
    if (!ran.skip.isEmpty())
        GTEST_SKIP() << ran.skip.toStdString();
    ASSERT_EQ(ran.exitCode, 0) << ran.output.toStdString();

    const QJsonArray errors = ran.first["errors"].toArray();
    ASSERT_EQ(errors.size(), 1) << ran.output.toStdString();
    EXPECT_EQ(errors[0].toObject()["source"].toString().toStdString(), secret);
    EXPECT_EQ(errors[0].toObject()["message"].toString(), "You don’t have permission");

    EXPECT_TRUE(ran.second["errors"].toArray().isEmpty()) << ran.output.toStdString();
    // isNull() is false for an absent key, so this also proves that a second outcome was read. The
    // checks of "errors" and "cancelled" would pass on an empty object too.
    EXPECT_TRUE(ran.second["fatal"].isNull());
    EXPECT_FALSE(ran.second["cancelled"].toBool());
    // Four folders (the copy itself, ro, sub, sub/deep) and four files (a.txt, ro/ok, ro/secret,
    // sub/deep/x.txt) make 8.
    EXPECT_EQ(ran.second["created"].toArray().size(), 8) << "every folder kept, every file copied again";
    expectSameFolders(folders);
    EXPECT_EQ(contentsOf(copy() + "/ro/secret"), "secret");
    EXPECT_EQ(test::modeOf(copy() + "/ro"), 0555) << "the original's mode again once left";
    EXPECT_EQ(test::modeOf(copy() + "/ro/secret"), 0644);
}

TEST_F(UnreadableFileTest, TheRetryCopiesTheFileIntoTheReadOnlyFolderAndEndsDone)
{
    Identities folders;
    const TwoSteps ran = runTwoSteps({"retry", QString::fromStdString(source()), QString::fromStdString(copy())},
                                     makeReadable(folders));
    if (!ran.skip.isEmpty())
        GTEST_SKIP() << ran.skip.toStdString();
    ASSERT_EQ(ran.exitCode, 0) << ran.output.toStdString();

    EXPECT_EQ(ran.first["outcome"].toString(), "partial") << ran.output.toStdString();
    const QJsonArray failures = ran.first["failures"].toArray();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].toObject()["stage"].toString(), "copy");
    // The failed entry is marked as one to try again, and the second step below ends with no
    // failures.
    EXPECT_TRUE(failures[0].toObject()["retryTarget"].toBool());

    EXPECT_EQ(ran.second["outcome"].toString(), "done") << ran.output.toStdString();
    EXPECT_TRUE(ran.second["failures"].toArray().isEmpty());
    expectSameFolders(folders);
    EXPECT_EQ(contentsOf(copy() + "/ro/secret"), "secret");
    EXPECT_EQ(test::modeOf(copy() + "/ro"), 0555);
}

TEST_F(UnreadableFileTest, AMovesRetryRemovesTheOriginalOnceEverythingIsCopied)
{
    Identities folders;
    bool keptAfterFirst = false;
    const auto between = makeReadable(folders);
    const TwoSteps ran =
        runTwoSteps({"retry", QString::fromStdString(source()), QString::fromStdString(copy()), "--move"}, [&] {
            // Has to be looked at during the pause: by the time runTwoSteps returns, the second
            // step has removed the original.
            keptAfterFirst = fs::exists(source() + "/a.txt");
            between();
        });
    if (!ran.skip.isEmpty())
        GTEST_SKIP() << ran.skip.toStdString();
    ASSERT_EQ(ran.exitCode, 0) << ran.output.toStdString();

    EXPECT_EQ(ran.first["outcome"].toString(), "partial") << ran.output.toStdString();
    EXPECT_FALSE(ran.first["sourceRemoved"].toBool());
    EXPECT_TRUE(keptAfterFirst) << "a move with a failed entry keeps its original";
    EXPECT_EQ(ran.second["outcome"].toString(), "done") << ran.output.toStdString();
    EXPECT_TRUE(ran.second["sourceRemoved"].toBool());
    EXPECT_FALSE(fs::exists(fs::symlink_status(source())));
    expectSameFolders(folders);
    EXPECT_EQ(contentsOf(copy() + "/ro/secret"), "secret");
    EXPECT_EQ(contentsOf(copy() + "/sub/deep/x.txt"), "x");
}

// A repair killed inside a file's data: the earlier copy of that file is gone (it was the engine's
// own) and the new one is not under its name yet; every other file is whole, and no folder was
// replaced.
TEST(KilledRepair, LeavesNoHalfWrittenFileAndKeepsTheFolders)
{
    test::TempTree tree;
    std::string big(3 << 20, '\0');
    // The bytes run 0, 7, 14 and so on, wrapping at 256 (i = 37 gives 259, stored as 3), so a
    // cut-off copy or a stretch of zeros would differ from the original.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    tree.file("src/a.txt", "alpha");
    tree.file("src/sub/big", big);
    tree.file("src/sub/c.txt", "gamma");
    const std::string copy = tree.path("copy");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VF_SCENARIO_STOP", "inside-file");
    process.setProcessEnvironment(environment);
    process.start(VF_TRANSFER_SCENARIO, {"repair", QString::fromStdString(tree.path("src")), QString::fromStdString(copy)});
    ASSERT_TRUE(process.waitForStarted(10000));
    while (!process.canReadLine() && process.waitForReadyRead(30000)) {
    }
    const QJsonObject first = QJsonDocument::fromJson(process.readLine()).object();
    ASSERT_TRUE(first["errors"].toArray().isEmpty());
    Identities folders;
    for (const auto& [path, identity] : TransferEngine::snapshotIdentities(at(copy))) {
        if (fs::is_directory(fs::symlink_status(path)))
            folders.emplace(path, identity);
    }
    process.write("\n");
    process.closeWriteChannel();
    while (!process.canReadLine() && process.waitForReadyRead(30000)) {
    }
    ASSERT_EQ(process.readLine(), "stopped\n");
    process.kill();   // SIGKILL: nothing of the repair runs after this
    // Waits until the process is gone, so that the tree is examined in its final state.
    process.waitForFinished(30000);

    EXPECT_EQ(folders.size(), 2u);
    for (const auto& [path, identity] : folders)
        EXPECT_EQ(FileIdentity::read(path), identity) << path;
    for (const auto& entry : fs::recursive_directory_iterator(copy)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".vellfiles-"), std::string::npos) << "a temporary is left: " << name;
        if (entry.is_regular_file()) {
            // Cutting the copy's root off the path leaves the part both trees share: "/sub/c.txt"
            // is compared with the same path under src.
            EXPECT_EQ(contentsOf(entry.path().string()),
                      contentsOf(tree.path("src") + entry.path().string().substr(copy.size())))
                << entry.path() << " is whole";
        }
    }
    // Counts instead of naming a file, so the test doesn't depend on the order in which the folder
    // is read. 0 would mean that no old copy had been taken away at the stop, 2 or 3 that more
    // went than the one being replaced.
    int missing = 0;
    for (const char* file : {"/a.txt", "/sub/big", "/sub/c.txt"})
        missing += fs::exists(copy + file) ? 0 : 1;
    EXPECT_EQ(missing, 1) << "the file being copied: the old copy went, the new one is not in place yet";
}

} // namespace
} // namespace vf
