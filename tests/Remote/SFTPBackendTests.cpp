/*
 * Runs SFTPBackend against a real SFTP server process or a fake peer, both started in the
 * fixture's temporary tree, and checks the effects straight on the local disk. Since the server's
 * files are local files, a test can prepare them with tree and inspect them with namesIn and
 * contentsOf without going through the backend. The fake peer adds two things: faults asked for by
 * name, and a log of requests that shows what was or was not sent. Failures are caught as
 * exception pointers, so a test can compare the message or rethrow for the exact type.
 */
#include "Remote/RemoteError.h"
#include "Remote/SFTPBackend.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SFTPPeers.h"
#include "TestSupport/TempTree.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vf {
namespace {

using test::contentsOf;
using test::runTask;

// Hidden files are included, so a leftover temporary or backup shows up in the comparison.
// Directory iteration has no fixed order, hence the sort.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the exception whatever its type; a null pointer means that the task succeeded.
template<class T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// Turns success into a text of its own, so a comparison with an expected message fails readably
// when nothing was thrown. Exceptions not derived from Error pass through.
QString messageOf(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

class SFTPBackendTests : public ::testing::Test {
protected:
    void SetUp() override { VF_REQUIRE_SFTP_SERVER(); }

    // "-d" makes the tree's root the server's starting folder, which is what home() reports later.
    // Extra arguments follow it, such as "-P posix-rename", which makes the server refuse that
    // request.
    std::shared_ptr<SFTPBackend> server(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), {"-d", tree.root()});
        return std::make_shared<SFTPBackend>(std::make_shared<SFTPClient>(test::sftpServer, arguments));
    }
    // Like server(), but the peer also takes a list of quirks and writes the requests it receives
    // to log().
    std::shared_ptr<SFTPBackend> fake(const std::vector<std::string>& quirks, std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), {"-d", tree.root()});
        return std::make_shared<SFTPBackend>(
            std::make_shared<SFTPClient>(VF_FAKE_SFTP_PEER, test::fakePeerArguments(log(), quirks, arguments)));
    }
    QCoro::Task<void> upload(std::shared_ptr<SFTPBackend> backend, const std::string& local, const std::string& target,
                             std::shared_ptr<StopFlag> stop = std::make_shared<StopFlag>())
    {
        return backend->upload(URL::fileURL(local, false), QString::fromStdString(target), std::nullopt, {}, stop);
    }
    // Lies in the tree's root, beside the folders that the tests list, so it does not appear in
    // their results.
    std::string log() const { return tree.path("requests.log"); }

    test::TempTree tree;
};

TEST_F(SFTPBackendTests, UploadsTakeTheTargetsPlaceWithAndWithoutPosixRename)
{
    const std::string local = tree.file("local/a.txt", "new contents");
    // With the extension one rename replaces the target in a single step. Without it a plain
    // rename does not overwrite, so the backend has to move an existing file aside first. Both
    // ways must end in the same state.
    for (const bool posix : {true, false}) {
        SCOPED_TRACE(posix ? "posix rename" : "plain rename");
        const std::string srv = tree.folder(posix ? "posix" : "plain");
        auto backend = posix ? server() : server({"-P", "posix-rename"});

        runTask(upload(backend, local, srv + "/a.txt"));
        EXPECT_EQ(contentsOf(srv + "/a.txt"), "new contents");
        // The exact list also shows that the temporary upload name is gone.
        EXPECT_EQ(namesIn(srv), std::vector<std::string> {"a.txt"});

        tree.file((posix ? "posix" : "plain") + std::string("/b.txt"), "old");
        runTask(upload(backend, local, srv + "/b.txt"));
        EXPECT_EQ(contentsOf(srv + "/b.txt"), "new contents");
        EXPECT_EQ(namesIn(srv), (std::vector<std::string> {"a.txt", "b.txt"}));

        // Here the target's name belongs to a folder with something in it, which an upload must
        // not replace.
        const std::string folders = tree.folder(posix ? "posix-folders" : "plain-folders");
        tree.file((posix ? "posix-folders" : "plain-folders") + std::string("/a.txt/inside"), "kept");
        const auto failure = failureOf(upload(backend, local, folders + "/a.txt"));
        // The wording is pinned for the plain rename alone; in the other round the refusal is the
        // server's, and just the fact of a failure is checked.
        if (!posix)
            EXPECT_EQ(messageOf(failure), "“a.txt” is already there.");
        else
            EXPECT_TRUE(failure) << "the server refuses to put a file over a folder";
        EXPECT_EQ(namesIn(folders), std::vector<std::string> {"a.txt"});
        EXPECT_EQ(contentsOf(folders + "/a.txt/inside"), "kept");
    }
}

TEST_F(SFTPBackendTests, AFailedSwapPutsTheOriginalBackOrSaysWhereBothAre)
{
    const std::string local = tree.file("local/a.txt", "new contents");
    const std::string srv = tree.folder("srv");

    tree.file("srv/a.txt", "old");
    // Without posix-rename the swap takes up to three renames: the original to a backup name, the
    // upload to the target, and, if that failed, the backup to its old name. Failing number 2 lets
    // number 3 restore the original.
    const auto restored = failureOf(upload(fake({"fail-rename=2"}, {"-P", "posix-rename"}), local, srv + "/a.txt"));
    EXPECT_EQ(messageOf(restored), "Failure");
    EXPECT_EQ(contentsOf(srv + "/a.txt"), "old");
    EXPECT_EQ(namesIn(srv), std::vector<std::string> {"a.txt"});

    // Now the way back fails too, so both files stay under their hidden names. The first half left
    // "old" in place, which is the original for this round.
    const auto kept = failureOf(upload(fake({"fail-rename=2,3"}, {"-P", "posix-rename"}), local, srv + "/a.txt"));
    try {
        std::rethrow_exception(kept);
    } catch (const SFTPBackend::UploadRecovery& recovery) {
        // The message stays that of the failed rename; where the files are is told in the
        // suggestion.
        EXPECT_EQ(recovery.message(), "Failure");
        EXPECT_EQ(recovery.recoverySuggestion(), QStringLiteral("The original was kept at “%1”. The completed upload was "
                                                                "kept at “%2”.")
                                                     .arg(recovery.original, recovery.upload));
        // Both paths in the exception must lead to the real files, as they are all the user has to
        // recover them by.
        EXPECT_EQ(contentsOf(recovery.original.toStdString()), "old");
        EXPECT_EQ(contentsOf(recovery.upload.toStdString()), "new contents");
        EXPECT_TRUE(recovery.original.startsWith(QString::fromStdString(srv + "/.vellfiles-backup-")));
    } catch (...) {
        ADD_FAILURE() << messageOf(kept).toStdString();
    }
}

TEST_F(SFTPBackendTests, LongNamesUploadUnderATemporaryNameThatFits)
{
    // 250 bytes fit the usual limit of 255 for one name, but not with the temporary's additions:
    // the dot and ".vellfiles-" alone take 12 more.
    const std::string name(250, 'n');
    const std::string local = tree.file("local/" + name, "long");
    const std::string srv = tree.folder("srv");
    runTask(upload(server({"-P", "posix-rename"}), local, srv + "/" + name));
    EXPECT_EQ(contentsOf(srv + "/" + name), "long");

    // The limit counts UTF-8 bytes, and "é" takes two. 117 of them make 234 bytes; with the
    // leading dot and the 11 bytes of ".vellfiles-" that is 246, leaving 9 for the ending. The cut
    // falls between characters, not inside one.
    const QString temporary = SFTPBackend::temporaryName(QString(300, u'é'));
    EXPECT_LE(temporary.toUtf8().size(), 255);
    EXPECT_TRUE(temporary.startsWith(u'.' + QString(117, u'é') + ".vellfiles-"));
}

TEST_F(SFTPBackendTests, AStoppedUploadLeavesNothingBehind)
{
    const std::string local = tree.file("local/a.txt", std::string(1'000'000, 'a'));
    const std::string srv = tree.folder("srv");
    auto stop = std::make_shared<StopFlag>();
    // Set before the upload begins, so the outcome does not depend on how fast the file is sent.
    stop->set();
    EXPECT_EQ(messageOf(failureOf(upload(server(), local, srv + "/a.txt", stop))), "Stopped.");
    EXPECT_TRUE(namesIn(srv).empty());
}

TEST_F(SFTPBackendTests, RenamingOntoATakenNameSendsNoRename)
{
    tree.file("srv/a", "a");
    tree.file("srv/b", "b");
    // The fake is used for its log: the same message could follow a rename that the server turned
    // down, and the log tells the two apart.
    auto backend = fake({});
    const auto failure = failureOf(backend->rename(QString::fromStdString(tree.path("srv/a")),
                                                   QString::fromStdString(tree.path("srv/b"))));
    EXPECT_EQ(messageOf(failure), "“b” is already there.");
    EXPECT_TRUE(test::loggedRequests(log(), "RENAME").empty());
    // The same backend goes on to rename to a free name, so the refusal has not harmed the
    // connection.
    runTask(backend->rename(QString::fromStdString(tree.path("srv/a")), QString::fromStdString(tree.path("srv/c"))));
    EXPECT_EQ(namesIn(tree.path("srv")), (std::vector<std::string> {"b", "c"}));
}

TEST_F(SFTPBackendTests, RemovingTreesStopsBelowTheDeepestLevel)
{
    tree.file("shallow/a/b/file", "x");
    // The link points to a folder outside the removed tree. Removal must delete the link itself
    // and not follow it, or "elsewhere/kept" would be lost.
    tree.symlink("shallow/link", tree.folder("elsewhere"));
    tree.file("elsewhere/kept", "k");
    auto backend = server();
    runTask(backend->remove(QString::fromStdString(tree.path("shallow"))));
    EXPECT_FALSE(std::filesystem::exists(tree.path("shallow")));
    EXPECT_EQ(contentsOf(tree.path("elsewhere/kept")), "k");

    std::string path = "deep";
    // Builds levels 0 to 512, that is 513 folders with a file in each, one level more than a
    // removal clears. The final "/d" added to path is not created.
    for (int depth = 0; depth <= 512; ++depth) {
        tree.file(path + "/file", "f");
        path += "/d";
    }
    const auto failure = failureOf(backend->remove(QString::fromStdString(tree.path("deep"))));
    EXPECT_EQ(messageOf(failure), "That folder goes too deep to delete from VellFiles.");
    std::string level = "deep";
    // The refusal does not undo what came before it: files at levels 0 to 511 are gone, and the
    // one at level 512 remains.
    for (int depth = 0; depth <= 512; ++depth, level += "/d")
        ASSERT_EQ(std::filesystem::exists(tree.path(level + "/file")), depth == 512) << depth;
}

TEST_F(SFTPBackendTests, ListingsAndKinds)
{
    tree.file("srv/a.txt", "12345");
    tree.folder("srv/docs");
    tree.symlink("srv/broken", "nowhere");
    tree.symlink("srv/up", "docs");
    auto backend = server();
    EXPECT_EQ(runTask(backend->home()), QString::fromStdString(tree.root()));

    // Keyed by name because the test does not rely on the order of the server's listing.
    std::map<QString, ListedEntry> byName;
    for (ListedEntry& entry : runTask(backend->list(QString::fromStdString(tree.path("srv")))))
        byName[entry.name] = entry;
    // Must come before the lookups: operator[] would add a blank entry for a missing name.
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(byName["a.txt"].kind, ListedEntry::Kind::file);
    EXPECT_EQ(byName["a.txt"].size, 5);
    EXPECT_EQ(byName["docs"].kind, ListedEntry::Kind::directory);
    EXPECT_EQ(byName["broken"].kind, ListedEntry::Kind::symlink);
    EXPECT_EQ(byName["broken"].linkTarget, "nowhere");
    // Links stay links in a listing, and whether the target is a folder is told separately: false
    // for "broken", whose target does not exist, true for "up", which leads to "docs".
    EXPECT_FALSE(byName["broken"].targetIsDirectory);
    EXPECT_TRUE(byName["up"].targetIsDirectory);

    const auto kind = [&](const char* name) { return runTask(backend->kind(QString::fromStdString(tree.path(name)))); };
    EXPECT_EQ(kind("srv/none"), std::nullopt);
    // A link is judged as itself, so one with a missing target still counts as present, unlike
    // "srv/none".
    EXPECT_EQ(kind("srv/broken"), RemoteItemKind::link);
    EXPECT_EQ(kind("srv/docs"), RemoteItemKind::folder);
    EXPECT_TRUE(runTask(RemoteBackend::exists(backend, QString::fromStdString(tree.path("srv/a.txt")))));

    backend->close();
    EXPECT_FALSE(backend->isAlive());
    // On a closed connection the question throws. Answering "no" would let a caller take the name
    // for free.
    EXPECT_EQ(messageOf(failureOf(RemoteBackend::exists(backend, "/"))), "The connection to the server ended.");
}

// Names from the server are one item of the listed folder or nothing: a listing that names "..",
// "../victim", "a/b", a NUL byte or 256 bytes neither shows them nor lets a removal reach outside.
TEST_F(SFTPBackendTests, HostileNamesNeverLeadOutOfTheFolder)
{
    // Sits beside "target", so "../victim" from the listing would lead exactly here if it were
    // followed.
    tree.file("victim/kept", "kept");
    tree.file("target/inside", "gone");
    SFTPClient raw(VF_FAKE_SFTP_PEER, test::fakePeerArguments(log(), {"hostile-names=1"}, {"-d", tree.root()}));
    // The client itself leaves out what is no one name of the folder ("..", "../victim", "a/b", a
    // NUL byte); 256 bytes are one name, which the backend refuses.
    std::vector<std::size_t> sizes;
    for (const SFTPEntry& entry : raw.list(QString::fromStdString(tree.path("target"))))
        sizes.push_back(entry.name.toUtf8().size());
    std::sort(sizes.begin(), sizes.end());
    // 6 is the length of "inside"; 256 is one byte past the longest name that the backend accepts.
    EXPECT_EQ(sizes, (std::vector<std::size_t> {6, 256})) << "the peer names them, the client keeps two";
    auto backend = fake({"hostile-names=1"});
    std::vector<QString> names;
    for (const ListedEntry& entry : runTask(backend->list(QString::fromStdString(tree.path("target")))))
        names.push_back(entry.name);
    EXPECT_EQ(names, std::vector<QString> {"inside"});

    // The folder can go although the listing named more than the backend accepts, since "inside"
    // is the one real item in it.
    runTask(backend->remove(QString::fromStdString(tree.path("target"))));
    EXPECT_FALSE(std::filesystem::exists(tree.path("target")));
    EXPECT_EQ(contentsOf(tree.path("victim/kept")), "kept");
    // The log covers the case the disk cannot show: a removal sent for an outside path that
    // happened to fail.
    for (const std::string& removed : test::loggedRequests(log(), "REMOVE"))
        EXPECT_EQ(removed, "REMOVE " + tree.path("target/inside"));
}

// ssh may wait as long as it likes for a password, so the hello has no time limit of its own: a
// cancellation is what ends it, at once, with the child gone.
TEST_F(SFTPBackendTests, CancellingAConnectEndsTheWaitingChild)
{
    const std::string pidFile = tree.path("pid");
    // The script records its own process number, then exec puts sleep in the shell's place under
    // the same number. The file therefore names the very process that hangs without ever sending a
    // hello.
    const std::string hanging = tree.file("hanging-ssh", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 60\n");
    ::chmod(hanging.c_str(), 0700);
    CancelSource cancel;
    // The timer fires from the event loop that runs while the connect is awaited.
    QTimer::singleShot(std::chrono::milliseconds(300), [&cancel] { cancel.cancel(); });
    const auto server = RemoteServer::sftp("fileserver");
    const auto start = std::chrono::steady_clock::now();
    const auto failure = failureOf(SFTPBackend::connect(*server, {}, cancel.token(), hanging));
    // Far below the 60 seconds of the sleep, so the wait cannot have ended by the child finishing
    // on its own.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(failure);
    // Under a heavy load the cancellation may come before the script ran at all.
    const std::string pid = contentsOf(pidFile);
    if (!pid.empty()) {
        const pid_t child = static_cast<pid_t>(std::stol(pid));
        // Signal 0 delivers nothing and merely asks whether the process exists. A child that has
        // ended but was not yet reaped still counts as existing, so the check is repeated until it
        // is gone for good.
        EXPECT_TRUE(test::waitUntil([child] { return ::kill(child, 0) != 0; })) << "the child was left running";
    }
}

} // namespace
} // namespace vf
