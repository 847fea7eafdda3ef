/*
 * Changes folders on real servers through the file layer and checks both ends: what the server
 * then holds, and what the local copy shows. The S3 and ssh tests put a backend in `real`, let
 * make() build the file layer over it, and drive that layer with runTask. Watching wraps the S3
 * backend so that a test can look at, or interfere with, the moment just before a rename. The last
 * test leaves the file layer out and calls an SFTP backend directly, with local files that must be
 * refused.
 */
#include "Connections/SFTPClient.h"
#include "Platform/Error.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFilesFixture.h"
#include "Remote/S3Backend.h"
#include "Remote/SFTPBackend.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/S3Peer.h"
#include "TestSupport/SFTPPeers.h"
#include "TestSupport/ScopedVariable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <filesystem>

#include <unistd.h>

namespace vf {
namespace {

using test::runTask;

// A file that cannot be opened gives a marker text instead of an empty array, so it cannot pass
// for an empty file in a comparison.
QByteArray contents(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The set drops the order of the listing, so comparisons do not depend on how a server sorts its
// entries.
std::set<QString> namesIn(const std::vector<ListedEntry>& entries)
{
    std::set<QString> names;
    for (const ListedEntry& entry : entries)
        names.insert(entry.name);
    return names;
}

// A real backend seen from the side: what its folder holds just before each rename, and a
// rename that finds its destination taken by someone else when told so.
class Watching final : public RemoteBackend {
public:
    explicit Watching(std::shared_ptr<RemoteBackend> inner) : m_inner(std::move(inner)) {}

    // Replaced at every rename, so it describes the latest one.
    std::set<QString> beforeRename;
    // Put at the destination just before the rename goes on.
    std::optional<URL> takenBy;

    QCoro::Task<QString> home() override { return m_inner->home(); }
    QCoro::Task<std::vector<ListedEntry>> list(QString folder) override { return m_inner->list(std::move(folder)); }
    QCoro::Task<void> download(QString path, URL to, std::int64_t limit, Progress progress,
                               std::shared_ptr<StopFlag> stop, CancelToken token = {}) override
    {
        return m_inner->download(std::move(path), std::move(to), limit, std::move(progress), std::move(stop), token);
    }
    QCoro::Task<void> upload(URL from, QString path, std::optional<QDateTime> modified, Progress progress,
                             std::shared_ptr<StopFlag> stop, CancelToken token = {}) override
    {
        return m_inner->upload(std::move(from), std::move(path), std::move(modified), std::move(progress),
                               std::move(stop), token);
    }
    QCoro::Task<void> makeFolder(QString path) override { return m_inner->makeFolder(std::move(path)); }
    // The order matters. The folder is listed first, so beforeRename does not contain the
    // competing file; that file is then uploaded to the destination and is complete before the
    // inner rename begins. `to` is needed by all three steps and is therefore moved from in the
    // last one.
    QCoro::Task<void> rename(QString from, QString to) override
    {
        beforeRename = namesIn(co_await m_inner->list(RemotePath::parent(to)));
        if (takenBy)
            co_await m_inner->upload(*takenBy, to, std::nullopt, {}, std::make_shared<StopFlag>());
        co_await m_inner->rename(std::move(from), std::move(to));
    }
    QCoro::Task<void> remove(QString path) override { return m_inner->remove(std::move(path)); }
    QCoro::Task<std::optional<RemoteItemKind>> kind(QString path) override { return m_inner->kind(std::move(path)); }
    bool isAlive() const override { return m_inner->isAlive(); }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<RemoteBackend> m_inner;
};

class ServerChangesTest : public test::RemoteFilesTest {};

TEST_F(ServerChangesTest, ANewFileInABucketStaysHiddenUntilItIsComplete)
{
    test::S3Peer peer {QStringLiteral(VF_S3_PEER_DIR)};
    // A peer that cannot run here skips the test, while a peer that tried and failed makes it
    // fail.
    if (!peer.skipReason.isEmpty())
        GTEST_SKIP() << peer.skipReason.toStdString();
    ASSERT_TRUE(peer.failure.isEmpty()) << peer.failure.toStdString();
    server.kind = RemoteServer::Kind::s3;
    server.host = QStringLiteral("127.0.0.1");
    server.port = peer.port;
    server.bucket = QString::fromLatin1(test::S3Peer::bucket);
    server.region = QStringLiteral("us-east-1");
    server.accessKeyID = QString::fromLatin1(test::S3Peer::accessKey);
    save();
    const auto s3 = S3Backend::make(server, QString::fromLatin1(test::S3Peer::secret));
    const auto watching = std::make_shared<Watching>(s3);
    // The file layer goes through the wrapper; `s3` stays at hand so that the checks below can
    // list the bucket directly.
    real = watching;
    const std::string temporary = tree.folder("tmp");
    // Temporary files that honour TMPDIR land in this empty folder, which lets the last check see
    // whether one was left behind.
    const test::ScopedVariable tmpdir("TMPDIR", temporary);
    const auto files = make();
    runTask(files->makeFolder(QStringLiteral("notes"), top()));
    const URL notes = top().appendingPathComponent("notes", true);

    EXPECT_EQ(runTask(files->makeFile(QStringLiteral("plan.txt"), notes)), notes.appendingPathComponent("plan.txt"));
    // An assertion, because the next check dereferences begin(), which an empty set does not
    // allow. The folder was just made, so its one entry is the upload waiting for its rename.
    ASSERT_EQ(watching->beforeRename.size(), 1u);
    // A dot, the final name, ".vellfiles-" and eight upper-case hex digits, as in
    // ".plan.txt.vellfiles-0A1B2C3D".
    const QRegularExpression hidden(QStringLiteral("^\\.plan\\.txt\\.vellfiles-[0-9A-F]{8}$"));
    EXPECT_TRUE(hidden.match(*watching->beforeRename.begin()).hasMatch())
        << watching->beforeRename.begin()->toStdString();
    EXPECT_EQ(namesIn(runTask(s3->list(QStringLiteral("/notes")))), std::set<QString> {QStringLiteral("plan.txt")});
    EXPECT_TRUE(std::filesystem::exists(notes.path() + "/plan.txt")) << "listed again";

    // Someone else makes the name while the hidden upload waits for its rename.
    watching->takenBy = URL::fileURL(tree.file("theirs.txt", "theirs"));
    const QString sentence = QStringLiteral("“late.txt” is already there.");
    // ADD_FAILURE records that nothing was thrown and lets the checks after the block run, so the
    // state of the bucket is reported as well.
    try {
        runTask(files->makeFile(QStringLiteral("late.txt"), notes));
        ADD_FAILURE() << "a taken name was replaced";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), sentence);
    }
    // Here late.txt is the file Watching put there. A hidden upload that was not cleaned up would
    // appear as a third name.
    EXPECT_EQ(namesIn(runTask(s3->list(QStringLiteral("/notes")))),
              (std::set<QString> {QStringLiteral("late.txt"), QStringLiteral("plan.txt")}))
        << "the hidden upload is removed";
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "no local empty file stays";
}

TEST_F(ServerChangesTest, AFolderIsMadeRenamedFilledAndDeletedThroughSsh)
{
    test::LoopbackSshd sshd {tree.folder("ssh")};
    // start() returns a description of the problem, and an empty one means that sshd runs.
    if (const QString problem = sshd.start(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    const std::string served = tree.folder("served");
    std::shared_ptr<SFTPBackend> sftp;
    try {
        const auto record = RemoteServer::sftp(QString::fromLatin1(test::LoopbackSshd::host));
        sftp = runTask(SFTPBackend::connect(*record, {}, {}, sshd.sshWrapper()), std::chrono::seconds(30));
    } catch (const Error& error) {
        const QString log = sshd.log();
        // Without root, an sshd that turns the account down says something about this machine and
        // not about the backend, so the test is skipped. Other connection errors, and the same log
        // lines under root, fail with the log attached.
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by uid " << ::geteuid() << " does not let that account log in";
        FAIL() << error.message().toStdString() << "\n" << log.toStdString();
    }
    real = sftp;
    const auto files = make();
    // The place of the served folder inside the local copy, rebuilt as a folder URL.
    const URL folder = URL::fileURL(RemoteCopies::url(served, top()).path(), true);

    const URL made = runTask(files->makeFolder(QStringLiteral("made"), folder));
    // The server runs on this machine, so its side can be checked straight on the disk, without
    // going through SFTP again.
    EXPECT_TRUE(std::filesystem::is_directory(served + "/made"));
    const URL renamed = runTask(files->rename(made, QStringLiteral("renamed")));
    EXPECT_TRUE(std::filesystem::is_directory(served + "/renamed"));
    EXPECT_FALSE(std::filesystem::exists(served + "/made"));
    EXPECT_TRUE(std::filesystem::is_directory(renamed.path())) << "the copy shows the new name";

    // 20 MiB of changing bytes: the product is shifted by 8 and cut to one char, giving 0, 30, 61
    // and 92 for i = 0 to 3. Bytes that were dropped or shifted along would then show in the
    // comparison, which a file of zeros would hide.
    QByteArray big(20 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 8);
    // The size is passed explicitly because the data holds zero bytes, the first one at index 0,
    // where a plain C string would end.
    const std::string local = tree.file("big.bin", std::string_view(big.constData(), big.size()));
    std::mutex lock;
    std::vector<std::int64_t> progress;
    // The lock guards the vector while reports come in; the test reads it without the lock after
    // runTask has returned.
    const auto report = [&](std::int64_t bytes) {
        const std::lock_guard hold(lock);
        progress.push_back(bytes);
    };
    const auto placed = runTask(files->upload({URL::fileURL(local)}, URL::fileURL(renamed.path(), true), {},
                                              std::nullopt, std::make_shared<StopFlag>(), report),
                                std::chrono::seconds(60));
    EXPECT_EQ(placed.size(), 1u);
    EXPECT_EQ(contents(served + "/renamed/big.bin"), big);
    // At least three reports are wanted. The assertion also protects back() below from an empty
    // vector.
    ASSERT_GT(progress.size(), 2u) << "byte progress while it goes";
    // Reports are running totals, not the size of each piece, so they must not fall and must end
    // at the full 20,971,520 bytes.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), big.size());
    EXPECT_TRUE(std::filesystem::exists(renamed.path() + "/big.bin")) << "listed again";

    runTask(files->deleteItems({renamed}));
    EXPECT_FALSE(std::filesystem::exists(served + "/renamed"));
    EXPECT_FALSE(std::filesystem::exists(renamed.path())) << "the copy follows";
}

// A local file is read through one descriptor that never follows a link: a file swapped for a
// link to another of the user's files, or a FIFO, is refused and nothing reaches the server.
TEST_F(ServerChangesTest, AnUploadNeverFollowsALinkOrWaitsOnAFifo)
{
    VF_REQUIRE_SFTP_SERVER();
    const std::string served = tree.folder("served");
    const std::string secret = tree.file("secret.txt", "another of the user's files");
    struct Case {
        const char* name;
        std::string local;
    };
    // The link points to a readable file, so following it would let the upload succeed and the
    // throw check fail. The FIFO has no writer, so an ordinary blocking open would hang; the limit
    // of 20 seconds keeps that from stalling the run.
    const Case cases[] = {{"link", tree.symlink("swapped", secret)}, {"fifo", tree.fifo("pipe")}};
    const auto sftp =
        std::make_shared<SFTPBackend>(std::make_shared<SFTPClient>(test::sftpServer, std::vector<std::string>()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = QString::fromStdString(served + "/" + c.name);
        EXPECT_THROW(runTask(sftp->upload(URL::fileURL(c.local), target, std::nullopt, {}, std::make_shared<StopFlag>()),
                             std::chrono::seconds(20)),
                     Error);
        // An empty folder also rules out a partial upload under some other name.
        EXPECT_TRUE(std::filesystem::is_empty(served)) << "nothing reaches the server";
    }
}

} // namespace
} // namespace vf
