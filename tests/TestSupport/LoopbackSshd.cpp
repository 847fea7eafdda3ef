/*
 * Runs a private sshd as a child process and proves that a client can log in before a test relies
 * on it. start() writes the keys and both configurations into the folder, tries up to three ports,
 * waits for the listening line in sshd's output and then logs in with the real ssh client. stop()
 * and resume() end and restart the server on the files start() left, so start() has to come first.
 * Output read from a server that came up gathers in m_said, which log() tops up and awaitLogin()
 * searches for refusals.
 */
#include "TestSupport/LoopbackSshd.h"

#include "TestSupport/SuiteDeadline.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {

namespace {

// Truncates an existing file, so a second call replaces known_hosts or a configuration whole. The
// mode is set by chmod after writing, so the umask cannot narrow it.
bool writeFile(const std::string& path, const QByteArray& text, int mode)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

// An unreadable file gives the same empty array as an empty one. stop() leans on this for
// processes that vanish between the listing of /proc and the reading of their stat.
QByteArray readFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts the private key at `path` and the public one beside it with ".pub" added. ssh-keygen asks
// before it replaces a file, which is one reason the folder must start empty.
bool makeKey(const std::string& path)
{
    return QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "vf-test", "-f",
                                            QString::fromStdString(path)})
        == 0;
}

// A port that was free a moment ago; sshd may still lose it to a race, so start() retries.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    // The port stays 0 from the braces above, so bind lets the kernel pick a free one and
    // getsockname reads it back. The result is 0 when either call fails.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// "ssh-ed25519 AAAA…" of a public key file, without its comment.
QByteArray keyOf(const std::string& publicKey)
{
    // "ssh-ed25519 AAAA vf-test" becomes "ssh-ed25519 AAAA", the form that follows the host name
    // in known_hosts. Fewer than two words give an empty array.
    const QList<QByteArray> words = readFile(publicKey).trimmed().split(' ');
    return words.size() >= 2 ? words[0] + ' ' + words[1] : QByteArray();
}

} // namespace

LoopbackSshd::LoopbackSshd(std::string folder) : m_folder(std::move(folder))
{
}

LoopbackSshd::~LoopbackSshd()
{
    // SIGTERM comes first so that sshd can end by itself; SIGKILL follows only after five seconds
    // without an exit. Waiting again lets QProcess reap the child before it is destroyed.
    if (m_sshd.state() != QProcess::NotRunning) {
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(5000)) {
            m_sshd.kill();
            m_sshd.waitForFinished(5000);
        }
    }
}

QString LoopbackSshd::start()
{
    if (::access("/usr/sbin/sshd", X_OK) != 0)
        return QStringLiteral("OpenSSH's sshd is not installed (scripts/setup installs openssh-server)");
    if (!makeKey(m_folder + "/host_ed25519") || !makeKey(m_folder + "/client_key"))
        return QStringLiteral("ssh-keygen could not make the test keys");
    writeFile(m_folder + "/authorized_keys", readFile(m_folder + "/client_key.pub"), 0600);
    // The entry is filed under the alias, not under an address and port. HostKeyAlias in
    // ssh_config makes ssh look up that name, so the entry holds whichever port the loop below
    // ends up with.
    writeFile(m_folder + "/known_hosts", QByteArray(host) + ' ' + keyOf(m_folder + "/host_ed25519.pub") + '\n', 0600);
    writeFile(m_folder + "/ssh", "#!/bin/sh\nexec /usr/bin/ssh -F '" + QByteArray::fromStdString(m_folder)
                                     + "/ssh_config' \"$@\"\n",
              0700);
    // Sessions get a home of the server's own, so the account's start-up files (a ~/.bashrc that
    // runs a slow command) are not read before each command; their working folder is still the
    // account's home.
    ::mkdir((m_folder + "/home").c_str(), 0700);
    // sshd refuses to start as root without its privilege-separation folder.
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);

    QString last;
    // Only a lost port is worth another round: any other complaint from sshd leaves the loop at
    // once, because a new port would not cure it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        const QByteArray port = QByteArray::number(m_port);
        const QByteArray folder = QByteArray::fromStdString(m_folder);
        // OpenSSH takes no comment at the end of a line: keep every line bare.
        writeFile(m_folder + "/sshd_config",
                  "ListenAddress 127.0.0.1\nPort " + port + "\nHostKey " + folder + "/host_ed25519\nPidFile none\n"
                  "UsePAM no\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                  "PermitRootLogin prohibit-password\nAuthorizedKeysFile " + folder + "/authorized_keys\n"
                  "Subsystem sftp /usr/lib/openssh/sftp-server\nSetEnv HOME=" + folder + "/home\n",
                  0600);
        writeFile(m_folder + "/ssh_config",
                  QByteArray("Host ") + host + "\n  HostName 127.0.0.1\n  Port " + port + "\n  HostKeyAlias " + host
                      + "\n  IdentityFile " + folder + "/client_key\n  IdentitiesOnly yes\n  IdentityAgent none\n"
                      "  UserKnownHostsFile " + folder + "/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
                      "  StrictHostKeyChecking yes\n  BatchMode no\n",
                  0600);
        // With -e sshd logs to standard error, so the channels are merged for readAll() to see the
        // log. -D keeps sshd in the foreground, which makes processId() the listener itself, as
        // stop() needs.
        m_sshd.setProcessChannelMode(QProcess::MergedChannels);
        m_sshd.start("/usr/sbin/sshd", {"-D", "-e", "-f", QString::fromStdString(m_folder + "/sshd_config")});
        if (!m_sshd.waitForStarted(5000))
            return QStringLiteral("sshd did not start");
        QByteArray said = awaitListening();
        if (said.contains("Server listening")) {
            m_said = said;
            return awaitLogin();
        }
        // The process must have ended before its last output is read, since the reason for the
        // failure decides whether to retry. This text goes into the returned message and not into
        // m_said.
        m_sshd.kill();
        m_sshd.waitForFinished(5000);
        said += m_sshd.readAll();
        last = QString::fromUtf8(said).trimmed();
        if (!said.contains("Address already in use"))
            break;
    }
    return QStringLiteral("sshd could not run here: ") + last;
}

// Returns whatever was read when the wait ends, for any of its three reasons, so callers must look
// for "Server listening" themselves. Each round waits at most 200 ms, which bounds how late the
// deadline or an exit is noticed.
QByteArray LoopbackSshd::awaitListening()
{
    QByteArray said;
    const auto deadline = suiteDeadline();
    while (std::chrono::steady_clock::now() < deadline && m_sshd.state() == QProcess::Running
           && !said.contains("Server listening")) {
        m_sshd.waitForReadyRead(200);
        said += m_sshd.readAll();
    }
    return said;
}

// Runs `true` through the wrapper until it succeeds or a retry is pointless. An account that is
// not allowed only returns a message, while the other failures are also recorded against the
// running test.
QString LoopbackSshd::awaitLogin()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    const Clock::time_point deadline = suiteDeadline();
    QString said;
    for (;;) {
        QProcess login;
        login.setProcessChannelMode(QProcess::MergedChannels);
        login.start(QString::fromStdString(sshWrapper()), {"-o", "BatchMode=yes", host, "true"});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The wait is kept at 1 ms or more because QProcess takes -1 as no time limit: with the
        // deadline just 1 ms past, the plain difference would wait without end.
        if (!login.waitForFinished(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1)))) {
            login.kill();
            login.waitForFinished(5000);
            said = QStringLiteral("[still logging in at the deadline] ");
        } else {
            // Only the latest try is reported, so a deadline marker or message from an earlier one
            // must not remain.
            said.clear();
        }
        said += QString::fromUtf8(login.readAll()).trimmed();
        // The exit code means something only after a normal exit, so a killed or crashed ssh must
        // not pass on its code alone.
        if (login.exitStatus() == QProcess::NormalExit && login.exitCode() == 0)
            return {};
        // An account sshd never lets in (a locked one, such as nobody's) is this machine's limit.
        for (const QString& line : log().split(u'\n')) {
            if (line.contains(QLatin1String("not allowed")))
                return QStringLiteral("sshd run by uid %1 does not let that account log in: %2")
                    .arg(::geteuid())
                    .arg(line.trimmed());
        }
        // A refused key stays refused; a dropped or slow connection is tried again. The pause
        // between tries also sees sshd end.
        if (said.contains(QLatin1String("Permission denied")) || Clock::now() >= deadline || m_sshd.waitForFinished(200)
            || m_sshd.state() == QProcess::NotRunning)
            break;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began);
    const QString failure = QStringLiteral("the first login to the test sshd as uid %1 failed after %2 s, with %3 s "
                                           "left of the suite's deadline; ssh said: %4\nsshd's log:\n%5")
                                .arg(::geteuid())
                                .arg(waited.count())
                                .arg(std::chrono::duration_cast<std::chrono::seconds>(suiteTimeLeft()).count())
                                .arg(said, log());
    // Recorded here as well as returned, because a caller that turns the text into a skip would
    // otherwise hide a broken login.
    ADD_FAILURE() << failure.toStdString();
    return failure;
}

void LoopbackSshd::forgetRealHostKey()
{
    // The new key is filed under the same alias, so ssh finds an entry that contradicts the
    // server's key and, with strict checking, refuses to connect.
    makeKey(m_folder + "/other_host");
    writeFile(m_folder + "/known_hosts", QByteArray(host) + ' ' + keyOf(m_folder + "/other_host.pub") + '\n', 0600);
}

void LoopbackSshd::forgetAllHostKeys()
{
    writeFile(m_folder + "/known_hosts", {}, 0600);
    const QByteArray config = readFile(m_folder + "/ssh_config");
    // The search text must match the line start() wrote, or nothing is replaced. resume() does not
    // rewrite ssh_config, so "ask" stays in force after a restart.
    writeFile(m_folder + "/ssh_config",
              QByteArray(config).replace("StrictHostKeyChecking yes", "StrictHostKeyChecking ask"), 0600);
}

void LoopbackSshd::stop()
{
    if (m_sshd.state() == QProcess::NotRunning)
        return;
    // The sessions are sshd's children and grandchildren: found through /proc by parent.
    std::set<pid_t> family {static_cast<pid_t>(m_sshd.processId())};
    // A pass may meet a child before its parent is known, so passes repeat until one adds nothing.
    // With sshd 100, its child 200 and that one's child 150, the first pass skips 150 and adds
    // 200, the second adds 150 and the third ends the search.
    for (bool grew = true; grew;) {
        grew = false;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (!number || family.contains(pid))
                continue;
            // "pid (name) state ppid …": the name may hold spaces, so read after its ")".
            const QByteArray stat = readFile("/proc/" + entry.toStdString() + "/stat");
            const qsizetype close = stat.lastIndexOf(')');
            // For "200 (sshd) S 100 …" the text from two past the ")" is "S 100 …", so fields[1]
            // is the parent, 100. A vanished process has no ")", and close is then -1, which the
            // test below rejects.
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (close > 0 && fields.size() > 1 && family.contains(fields[1].toInt())) {
                family.insert(pid);
                grew = true;
            }
        }
    }
    // Killing starts only once the set is complete: children of a dead parent are handed to
    // another process, and the link by parent would be lost.
    for (const pid_t pid : family)
        ::kill(pid, SIGKILL);
    m_sshd.waitForFinished(5000);
    m_said += m_sshd.readAll();
}

QString LoopbackSshd::resume()
{
    // Reads the sshd_config of the last attempt in start(), so the port and host key are unchanged
    // and the client's files still fit.
    m_sshd.start("/usr/sbin/sshd", {"-D", "-e", "-f", QString::fromStdString(m_folder + "/sshd_config")});
    if (!m_sshd.waitForStarted(5000))
        return QStringLiteral("sshd did not start");
    const QByteArray said = awaitListening();
    m_said += said;
    return said.contains("Server listening") ? QString() : QString::fromUtf8(said).trimmed();
}

QString LoopbackSshd::log()
{
    // Gives sshd up to 100 ms to deliver lines about something that has just happened.
    m_sshd.waitForReadyRead(100);
    m_said += m_sshd.readAll();
    QString said = QString::fromUtf8(m_said);
    // The note on how sshd ended goes into the returned copy only, so repeated calls do not pile
    // it up in m_said.
    if (m_sshd.state() == QProcess::NotRunning)
        said += QStringLiteral("[sshd is not running: %1 %2]")
                    .arg(m_sshd.exitStatus() == QProcess::CrashExit ? QStringLiteral("ended by signal")
                                                                    : QStringLiteral("exited with"))
                    .arg(m_sshd.exitCode());
    return said;
}

} // namespace vf::test
