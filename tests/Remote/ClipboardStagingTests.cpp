/*
 * Checks that items from a server's copy tree, handed to the clipboard, turn into ordinary files
 * under a staging folder. A test first lists folders and fetches files into the copy tree, then
 * builds the provider set with set() and calls stageForClipboard, comparing the returned URLs and
 * the disk with what was asked for. Files put with mode 0600 appear as placeholders after a
 * listing and can be staged once their bytes have been fetched. The last test replaces the server
 * in memory with a real ssh connection, and is skipped where none can be made.
 */
#include "Connections/SFTPClient.h"
#include "Containers/ContainerFiles.h"
#include "Copies/CopyProviders.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFilesFixture.h"
#include "Remote/ServerCopyProvider.h"
#include "Remote/SFTPBackend.h"
#include "Remote/LoopbackServer.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>

#include <sys/stat.h>

namespace vf {
namespace {

using test::runTask;

// A file that can't be opened gives a visible marker rather than an empty array, so it can't pass
// for an empty file.
QByteArray contents(const URL& url)
{
    QFile file(QString::fromStdString(url.path()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Copy items of a server held in memory, listed and fetched into the fixture's copy tree, staged
// through the program's set of providers and its real export.
class ClipboardStagingTest : public test::RemoteFilesTest {
protected:
    ClipboardStagingTest()
    {
        // Readable by the owner only: never fetched ahead, so they stay placeholders until fetched.
        backend->put(QStringLiteral("/one/report.txt"), "first report", 0600, QDateTime::fromSecsSinceEpoch(1'600'000'000));
        backend->put(QStringLiteral("/two/report.txt"), "second report", 0600);
        backend->put(QStringLiteral("/done/inner/leaf.txt"), "leaf", 0600);
        backend->put(QStringLiteral("/waiting/inner/deep/leaf.txt"), "still on the server", 0600);
        backend->put(QStringLiteral("/waiting/ready.txt"), "ready");
    }
    // Lists the folders (and the folders below them) and fetches the files named.
    void bring(const std::vector<const char*>& folders, const std::vector<const char*>& fetched)
    {
        // The path is rebuilt as a folder URL, since at() is used for files and folders alike.
        // Tests name each level themselves, parent before child.
        for (const char* folder : folders)
            runTask(files->refresh(URL::fileURL(at(folder).path(), true)));
        std::vector<URL> items;
        for (const char* file : fetched)
            items.push_back(at(file));
        runTask(files->fetch(items));
    }
    URL at(const char* path) { return RemoteCopies::url(path, top()); }
    // Without a root the set stages under the fixture's own temporary tree; one test passes a root
    // that can't be created.
    CopyProviders set(std::optional<URL> root = std::nullopt)
    {
        return copyProviders(*files, containers, root ? root : std::optional(URL::fileURL(staging, true)));
    }
    std::vector<URL> stagingFolders()
    {
        std::vector<URL> folders;
        for (const auto& entry : std::filesystem::directory_iterator(staging))
            folders.push_back(URL::fileURL(entry.path().string(), true));
        return folders;
    }

    // Members are initialised after the fixture base, whose tree they use, and before the
    // constructor body puts the server's entries. The listings come later, in the tests, so they
    // see those entries.
    Files files = make();
    ContainerFiles containers;
    // A path and no more: nothing is created here, so the folder's existence tells whether staging
    // made it.
    const std::string staging = tree.path("Caches/Clipboard.noindex");
};

TEST_F(ClipboardStagingTest, CopyItemsBecomeOrdinaryFilesInOrderAndKeepTheirNames)
{
    bring({"/one", "/two", "/done", "/done/inner"}, {"/one/report.txt", "/two/report.txt", "/done/inner/leaf.txt"});
    const URL plain = URL::fileURL(tree.file("plain.txt", "local"));
    const URL other = URL::fileURL(tree.file("other.txt", "local too"));

    // Plain files sit at positions 0 and 2 between the copy items, so the checks by index prove
    // both that order is kept and that plain URLs pass through unchanged.
    const std::vector<URL> staged =
        set().stageForClipboard({plain, at("/one/report.txt"), other, at("/two/report.txt"), at("/done")});
    ASSERT_EQ(staged.size(), 5u);
    EXPECT_EQ(staged[0], plain);
    EXPECT_EQ(staged[2], other);
    for (const std::size_t i : {1u, 3u}) {
        EXPECT_EQ(staged[i].lastPathComponent(), "report.txt");
        // rfind with position 0 is a starts-with test. The added slash keeps a sibling whose name
        // merely begins like the staging folder from matching.
        EXPECT_EQ(staged[i].path().rfind(staging + "/", 0), 0u) << staged[i].path();
    }
    EXPECT_NE(staged[1].deletingLastPathComponent(), staged[3].deletingLastPathComponent())
        << "one name, two staging folders";
    EXPECT_EQ(contents(staged[1]), "first report");
    EXPECT_EQ(contents(staged[3]), "second report");
    EXPECT_EQ(contents(staged[4].appendingPathComponent("inner").appendingPathComponent("leaf.txt")), "leaf");
    struct stat facts {};
    // The parent of the staged "done" is the folder made to hold it. st_mode also carries the file
    // type, hence the mask before comparing with 0700.
    ASSERT_EQ(::stat(staged[4].deletingLastPathComponent().path().c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0700u) << "a staging folder is the user's alone";
}

TEST_F(ClipboardStagingTest, WhatCannotBeStagedIsLeftOut)
{
    // The waiting tree is listed to its full depth but just ready.txt is fetched, so its leaf is
    // known and still lacks its bytes.
    bring({"/waiting", "/waiting/inner", "/waiting/inner/deep", "/one"}, {"/waiting/ready.txt"});
    // Without these preconditions the cases below could pass for the wrong reason, such as an item
    // that was never listed.
    ASSERT_TRUE(set().isPlaceholder(at("/waiting/inner/deep/leaf.txt")));
    ASSERT_TRUE(set().isPlaceholder(at("/one/report.txt")));
    const URL plain = URL::fileURL(tree.file("plain.txt", "local"));

    struct Case {
        const char* name;
        std::vector<URL> items;
        std::optional<URL> root;
        std::vector<URL> expected;
        // Whether the staging folder exists afterwards. It can be true with an empty result: the
        // item was dropped after the folder had been made.
        bool stagesSomething;
    };
    // A regular file can't have children, so creating a folder below it fails even for root.
    const std::string blocked = tree.file("blocked", "a file where the staging root goes");
    // One placeholder drops the whole folder that holds it: "/waiting" is left out although its
    // ready.txt was fetched, while the plain item beside it stays.
    const std::vector<Case> cases {
        {"only plain items", {plain}, std::nullopt, {plain}, false},
        {"a placeholder deep inside", {at("/waiting"), plain}, std::nullopt, {plain}, true},
        {"a file still on the server", {at("/one/report.txt")}, std::nullopt, {}, true},
        {"no staging root can be made", {plain, at("/waiting/ready.txt")}, URL::fileURL(blocked + "/Clipboard.noindex", true),
         {plain}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no staging folder, so the existence check speaks for that case
        // alone.
        std::filesystem::remove_all(staging);
        EXPECT_EQ(set(c.root).stageForClipboard(c.items), c.expected);
        EXPECT_EQ(std::filesystem::exists(staging), c.stagesSomething);
    }
    // The same file was dropped under the blocked root; staged here under the usual one, it shows
    // that the root was the cause.
    const std::vector<URL> ready = set().stageForClipboard({at("/waiting/ready.txt")});
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(contents(ready[0]), "ready");
}

TEST_F(ClipboardStagingTest, StagingFromLastRunIsRemovedAndNothingElse)
{
    bring({"/one"}, {"/one/report.txt"});
    const CopyProviders copies = set();
    const std::vector<URL> staged = copies.stageForClipboard({at("/one/report.txt")});
    ASSERT_EQ(staged.size(), 1u);
    // Placed in the staging folder's parent, so a removal that reached one level too high would
    // take it along.
    const std::string beside = tree.file("Caches/kept.txt", "kept");
    copies.removeClipboardStaging();
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_TRUE(std::filesystem::exists(beside));
    EXPECT_TRUE(std::filesystem::exists(at("/one/report.txt").path())) << "the copy itself stays";
}

// The fetched file is read-only, which must not stop its export from being made ordinary when
// the user is not root.
TEST_F(ClipboardStagingTest, AReadOnlyFetchedFileIsStagedUnderPermissionChecks)
{
    bring({"/one"}, {"/one/report.txt"});
    // Made after the fetch and alive to the end of the test, so staging and reading back both run
    // under it. Where it can't take effect the test is skipped, since a pass would prove nothing.
    const test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    const std::vector<URL> staged = set().stageForClipboard({at("/one/report.txt")});
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(contents(staged[0]), "first report");
}

// A copied server item, staged for the clipboard through ssh, arrives readable.
TEST_F(ClipboardStagingTest, AServerItemCopiedThroughSshIsStagedReadable)
{
    test::LoopbackSshd sshd {tree.folder("ssh")};
    // An empty text means the server started; otherwise it is the reason for skipping.
    if (const QString problem = sshd.start(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    const std::string served = tree.folder("served");
    tree.file("served/notes.txt", "served over ssh");
    QString skip;
    real = test::connectLoopback(sshd, skip);
    // A reason in skip excuses a missing connection; without one, the assertion below makes it a
    // failure.
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_TRUE(real);
    // The served folder's local path is also its path on the server, so the same string is mapped
    // into the copy tree.
    const URL folder = URL::fileURL(RemoteCopies::url(served, top()).path(), true);
    const URL item = folder.appendingPathComponent("notes.txt");
    runTask(files->refresh(folder));
    const CopyProviders copies = set();
    // The test names no file to fetch: preparing must bring whatever the listing did not, because
    // staging leaves placeholders out.
    runTask(CopyProviders::prepareForCopying(copies, {item}));
    const std::vector<URL> staged = copies.stageForClipboard({item});
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(contents(staged[0]), "served over ssh");
}

} // namespace
} // namespace vf
