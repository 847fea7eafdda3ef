/*
 * Builds the connectors that turn a saved record into a live backend, and the environment through
 * which ssh asks the user for input. Both functions of a connector made by with() end in
 * connectWith(), which branches on the kind of server and on whether questions are allowed.
 * makeBackend() sits in front of them: it reads an S3 secret first, then calls the function that
 * fits. Between calls only the connector that native() builds on first use is kept.
 */
#include "Remote/RemoteConnector.h"

#include "Remote/RemoteError.h"
#include "Remote/S3Backend.h"
#include "Remote/SFTPBackend.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// A coroutine must own what it uses after a suspension, so every parameter is a value. The lambdas
// in with() hand over copies of their captured strings, which keeps them usable for further
// connects.
QCoro::Task<std::shared_ptr<RemoteBackend>> connectWith(std::string askpass, std::string ssh, RemoteServer server,
                                                        std::optional<QString> secret, CancelToken token,
                                                        bool quietly = false)
{
    if (server.kind == RemoteServer::Kind::s3) {
        // Only a missing secret is refused here; an empty one that is present goes on to the
        // backend.
        if (!secret)
            throw RemoteError::noSecret();
        co_return S3Backend::make(server, *secret);
    }
    // A secret given with an SFTP record has no use: ssh asks through the helper, unless it may
    // ask nothing.
    if (quietly) {
        // With "never", ssh starts no askpass program, even if the inherited environment names
        // one.
        const std::map<std::string, std::string> silent {{"SSH_ASKPASS_REQUIRE", "never"}};
        co_return co_await SFTPBackend::connect(std::move(server), silent, std::move(token), std::move(ssh), true);
    }
    // A statement of its own, because the next one moves `server` away. When the helper can't be
    // used the map is empty and the connection is still tried.
    auto environment = RemoteConnector::askpassEnvironment(server, askpass);
    co_return co_await SFTPBackend::connect(std::move(server), std::move(environment), std::move(token), std::move(ssh));
}

std::string text(const char* source, const char* comment = nullptr)
{
    // Uses the same translation context as the titles below; toStdString() gives the UTF-8 bytes
    // that the environment carries.
    return QCoreApplication::translate("RemoteConnector", source, comment).toStdString();
}

} // namespace

RemoteConnector RemoteConnector::with(std::string askpassProgram, std::string sshProgram)
{
    return RemoteConnector {[askpass = askpassProgram, ssh = sshProgram](
                                RemoteServer server, std::optional<QString> secret, CancelToken token) {
                                return connectWith(askpass, ssh, std::move(server), std::move(secret), std::move(token));
                            },
                            [askpass = askpassProgram, ssh = sshProgram](RemoteServer server, std::optional<QString> secret,
                                                                         CancelToken token) {
                                return connectWith(askpass, ssh, std::move(server), std::move(secret), std::move(token), true);
                            }};
}

const RemoteConnector& RemoteConnector::native()
{
    // Built once, on the first call, so the helper's path is fixed from then on. Whether the
    // helper can run is tested again at each connect, in askpassEnvironment().
    static const RemoteConnector connector = with(askpassProgram(), SFTPBackend::sshProgram);
    return connector;
}

std::string RemoteConnector::askpassProgram()
{
    char self[4096];
    // readlink() writes no terminating zero, so the string is made from the returned length. A
    // failure gives an empty path, for which askpassEnvironment() sets no variables.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    const std::string program(self, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    // A program at /opt/v/bin/app gives /opt/v/bin/../libexec/vellfiles/vellfiles-askpass; the
    // ".." is left for the system to resolve.
    return program.substr(0, slash == std::string::npos ? 0 : slash) + "/../libexec/vellfiles/vellfiles-askpass";
}

std::map<std::string, std::string> RemoteConnector::askpassEnvironment(const RemoteServer& server,
                                                                      const std::string& program)
{
    // stat() follows links, so a link to a regular file will do. The file type has to be tested as
    // well, since a folder can also pass X_OK.
    struct stat status {};
    if (program.empty() || ::stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode)
        || ::access(program.c_str(), X_OK) != 0)
        return {};
    const QString name = server.name;
    // The titles are filled in with the server's name here, while the fingerprint text keeps its
    // %1 and %2: neither the key's kind nor its fingerprint is known yet.
    return {
        {"SSH_ASKPASS", program},
        {"SSH_ASKPASS_REQUIRE", "force"},
        {"VELLFILES_ASKPASS", "1"},
        {"VELLFILES_ASKPASS_LOGIN_TITLE",
         QCoreApplication::translate("RemoteConnector", "Log in to “%1”", "Password dialog for an SFTP server")
             .arg(name)
             .toStdString()},
        {"VELLFILES_ASKPASS_TRUST_TITLE",
         QCoreApplication::translate("RemoteConnector", "Connect to “%1”?", "Dialog for a server not seen before")
             .arg(name)
             .toStdString()},
        {"VELLFILES_ASKPASS_TRUST_NOTE",
         text("This computer hasn’t connected to this server before. If you can, check that its fingerprint "
              "below matches the server’s.")},
        {"VELLFILES_ASKPASS_FINGERPRINT",
         text("Its %1 key fingerprint is %2.", "The kind of a server's key, then its fingerprint")},
        {"VELLFILES_ASKPASS_LOGIN", text("Log In")},
        {"VELLFILES_ASKPASS_CONNECT", text("Connect", "Button: connect to the server")},
        {"VELLFILES_ASKPASS_CANCEL", text("Cancel")},
    };
}

QCoro::Task<std::shared_ptr<RemoteBackend>> RemoteConnector::makeBackend(RemoteServer server,
                                                                         RemoteConnector connector,
                                                                         const RemoteKeychain* credentials,
                                                                         CancelToken token, bool quietly)
{
    std::optional<QString> secret;
    if (server.kind == RemoteServer::Kind::s3 && credentials) {
        // Holds its own copy of the record, as it runs on another thread. The keychain is held by
        // pointer only and must outlive the read.
        auto read = [credentials, server] { return credentials->secret(server); };
        secret = co_await OwnThread::run(std::move(read));
    }
    // Refers into the coroutine's own `connector`, so it stays valid during the await.
    const RemoteConnector::Connect& connect = quietly && connector.connectQuietly ? connector.connectQuietly : connector.connect;
    co_return co_await connect(std::move(server), std::move(secret), std::move(token));
}

} // namespace vf
