#pragma once

#include "Connections/RemoteKeychain.h"
#include "Connections/RemoteServer.h"
#include "Platform/Cancel.h"
#include "Remote/RemoteBackend.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vf {

// Makes a connected backend from a saved record and, for S3, its secret: the one place where the
// kind of a server decides how it is reached. Stateless; every call makes a new backend.
struct RemoteConnector {
    using Connect = std::function<QCoro::Task<std::shared_ptr<RemoteBackend>>(RemoteServer, std::optional<QString>,
                                                                              CancelToken)>;
    Connect connect;
    // The same without asking the user anything (ssh in batch mode); none: `connect`.
    Connect connectQuietly {};

    // SFTP through ssh with our askpass helper, S3 through the REST client.
    static const RemoteConnector& native();
    // The same with another helper and ssh program (tests).
    static RemoteConnector with(std::string askpassProgram, std::string sshProgram);

    // The helper ssh starts for passwords, passphrases and new host keys:
    // <prefix>/libexec/vellfiles/vellfiles-askpass beside <prefix>/bin of the running program.
    static std::string askpassProgram();
    // The variables that make ssh ask through the helper, with the texts it shows; all or
    // nothing: empty when the helper is not an executable file.
    static std::map<std::string, std::string> askpassEnvironment(const RemoteServer& server,
                                                                 const std::string& program);

    // Connects a record with the secret from the keyring (read on a thread of its own, since the
    // keyring may wait for the user to unlock it); an SFTP record never touches the keyring.
    static QCoro::Task<std::shared_ptr<RemoteBackend>> makeBackend(RemoteServer server, RemoteConnector connector,
                                                                   const RemoteKeychain* credentials,
                                                                   CancelToken token, bool quietly = false);
};

} // namespace vf
