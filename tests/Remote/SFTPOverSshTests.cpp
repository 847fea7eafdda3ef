#include "Platform/HeldRecord.h"
#include "Remote/SFTPBackend.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::runTask;

// Through /usr/bin/ssh and a real sshd on loopback, with the host key checked as the user's
// configuration says (here: strictly, against a known_hosts of the test's own).
class SFTPOverSshTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString problem = sshd.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
    }

    QCoro::Task<std::shared_ptr<SFTPBackend>> connect()
    {
        const auto server = RemoteServer::sftp(QString::fromLatin1(test::LoopbackSshd::host));
        return SFTPBackend::connect(*server, {}, {}, sshd.sshWrapper());
    }

    // An unprivileged account may not log in to an sshd it runs itself (a locked account such as
    // nobody's): that is the machine's rule, not a fault of the client.
    void skipWhenLoginIsNotAllowed(const QString& failure)
    {
        const QString log = sshd.log();
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by uid " << ::geteuid() << " does not let that account log in: "
                         << log.trimmed().toStdString() << " (" << failure.toStdString() << ")";
    }

    test::TempTree tree;
    test::LoopbackSshd sshd {tree.folder("ssh")};
};

TEST_F(SFTPOverSshTests, TheKnownHostKeyConnectsAndLists)
{
    tree.file("served/a.txt", "over ssh");
    std::shared_ptr<SFTPBackend> backend;
    try {
        backend = runTask(connect(), std::chrono::seconds(30));
    } catch (const Error& error) {
        skipWhenLoginIsNotAllowed(error.message());
        if (IsSkipped())
            return;
        FAIL() << error.message().toStdString() << "\n" << sshd.log().toStdString();
    }
    EXPECT_TRUE(backend->isAlive());
    const auto entries = runTask(backend->list(QString::fromStdString(tree.path("served"))));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].size, 8);

    const URL local = URL::fileURL(tree.path("copy"), false);
    runTask(backend->download(QString::fromStdString(tree.path("served/a.txt")), local, 1000, {},
                              std::make_shared<StopFlag>()));
    QFile copy(QString::fromStdString(local.path()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "over ssh");

    // A local file its owner may not write, as a copy of a server's file is, lands with the
    // server's default mode, not read-only.
    const std::string readOnly = tree.file("read-only.txt", "a copy");
    ::chmod(readOnly.c_str(), 0444);
    const std::string sent = tree.path("served/sent.txt");
    runTask(backend->upload(URL::fileURL(readOnly), QString::fromStdString(sent), std::nullopt, {},
                            std::make_shared<StopFlag>()));
    struct stat status {};
    ASSERT_EQ(::stat(sent.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & 0777, 0444u);
    EXPECT_TRUE(status.st_mode & S_IWUSR) << std::oct << (status.st_mode & 0777);
    backend->close();
    EXPECT_FALSE(backend->isAlive());
}

// "SHA256:…" of a public key file, as ssh-keygen prints it.
QString fingerprintOf(const std::string& publicKey)
{
    QProcess keygen;
    keygen.start("ssh-keygen", {"-l", "-E", "sha256", "-f", QString::fromStdString(publicKey)});
    keygen.waitForFinished(10'000);
    const QList<QByteArray> words = keygen.readAllStandardOutput().split(' ');
    return words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
}

// An unknown key is refused when ssh may ask but nobody can answer (no askpass helper, and ssh
// runs in a session without a terminal, so it fails at once instead of waiting on the launching
// terminal).
TEST_F(SFTPOverSshTests, AnUnknownHostKeyIsRefused)
{
    sshd.forgetAllHostKeys();
    try {
        runTask(connect(), std::chrono::seconds(30));
        ADD_FAILURE() << "connected to a server whose key is not known";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error.kind, SFTPError::Kind::disconnected);
        EXPECT_TRUE(error.message().startsWith("The connection to the server ended: ")) << error.message().toStdString();
        EXPECT_TRUE(error.message().endsWith("Host key verification failed.")) << error.message().toStdString();
    }
}

// A changed key is refused in the program's words, with both keys' fingerprints and where the old
// one is kept; it stays refused on every try until the old key is removed.
TEST_F(SFTPOverSshTests, AChangedHostKeyIsRefusedUntilTheOldKeyIsRemoved)
{
    sshd.forgetRealHostKey();
    const std::string knownHosts = tree.path("ssh/known_hosts");
    const QString now = fingerprintOf(tree.path("ssh/host_ed25519.pub"));
    const QString before = fingerprintOf(tree.path("ssh/other_host.pub"));
    ASSERT_TRUE(now.startsWith("SHA256:") && before.startsWith("SHA256:") && now != before);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            runTask(connect(), std::chrono::seconds(30));
            ADD_FAILURE() << "connected to a server whose key changed";
        } catch (const SFTPBackend::HostKeyChanged& changed) {
            EXPECT_EQ(changed.message(), "“vf-test” presents a different host key than before. Someone may be "
                                         "intercepting the connection, or the server was reinstalled.");
            EXPECT_EQ(changed.newFingerprint, now);
            EXPECT_EQ(changed.oldFingerprint, before);
            EXPECT_EQ(changed.knownHosts.toStdString(), knownHosts);
            EXPECT_EQ(changed.line, 1);
            const QString details = changed.details();
            EXPECT_TRUE(details.contains("Host key now: " + now)) << details.toStdString();
            EXPECT_TRUE(details.contains("Host key before: " + before)) << details.toStdString();
            EXPECT_TRUE(details.contains(QStringLiteral("ssh-keygen -f \"%1\" -R \"vf-test\"")
                                             .arg(QString::fromStdString(knownHosts))))
                << details.toStdString();
        }
    }

    // The command the details give, run by the user, lets the server in.
    QProcess keygen;
    keygen.start("ssh-keygen", {"-f", QString::fromStdString(knownHosts), "-R", "vf-test"});
    ASSERT_TRUE(keygen.waitForFinished(10'000));
    ASSERT_EQ(keygen.exitCode(), 0) << keygen.readAllStandardError().toStdString();
    // ssh now meets an unknown key: refused under strict checking, but no longer as changed.
    EXPECT_THROW(runTask(connect(), std::chrono::seconds(30)), SFTPError);
}

// An upload killed mid-way leaves its hidden temporary on the server; the next connection to
// that server removes it, and nothing the program did not record (a look-alike name stays).
TEST_F(SFTPOverSshTests, TheNextConnectionRemovesWhatAKilledUploadLeft)
{
    const std::string data = tree.folder("data");
    const test::ScopedVariable dataHome("XDG_DATA_HOME", data);
    const std::string served = tree.folder("served");
    const std::string big = tree.file("big.bin");
    ASSERT_EQ(::truncate(big.c_str(), 256 << 20), 0);
    const std::string lookAlike = tree.file("served/.big.bin.vellfiles-0123ABCD", "not the program's");
    const auto server = RemoteServer::sftp(QString::fromLatin1(test::LoopbackSshd::host));
    ASSERT_TRUE(server);
    QProcess victim;
    victim.setProcessChannelMode(QProcess::MergedChannels);
    victim.start(QStringLiteral(VF_UPLOAD_VICTIM),
                 {QString::fromStdString(sshd.sshWrapper()), server->id, QString::fromStdString(big),
                  QString::fromStdString(served + "/big.bin"), QString::fromStdString(data)});
    ASSERT_TRUE(victim.waitForStarted());
    // Killed while its hidden temporary grows on the server.
    std::string temporary;
    const auto growing = [&] {
        for (const QString& name : QDir(QString::fromStdString(served)).entryList(QDir::Files | QDir::Hidden)) {
            const std::string path = served + "/" + name.toStdString();
            struct stat st {};
            if (path != lookAlike && name.startsWith(QStringLiteral(".big.bin.vellfiles-"))
                && ::stat(path.c_str(), &st) == 0 && st.st_size > 0)
                temporary = path;
        }
        return !temporary.empty() || victim.state() == QProcess::NotRunning;
    };
    ASSERT_TRUE(test::waitUntil(growing, std::chrono::seconds(60)));
    if (temporary.empty()) {
        skipWhenLoginIsNotAllowed(QString::fromUtf8(victim.readAll()));
        if (IsSkipped())
            return;
        FAIL() << "the upload never started: " << victim.readAll().toStdString() << sshd.log().toStdString();
    }
    ::kill(pid_t(victim.processId()), SIGKILL);
    ASSERT_TRUE(victim.waitForFinished(30'000));
    ASSERT_EQ(::access(temporary.c_str(), F_OK), 0) << "the kill left the temporary";

    const auto backend = runTask(SFTPBackend::connect(*server, {}, {}, sshd.sshWrapper()), std::chrono::seconds(30));
    EXPECT_TRUE(backend->isAlive());
    EXPECT_NE(::access(temporary.c_str(), F_OK), 0) << "the next connection removed the temporary";
    EXPECT_EQ(::access(lookAlike.c_str(), F_OK), 0) << "a name the program did not record stays";
    EXPECT_NE(::access((served + "/big.bin").c_str(), F_OK), 0);
    EXPECT_EQ(HeldRecord::unheld(SFTPBackend::uploadRecordFolder()).size(), 0u);
}

// Every test over the loopback sshd begins once its first login has succeeded: a login that
// cannot succeed fails the test at once, with ssh's words and sshd's log, rather than skipping it
// or leaving the test to meet the refusal later.
TEST(LoopbackSshdFixture, AFirstLoginThatCannotSucceedFailsWithSshsWordsAndSshdsLog)
{
    test::TempTree tree;
    {
        test::LoopbackSshd usable {tree.folder("usable")};
        if (const QString problem = usable.start(); !problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
    }
    // sshd reads no key from a folder, so it refuses the client's.
    const std::string folder = tree.folder("refusing");
    ASSERT_EQ(::mkdir((folder + "/authorized_keys").c_str(), 0700), 0);
    test::LoopbackSshd sshd {folder};
    QString problem;
    EXPECT_NONFATAL_FAILURE(problem = sshd.start(), "Permission denied");
    EXPECT_TRUE(problem.contains(QLatin1String("Permission denied"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QLatin1String("Server listening on 127.0.0.1"))) << "sshd's log: " << problem.toStdString();
}

} // namespace
} // namespace vf
