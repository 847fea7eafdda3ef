/*
 * Follows the credentials of a connect from where they are kept or asked for to where they are
 * used. For SFTP, the connector builds environment variables that make ssh call a helper, and
 * AskpassPrompt turns ssh's prompt plus those variables into a kind, a title, a shown text and an
 * answer. For S3, the secret comes from the keyring and no helper is involved. The first tests
 * check these pieces one by one; the fixture then runs ssh against a loopback sshd with a
 * recording script as the helper. The last test goes through the sessions, where a lost connection
 * decides whether ssh may ask.
 */
#include "Askpass/AskpassPrompt.h"
#include "Remote/RemoteServices.h"
#include "Remote/RemoteSessions.h"
#include "TestSupport/RemoteLayer.h"
#include "Connections/SFTPClient.h"
#include "Remote/RemoteConnector.h"
#include "Remote/RemoteError.h"
#include "Remote/S3Backend.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::runTask;
using test::waitUntil;

// Only the fields common to both kinds are set; a test that needs a bucket, a region or an access
// key adds them.
RemoteServer named(const QString& name, RemoteServer::Kind kind = RemoteServer::Kind::sftp)
{
    RemoteServer server;
    server.id = RemoteServer::newUUIDText();
    server.kind = kind;
    server.name = name;
    server.host = QStringLiteral("box.example");
    return server;
}

// A file that cannot be opened reads as empty. The tests rely on this: the script creates
// "prompts" when ssh first asks, so an empty result means that nothing was asked.
QByteArray readAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(RemoteConnector, TheAskpassEnvironmentNamesTheServerAndTheHelper)
{
    test::TempTree tree;
    const std::string helper = tree.file("askpass", "#!/bin/sh\n");
    ::chmod(helper.c_str(), 0755);
    const auto environment = RemoteConnector::askpassEnvironment(named(QStringLiteral("A “B”")), helper);
    // Nine variables are checked by name below; the count also notices one that is added or lost.
    ASSERT_EQ(environment.size(), 10u);
    EXPECT_EQ(environment.at("SSH_ASKPASS"), helper);
    // With "force", ssh uses the helper even when a terminal is available. Otherwise it could put
    // its question there.
    EXPECT_EQ(environment.at("SSH_ASKPASS_REQUIRE"), "force");
    EXPECT_EQ(environment.at("VELLFILES_ASKPASS"), "1");
    // The name goes in as it is, so its own quotation marks end up inside those of the title.
    EXPECT_EQ(environment.at("VELLFILES_ASKPASS_LOGIN_TITLE"), "Log in to “A “B””");
    EXPECT_EQ(environment.at("VELLFILES_ASKPASS_TRUST_TITLE"), "Connect to “A “B””?");
    EXPECT_EQ(environment.at("VELLFILES_ASKPASS_LOGIN"), "Log In");
    EXPECT_EQ(environment.at("VELLFILES_ASKPASS_CONNECT"), "Connect");
    EXPECT_EQ(environment.at("VELLFILES_ASKPASS_CANCEL"), "Cancel");
    // The placeholders stay unfilled here, because the key type and the fingerprint are known only
    // once ssh has asked. AskpassPrompt puts them in from the prompt.
    EXPECT_EQ(environment.at("VELLFILES_ASKPASS_FINGERPRINT"), "Its %1 key fingerprint is %2.");

    // All or nothing: a helper that is missing, not executable or a folder gives no variables.
    const std::string plain = tree.file("plain", "#!/bin/sh\n");
    ::chmod(plain.c_str(), 0644);
    for (const std::string& program : {tree.path("missing"), plain, tree.folder("folder"), std::string()})
        EXPECT_TRUE(RemoteConnector::askpassEnvironment(named(QStringLiteral("x")), program).empty()) << program;
}

TEST(RemoteConnector, TheProgramsHelperIsFoundBesideIt)
{
    const std::string helper = RemoteConnector::askpassProgram();
    // Only the end of the path is compared, with its ".." unresolved, since the part before it
    // depends on where the test program lies.
    EXPECT_TRUE(helper.ends_with("/../libexec/vellfiles/vellfiles-askpass")) << helper;
    EXPECT_EQ(::access(helper.c_str(), X_OK), 0) << helper;
}

TEST(RemoteConnector, S3ConnectsWithoutTrafficOrFailsAtOnceWithoutASecret)
{
    RemoteServer server = named(QStringLiteral("Photos"), RemoteServer::Kind::s3);
    server.bucket = QStringLiteral("photos");
    server.region = QStringLiteral("eu-west-1");
    server.accessKeyID = QStringLiteral("AKIAEXAMPLE");
    const RemoteConnector& connector = RemoteConnector::native();
    // The host from named() is under the reserved "example" domain, so a connect that had to reach
    // it could not succeed. Getting a backend shows that none was tried.
    const auto backend = runTask(connector.connect(server, QStringLiteral("secret"), {}));
    EXPECT_TRUE(std::dynamic_pointer_cast<S3Backend>(backend));
    try {
        runTask(connector.connect(server, std::nullopt, {}));
        FAIL() << "connected without a secret";
    } catch (const RemoteError& error) {
        EXPECT_EQ(error.message(),
                  "There’s no secret key for this bucket in your keyring. Edit the server to add it.");
    }
    // The access key ID is needed as much as the secret: without it the connect fails although a
    // secret is given.
    server.accessKeyID.reset();
    EXPECT_THROW(runTask(connector.connect(server, QStringLiteral("secret"), {})), RemoteError);
}

// Counts lookups: an SFTP record must never reach the keyring.
class CountingSecrets final : public KeyStore {
public:
    int finds = 0;
    // Answers the same for whatever is asked, so the test can recognise the keyring's value when
    // it reaches the connector.
    Lookup find(const std::string&, const std::string&) override
    {
        ++finds;
        return std::optional<QByteArray>(QByteArray("from keyring"));
    }
    Added add(const Item&, QByteArrayView) override { return {}; }
};

// Plays the connector's part: it notes the secret it was handed and then fails, so makeBackend
// ends in a RemoteError without a real connection.
QCoro::Task<std::shared_ptr<RemoteBackend>> recordSecret(std::shared_ptr<std::optional<QString>> seen, RemoteServer,
                                                         std::optional<QString> secret, CancelToken)
{
    *seen = std::move(secret);
    throw RemoteError::unknownServer();
    // Not reached, but it makes the function a coroutine. Without it the error would be thrown by
    // the call itself instead of through the returned task.
    co_return std::shared_ptr<RemoteBackend>();
}

TEST(RemoteConnector, MakeBackendReadsTheKeyringForS3Only)
{
    auto secrets = std::make_shared<CountingSecrets>();
    const RemoteKeychain keychain(secrets);
    auto seen = std::make_shared<std::optional<QString>>();
    const RemoteConnector recording {[seen](RemoteServer server, std::optional<QString> secret, CancelToken token) {
        return recordSecret(seen, std::move(server), std::move(secret), std::move(token));
    }};
    // The SFTP record passes through with no lookup and no secret, since ssh does its own asking.
    // The S3 record below raises the count to exactly one and hands the found value on.
    EXPECT_THROW(runTask(RemoteConnector::makeBackend(named(QStringLiteral("Box")), recording, &keychain, {})),
                 RemoteError);
    EXPECT_EQ(secrets->finds, 0);
    EXPECT_FALSE(*seen);
    EXPECT_THROW(runTask(RemoteConnector::makeBackend(named(QStringLiteral("Photos"), RemoteServer::Kind::s3),
                                                      recording, &keychain, {})),
                 RemoteError);
    EXPECT_EQ(secrets->finds, 1);
    EXPECT_EQ(*seen, QStringLiteral("from keyring"));
}

TEST(AskpassPrompt, AnswersOnlyStartsMadeByTheProgram)
{
    const std::map<std::string, std::string> ours {{"VELLFILES_ASKPASS", "1"},
                                                   {"VELLFILES_ASKPASS_TRUST_TITLE", "Connect to “Box”?"},
                                                   {"VELLFILES_ASKPASS_LOGIN_TITLE", "Log in to “Box”"}};
    EXPECT_FALSE(AskpassPrompt::make(QStringLiteral("Password:"), {}));
    // The marker has to have the expected value; being set to something else is not enough.
    EXPECT_FALSE(AskpassPrompt::make(QStringLiteral("Password:"), {{"VELLFILES_ASKPASS", "yes"}}));
    // The prompt's text decides the kind, and the kind decides the title: a yes/no question takes
    // the trust title, a passphrase prompt the login title.
    const auto trust = AskpassPrompt::make(
        QStringLiteral("Are you sure you want to continue connecting (yes/no/[fingerprint])? "), ours);
    ASSERT_TRUE(trust);
    EXPECT_EQ(trust->kind, AskpassPrompt::Kind::trust);
    EXPECT_EQ(trust->title, QStringLiteral("Connect to “Box”?"));
    // Agreeing to a host key always sends the word ssh expects, whatever was typed. For a secret,
    // the typed text goes through unchanged.
    EXPECT_EQ(trust->answer(QStringLiteral("typed")), QStringLiteral("yes"));
    const auto secret = AskpassPrompt::make(QStringLiteral("Enter passphrase for key '/k': "), ours);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->kind, AskpassPrompt::Kind::secret);
    EXPECT_EQ(secret->title, QStringLiteral("Log in to “Box”"));
    EXPECT_EQ(secret->answer(QStringLiteral("typed")), QStringLiteral("typed"));

    QProcess helper;
    // The helper starts without the marker. It must then leave standard output empty, because ssh
    // would read what is printed there as the answer.
    helper.setProcessEnvironment(QProcessEnvironment());
    helper.start(QString::fromStdString(RemoteConnector::askpassProgram()), {QStringLiteral("Password:")});
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitCode(), 2);
    EXPECT_TRUE(helper.readAllStandardOutput().isEmpty());
}

TEST(AskpassPrompt, TheHostKeyQuestionReadsAsTheProgramsSentence)
{
    RemoteServer box;
    box.name = QStringLiteral("Box");
    // The real helper's path is needed: for a program that cannot be run the environment is empty,
    // and there would be no sentence to fill.
    std::map<std::string, std::string> environment = RemoteConnector::askpassEnvironment(box, RemoteConnector::askpassProgram());
    ASSERT_FALSE(environment.empty());
    // Where ssh gives a fingerprint line, just its two values are used. From "ECDSA key
    // fingerprint is SHA256:abc." come "ECDSA" and "SHA256:abc", giving "Its ECDSA key fingerprint
    // is SHA256:abc." with a single full stop; the lines about other known names are dropped.
    const struct {
        const char* prompt;
        const char* shown;
    } cases[] = {
        {"The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be established.\n"
         "ED25519 key fingerprint is SHA256:q2Zt1Q+gWz/3NcP0aE7j8m0Vb1uVv6xJb4fYb2YH9Ks.\n"
         "This key is not known by any other names.\n"
         "Are you sure you want to continue connecting (yes/no/[fingerprint])? ",
         "Its ED25519 key fingerprint is SHA256:q2Zt1Q+gWz/3NcP0aE7j8m0Vb1uVv6xJb4fYb2YH9Ks."},
        {"The authenticity of host 'nas (10.0.0.2)' can't be established.\n"
         "ECDSA key fingerprint is SHA256:abc.\n"
         "This host key is known by the following other names/addresses:\n"
         "    ~/.ssh/known_hosts:4: nas.local\n"
         "Are you sure you want to continue connecting (yes/no/[fingerprint])? ",
         "Its ECDSA key fingerprint is SHA256:abc."},
        // A wording ssh may use one day: its lines stay, its terminal question goes.
        {"Host key for box is new.\nContinue (yes/no)? ", "Host key for box is new."},
    };
    for (const auto& c : cases) {
        const auto asked = AskpassPrompt::make(QString::fromUtf8(c.prompt), environment);
        ASSERT_TRUE(asked) << c.prompt;
        EXPECT_EQ(asked->kind, AskpassPrompt::Kind::trust) << c.prompt;
        EXPECT_EQ(asked->shown, QString::fromUtf8(c.shown)) << c.prompt;
        EXPECT_FALSE(asked->shown.contains(QLatin1String("yes/no"))) << c.prompt;
    }
    const auto secret = AskpassPrompt::make(QStringLiteral("Enter passphrase for key '/k': "), environment);
    ASSERT_TRUE(secret);
    // A prompt for a secret is shown word for word, including its trailing space.
    EXPECT_EQ(secret->shown, QStringLiteral("Enter passphrase for key '/k': "));
}

// ssh asking through the connector's environment, against a real sshd: a script stands in for
// the helper, records what ssh passed it and gives the test's answer.
class AskpassOverSsh : public ::testing::Test {
protected:
    void SetUp() override
    {
        // start() returns a description of what went wrong, empty on success. Skipping in SetUp
        // also keeps the test's body from running.
        const QString problem = sshd.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        // Prompts are appended, so a second question would show up, while the environment file is
        // rewritten and holds the latest call. The last command prints the answer to standard
        // output, where ssh reads it.
        script = tree.file("askpass.sh",
                           "#!/bin/sh\n"
                           "printf '%s\\n' \"$1\" >> '" + tree.path("prompts") + "'\n"
                           "env | grep -E '^(SSH_ASKPASS|VELLFILES_ASKPASS)' | sort > '" + tree.path("environment") + "'\n"
                           "cat '" + tree.path("answer") + "'\n");
        ::chmod(script.c_str(), 0755);
    }
    // The script reads this file when ssh asks, so a test can change the answer between two
    // connects.
    void answer(const char* text) { tree.file("answer", std::string(text) + "\n"); }
    std::shared_ptr<RemoteBackend> connect()
    {
        RemoteServer server = *RemoteServer::sftp(QString::fromLatin1(test::LoopbackSshd::host));
        server.name = QStringLiteral("Test box");
        // Calls the connector directly, without a saved record or a session. No secret is passed,
        // so ssh has to use its key or ask the helper.
        return runTask(RemoteConnector::with(script, sshd.sshWrapper()).connect(server, std::nullopt, {}),
                       std::chrono::seconds(30));
    }
    // The connected backend; none after a failure, or a skip when the machine does not let an
    // unprivileged account log in to an sshd it runs itself (a locked account such as nobody's).
    void logIn(std::shared_ptr<RemoteBackend>& backend)
    {
        // The backend is an out parameter because GTEST_SKIP returns from the function it stands
        // in, which must be void. That return leaves only logIn(), so callers have to stop by
        // themselves when the backend is null.
        try {
            backend = connect();
        } catch (const Error& error) {
            const QString log = sshd.log();
            // For root this excuse does not count, and a refused login is a failure.
            if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
                GTEST_SKIP() << "sshd run by uid " << ::geteuid() << " does not let that account log in";
            ADD_FAILURE() << error.message().toStdString();
        }
    }

    // Declared before `sshd`, which keeps its files in this tree's "ssh" folder; the tests read
    // known_hosts and the client key from there.
    test::TempTree tree;
    test::LoopbackSshd sshd {tree.folder("ssh")};
    std::string script;
};

TEST_F(AskpassOverSsh, AnUnknownHostKeyIsAskedAboutAndTrustedOnlyOnYes)
{
    sshd.forgetAllHostKeys();
    answer("no");
    try {
        connect();
        FAIL() << "connected although the key was refused";
    } catch (const SFTPError& error) {
        EXPECT_TRUE(error.message().endsWith("Host key verification failed.")) << error.message().toStdString();
    }
    const QByteArray prompt = readAll(tree.path("prompts"));
    EXPECT_TRUE(prompt.contains("The authenticity of host")) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains("fingerprint is SHA256:")) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains("Are you sure you want to continue connecting (yes/no/[fingerprint])?"));
    const QByteArray environment = readAll(tree.path("environment"));
    // One line per variable, the same ten that askpassEnvironment() returns: ssh hands all of them
    // on to its helper.
    EXPECT_EQ(environment.count('\n'), 10) << environment.toStdString();
    EXPECT_TRUE(environment.contains("VELLFILES_ASKPASS_TRUST_TITLE=Connect to “Test box”?\n"));
    EXPECT_TRUE(environment.contains("SSH_ASKPASS_REQUIRE=force\n"));
    // Refusing must leave no trace. An entry here would also keep the second connect below from
    // asking again.
    EXPECT_TRUE(readAll(tree.path("ssh/known_hosts")).isEmpty());
    // The window says ssh's question as the program's sentence.
    RemoteServer box;
    box.name = QStringLiteral("Test box");
    // Uses the prompt ssh has really sent, so a change in its wording would show here. Trimming
    // takes off the line end that the script added.
    const auto asked = AskpassPrompt::make(QString::fromUtf8(prompt.trimmed()),
                                           RemoteConnector::askpassEnvironment(box, RemoteConnector::askpassProgram()));
    ASSERT_TRUE(asked);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Its ED25519 key fingerprint is SHA256:[A-Za-z0-9+/]+\\.$")).match(asked->shown).hasMatch())
        << asked->shown.toStdString();

    // The host is still unknown after the refusal, so the same question comes again and only the
    // answer differs.
    answer("yes");
    std::shared_ptr<RemoteBackend> backend;
    logIn(backend);
    if (!backend)
        return;
    EXPECT_TRUE(backend->isAlive());
    EXPECT_TRUE(readAll(tree.path("ssh/known_hosts")).contains("ssh-ed25519"));
    backend->close();
}

TEST_F(AskpassOverSsh, AnEncryptedKeyAsksForItsPassphrase)
{
    const std::string key = tree.path("ssh/client_key");
    // Changes the passphrase in place from none to "right horse". The key pair stays the same, so
    // sshd still accepts it and ssh lacks nothing but the passphrase.
    ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-p", "-P", "", "-N", "right horse", "-f",
                                               QString::fromStdString(key)}),
              0);
    answer("right horse");
    std::shared_ptr<RemoteBackend> backend;
    logIn(backend);
    if (!backend)
        return;
    EXPECT_TRUE(backend->isAlive());
    // Exactly one question, and none about the host key, which this test has not made ssh forget.
    // The final line end comes from the script's printf.
    EXPECT_EQ(readAll(tree.path("prompts")), QByteArray::fromStdString("Enter passphrase for key '" + key + "': \n"));
    backend->close();
}

// A server whose connection was lost: what reconnects by itself asks nothing (no login window
// nobody asked for), the user's own connect asks as before.
TEST_F(AskpassOverSsh, AfterALostConnectionOnlyTheUsersOwnConnectAsks)
{
    test::RemoteLayer remote(tree.path("remote-defaults"), tree.path("servers"), RemoteConnector::with(script, sshd.sshWrapper()));
    RemoteServer lab = *RemoteServer::sftp(QString::fromLatin1(test::LoopbackSshd::host));
    lab.name = QStringLiteral("Lab");
    // The sessions are asked by ID, so the record has to be saved before the first request.
    remote.services.servers().save(lab);
    RemoteSessions& sessions = remote.services.sessions();
    try {
        // This connect uses the key while it has no passphrase, and no answer has been written
        // yet, so it has to succeed without the helper.
        runTask(sessions.backend(lab.id), std::chrono::seconds(30));
    } catch (const Error& error) {
        const QString log = sshd.log();
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by uid " << ::geteuid() << " does not let that account log in";
        FAIL() << error.message().toStdString();
    }
    ASSERT_TRUE(readAll(tree.path("prompts")).isEmpty()) << "the first key needs no passphrase";

    // From now on every new connection needs the key's passphrase, which the helper would give.
    const std::string key = tree.path("ssh/client_key");
    ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-p", "-P", "", "-N", "right horse", "-f", QString::fromStdString(key)}), 0);
    // The right answer is put ready on purpose: a background reconnect that did ask would succeed
    // and leave a prompt behind, and the checks below would catch both.
    answer("right horse");
    sshd.stop();
    // The loss is noticed some time after sshd stops. The server is resumed only then, so that the
    // failures that follow come from the passphrase and not from an absent server.
    ASSERT_TRUE(waitUntil([&] { return remote.services.isLost(lab.id); }, std::chrono::seconds(30)));
    ASSERT_TRUE(sshd.resume().isEmpty());

    // Work in the background (a listing, a thumbnail) asks for the server: no window, a failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Tried twice because the first failure must not clear the lost mark, or the second
        // attempt would be free to ask.
        EXPECT_ANY_THROW(runTask(sessions.backend(lab.id), std::chrono::seconds(30)));
        EXPECT_TRUE(readAll(tree.path("prompts")).isEmpty()) << readAll(tree.path("prompts")).toStdString();
    }
    EXPECT_TRUE(remote.services.isLost(lab.id));

    // The user connects: ssh asks through the helper, and the server is back.
    std::shared_ptr<RemoteBackend> backend = runTask(sessions.backendAfresh(lab), std::chrono::seconds(30));
    ASSERT_TRUE(backend);
    EXPECT_TRUE(backend->isAlive());
    // One question in the whole test, and it belongs to the user's connect; success then clears
    // the lost mark.
    EXPECT_EQ(readAll(tree.path("prompts")), QByteArray::fromStdString("Enter passphrase for key '" + key + "': \n"));
    EXPECT_FALSE(remote.services.isLost(lab.id));
}

} // namespace
} // namespace vf
