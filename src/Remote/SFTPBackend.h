#pragma once

#include "Connections/RemoteServer.h"
#include "Connections/SFTPClient.h"
#include "Remote/RemoteBackend.h"

#include <exception>
#include <map>
#include <optional>
#include <string>

class QThreadPool;

namespace vf {

// The backend of an SFTP server: one SFTPClient over the system's ssh, every operation a few
// blocking requests run on the pool "dev.vellfiles.sftp", so callers are suspended, never blocked.
// An upload never leaves the server without a complete copy of the file it replaces.
class SFTPBackend final : public RemoteBackend {
public:
    // The swap of an upload failed and putting the original back failed too: both complete files
    // are on the server under the two names it carries. Its message is the cause's.
    class UploadRecovery final : public Error {
    public:
        UploadRecovery(QString original, QString upload, std::exception_ptr cause)
            : original(std::move(original)), upload(std::move(upload)), cause(std::move(cause))
        {
        }
        QString original;
        QString upload;
        std::exception_ptr cause;
        QString message() const override;
        QString recoverySuggestion() const;
    };

    // ssh refused the server because its host key is not the one known for it. The connection
    // stays refused until the user removes the old key from the known-hosts file.
    class HostKeyChanged final : public Error {
    public:
        QString server;           // the server's shown name
        QString host;             // the name ssh knows the key by
        QString newFingerprint;   // "SHA256:…", the key the server presents now
        QString oldFingerprint;   // the known key's, empty when it could not be read
        QString knownHosts;       // the file that holds the old key, and its line
        int line = 0;
        QString message() const override;
        // Both fingerprints, where the old key is kept and how to remove it.
        QString details() const;
    };
    // What ssh said when it refused a changed host key; none for any other failure.
    static std::optional<HostKeyChanged> hostKeyChange(const QString& said, const RemoteServer& server);
    // "SHA256:" and the unpadded Base64 of the key's SHA-256, for the line of a known-hosts
    // file; empty when the line holds no key.
    static QString fingerprintOfKnownHost(const QString& file, int line);

    static constexpr char sshProgram[] = "/usr/bin/ssh";

    // `serverID` names the server in the records of uploads in flight (none: no records).
    explicit SFTPBackend(std::shared_ptr<SFTPClient> client, QString serverID = {})
        : m_client(std::move(client)), m_serverID(std::move(serverID))
    {
    }

    // Starts ssh with the record's arguments and `askpass` over the environment, then the SFTP
    // hello, then removes the hidden temporaries that uploads to this server cut off by a kill or
    // a crash left there (as their records name them; nothing else is touched). A cancellation closes the client at once (ssh may be asking for a password). `program`
    // is /usr/bin/ssh but for tests, which give a wrapper that adds their own configuration.
    static QCoro::Task<std::shared_ptr<SFTPBackend>> connect(RemoteServer server,
                                                             std::map<std::string, std::string> askpass,
                                                             CancelToken token = {},
                                                             std::string program = sshProgram,
                                                             bool batch = false);

    QCoro::Task<QString> home() override;
    QCoro::Task<std::vector<ListedEntry>> list(QString folder) override;
    QCoro::Task<void> download(QString path, URL to, std::int64_t limit, Progress progress,
                               std::shared_ptr<StopFlag> stop, CancelToken token = {}) override;
    QCoro::Task<void> upload(URL from, QString path, std::optional<QDateTime> modified, Progress progress,
                             std::shared_ptr<StopFlag> stop, CancelToken token = {}) override;
    QCoro::Task<void> makeFolder(QString path) override;
    QCoro::Task<void> rename(QString from, QString to) override;
    QCoro::Task<void> remove(QString path) override;
    QCoro::Task<std::optional<RemoteItemKind>> kind(QString path) override;
    QCoro::Task<std::optional<RemoteSpace>> space(QString path) override;
    bool isAlive() const override;
    void close() override;
    void whenLost(std::function<void()> lost) override;

    // The swap when the server cannot replace in one step: the old item steps aside under a
    // backup name, the upload takes its place, the backup goes. A folder at the target is never
    // touched.
    static void replaceWithoutExtension(const QString& target, const QString& upload,
                                        const std::function<std::optional<bool>()>& existingDirectory,
                                        const std::function<void(const QString&, const QString&)>& rename,
                                        const std::function<void(const QString&)>& remove);
    // "." + the name cut to 235 bytes + ".vellfiles-" + 8 hexadecimal digits: at most 255 bytes.
    static QString temporaryName(const QString& target);
    static QString backupName();
    // Whether a name from the server can stand for one item inside its folder: not empty, not
    // "." or "..", no "/" or NUL, at most 255 bytes.
    static bool isSafeName(const QString& name);

    static QThreadPool& pool();

    // "$XDG_DATA_HOME/VellFiles/uploads": one record per upload in flight, naming its server and
    // the temporary it writes.
    static std::string uploadRecordFolder();

private:
    static void removeLeftUploads(SFTPClient& client, const QString& serverID);
    static void removeTree(const QString& path, SFTPClient& client);
    std::shared_ptr<SFTPClient> m_client;
    QString m_serverID;
};

} // namespace vf
