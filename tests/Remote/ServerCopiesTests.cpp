/*
 * Checks how local copies of server folders are filled: which files are fetched ahead, which stay
 * as placeholders, and which permission bits the copies get. A test fills the server side,
 * refreshes the folder through the file layer, waits for the fetches that go on in the background,
 * and then looks at the copy on disk. One test uses an SFTP server and the modes of its files; the
 * other uses an S3 store, where an object changes after it was listed.
 */
#include "Connections/S3Error.h"
#include "Connections/SFTPClient.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFilesFixture.h"
#include "Remote/S3Backend.h"
#include "Remote/SFTPBackend.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/S3Peer.h"
#include "TestSupport/SFTPPeers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <filesystem>

#include <sys/stat.h>

namespace vf {
namespace {

using test::runTask;
using test::waitUntil;

QByteArray contents(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Whether uid 65534 can read the file, asked in a child that dropped every privilege (or that
// already runs as that user).
bool nobodyReads(const std::string& path)
{
    // Already running as that user, the process can simply try to open the file.
    if (::geteuid() == 65534) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly);
    }
    // setpriv changes user and group and drops the supplementary groups and inheritable
    // capabilities before cat opens the file, so root's own rights do not decide the answer. A
    // child that cannot start or takes over 10 seconds also counts as "cannot read"; the check on
    // the shared file, which expects true, shows that the child does work.
    QProcess child;
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", "--",
                                            "cat", QString::fromStdString(path)});
    return child.waitForFinished(10'000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// Copies of real servers: OpenSSH's sftp-server run directly, and an S3-compatible store.
class ServerCopiesTest : public test::RemoteFilesTest {
protected:
    // Polls until the server has no entry in the eager map or an empty one. The state is read
    // inside isolated(), not directly from the test. A timeout ends this helper alone, and the
    // calling test goes on to its own checks.
    void waitForEagerFetches(RemoteFiles& files)
    {
        const QString id = server.id;
        ASSERT_TRUE(waitUntil([&] {
            return runTask(files.isolated([id](RemoteFiles& f) {
                const auto found = f.state().eager.find(id);
                return found == f.state().eager.end() || found->second.empty();
            }));
        }));
    }
};

TEST_F(ServerCopiesTest, AnSFTPFolderListsAndFetchesByteExactAndOnlyFetchedFilesAreReadable)
{
    VF_REQUIRE_SFTP_SERVER();
    const std::string served = tree.folder("served");
    tree.file("served/private.txt", "only the owner's group");
    tree.file("served/shared.txt", "anyone may read this");
    ::chmod((served + "/private.txt").c_str(), 0640);
    ::chmod((served + "/shared.txt").c_str(), 0644);
    tree.folder("served/sub");
    real = std::make_shared<SFTPBackend>(std::make_shared<SFTPClient>(test::sftpServer, std::vector<std::string>()));
    const auto files = make();
    const URL copy = RemoteCopies::url(served, top());
    runTask(files->refresh(copy));
    // Fetches go on after refresh() has returned, so looking at the files earlier would race with
    // them.
    waitForEagerFetches(*files);

    const std::string shared = copy.path() + "/shared.txt";
    const std::string privateFile = copy.path() + "/private.txt";
    struct stat status {};
    ASSERT_EQ(::lstat(privateFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0u) << "listed 0640: not fetched ahead, a placeholder";
    // The length of "only the owner's group": the placeholder shows the size of the real file
    // although its contents are not there yet.
    EXPECT_EQ(status.st_size, 22);
    EXPECT_EQ(contents(shared), "anyone may read this") << "others may read it: fetched ahead";
    EXPECT_TRUE(std::filesystem::is_directory(copy.path() + "/sub"));

    // Let uid 65534 reach the files; what it may read is then up to the files' own bits.
    for (URL folder = copy; folder.path().size() >= tree.root().size(); folder = folder.deletingLastPathComponent())
        ::chmod(folder.path().c_str(), 0755);
    EXPECT_FALSE(nobodyReads(privateFile)) << "a placeholder has no read bit";
    runTask(files->fetch({URL::fileURL(privateFile)}));
    EXPECT_EQ(contents(privateFile), "only the owner's group");
    ASSERT_EQ(::lstat(privateFile.c_str(), &status), 0);
    // Listed as 0640 and stored as 0440: the group keeps its read bit, and the owner loses the
    // write bit.
    EXPECT_EQ(status.st_mode & 07777, 0440u);
    EXPECT_TRUE(nobodyReads(shared)) << "listed 0644: others read the fetched file";
    // The expected answer depends on who runs the test: uid 65534 owns the copy if it made it, and
    // any other runner expects a refusal.
    EXPECT_EQ(nobodyReads(privateFile), ::geteuid() == 65534) << "listed 0640: its owner reads it, others still may not";
}

TEST_F(ServerCopiesTest, AnS3FolderFetchesEveryFileAheadAndRefusesOneThatGrew)
{
    test::S3Peer peer {QStringLiteral(VF_S3_PEER_DIR)};
    if (!peer.skipReason.isEmpty())
        GTEST_SKIP() << peer.skipReason.toStdString();
    ASSERT_TRUE(peer.failure.isEmpty()) << peer.failure.toStdString();
    saveBucket(peer.port);
    const auto s3 = S3Backend::make(server, QString::fromLatin1(test::S3Peer::secret));
    real = s3;
    // Writes to the bucket without the file layer, which therefore learns nothing of the change.
    // The same local path is reused and truncated each time, and the file is closed before the
    // upload so that buffered bytes are on disk.
    const auto upload = [&](const QString& key, const QByteArray& bytes) {
        const std::string local = tree.path("upload");
        QFile file(QString::fromStdString(local));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        runTask(s3->upload(URL::fileURL(local), key, std::nullopt, {}, std::make_shared<StopFlag>()));
    };
    const QByteArray large(300'000, 'L');
    upload("/docs/small.txt", "fetched ahead from the bucket");
    upload("/docs/large.bin", large);
    const auto files = make();
    const URL docs = top().appendingPathComponent("docs", true);
    runTask(files->refresh(docs));
    waitForEagerFetches(*files);
    EXPECT_EQ(contents(docs.path() + "/small.txt"), "fetched ahead from the bucket");

    const URL grown = docs.appendingPathComponent("large.bin");
    // The folder was listed with 300,000 bytes for this key, and the bucket now holds 300,004.
    upload("/docs/large.bin", large + "more");
    try {
        runTask(files->fetch({grown}));
        ADD_FAILURE() << "a file that grew is refused";
    } catch (const S3Error& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("It changed in the bucket while it was being read. Reload the folder and try again."));
    }
    struct stat status {};
    ASSERT_EQ(::lstat(grown.path().c_str(), &status), 0);
    // No read or write bit for anyone: the failed fetch did not turn the placeholder into a
    // readable file.
    EXPECT_EQ(status.st_mode & 0666, 0u) << "the placeholder stays";
    // Nothing of the refused download is left in the folder for fetches in progress.
    EXPECT_TRUE(std::filesystem::is_empty(store().root().path() + "/.fetching"));

    // Listing the folder again picks up the new size, after which the same fetch that was refused
    // above succeeds.
    std::function<QCoro::Task<void>(RemoteFiles&)> relisting = [docs](RemoteFiles& f) { return f.relist(docs); };
    runTask(files->isolatedTask<void>(std::move(relisting)), std::chrono::seconds(20));
    runTask(files->fetch({grown}));
    EXPECT_EQ(contents(grown.path()), large + "more");
}

} // namespace
} // namespace vf
