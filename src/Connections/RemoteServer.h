#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// One saved server: an SFTP server reached through the system's ssh, or an S3-compatible store.
// The S3 secret key is never part of it (it lives in the keychain under `id`).
struct RemoteServer {
    enum class Kind { sftp, s3 };

    // The field that failed its check, with the sentence shown for it.
    enum class Problem { host, user, port, path, bucket, region, accessKey };

    QString id;
    Kind kind = Kind::sftp;
    QString name {};
    QString host {};
    std::optional<QString> user {};
    std::optional<std::int64_t> port {};
    std::optional<QString> path {};
    std::optional<QString> bucket {};
    std::optional<QString> region {};
    std::optional<QString> accessKeyID {};
    std::optional<bool> pathStyle {};

    friend bool operator==(const RemoteServer&, const RemoteServer&) = default;

    static bool isValidID(const QString& text);
    // The canonical (upper-case) text of a UUID: every UUID text of the remote layer is made here,
    // since a lower-case server id would not pass isValidID and its record would be dropped.
    static QString uuidText(const QUuid& uuid);
    static QString newUUIDText();
    static bool isValidHost(const QString& text);
    static bool isValidUser(const QString& text);
    static bool isValidPath(const QString& text);
    static bool isValidBucket(const QString& text);
    static bool isValidRegion(const QString& text);
    static bool isValidAccessKey(const QString& text);
    static QString message(Problem problem);

    std::optional<Problem> validate() const;
    QString address() const;
    // A new SFTP record (with a fresh id) from what the user typed.
    static std::expected<RemoteServer, Problem> sftp(const QString& typed);
    bool reachesSomewhereElse(const RemoteServer& other) const;
    // The arguments after the program path of the ssh client carrying an SFTP session.
    std::vector<std::string> sshArguments() const;
    // A self-deleting shell script that opens a login shell on the server, in `path` when it can.
    std::string terminalScript(const QString& path) const;

    // The stored form; absent fields are left out. Decoding fails (none) on a missing or null
    // required key, a value of the wrong JSON type or an unknown kind; unknown keys are ignored.
    QJsonObject toJSON() const;
    static std::optional<RemoteServer> fromJSON(const QJsonObject& object);
};

} // namespace vf
