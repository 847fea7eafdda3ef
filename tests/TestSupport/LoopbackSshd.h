#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <string>

namespace vf::test {

// OpenSSH's sshd on 127.0.0.1 for one test, with a fresh host key and user key in a temporary
// folder, key login only, and an ssh wrapper that makes the client use this folder's
// configuration (ssh reads ~/.ssh from the passwd home, not from $HOME). Host keys stay checked:
// known_hosts holds the server's key and StrictHostKeyChecking is "yes".
class LoopbackSshd {
public:
    // `folder` must exist and be empty; it is the test's to remove.
    explicit LoopbackSshd(std::string folder);
    ~LoopbackSshd();
    LoopbackSshd(const LoopbackSshd&) = delete;
    LoopbackSshd& operator=(const LoopbackSshd&) = delete;

    // Starts sshd and waits, up to the suite's deadline, for a first login through the test key
    // (`ssh … true`) to succeed; empty then, else why not, for a skip message. A login that does
    // not succeed for another reason than an account sshd never lets in is a failure besides.
    QString start();
    // The program to start instead of /usr/bin/ssh: `exec /usr/bin/ssh -F <config> "$@"`.
    std::string sshWrapper() const { return m_folder + "/ssh"; }
    // The host name the client's configuration knows the server by.
    static constexpr char host[] = "vf-test";
    // Puts another key than the server's into known_hosts, as after a change of the server's key.
    void forgetRealHostKey();
    // Empties known_hosts, as for a server never seen before, and lets ssh ask about unknown keys
    // (StrictHostKeyChecking ask, ssh's own default).
    void forgetAllHostKeys();
    // Stops sshd as a server going down does: the listener and every session it serves end at
    // once, so clients see their connections close.
    void stop();
    // Starts the stopped sshd again with the same keys and port; empty when it runs again.
    QString resume();
    // What sshd has logged so far, and how it ended when it is not running.
    QString log();

private:
    // What sshd said until it listens, ended or the suite's deadline passed.
    QByteArray awaitListening();
    QString awaitLogin();

    std::string m_folder;
    int m_port = 0;
    QProcess m_sshd;
    QByteArray m_said;
};

} // namespace vf::test
