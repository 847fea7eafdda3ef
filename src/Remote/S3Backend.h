#pragma once

#include "Connections/RemoteKeychain.h"
#include "Connections/RemoteServer.h"
#include "Connections/S3Client.h"
#include "Remote/RemoteBackend.h"

#include <memory>

namespace vf {

// One bucket of an S3-compatible store shown as a folder tree: a server path is an object key
// with a leading "/", a folder is a key prefix ending in "/" (or its empty marker object).
// Folders, renames and recursive removal are made of listings, copies and deletions, one request
// after another; the bucket itself is never changed. Holds no state beyond its client.
class S3Backend final : public RemoteBackend {
public:
    explicit S3Backend(std::shared_ptr<const S3Client> client) : m_client(std::move(client)) {}

    // From a saved record; RemoteError::unknownServer without bucket, region or access key.
    // `transport` is the network for real use; tests may bring their own.
    static std::shared_ptr<S3Backend> make(const RemoteServer& server, const QString& secret,
        std::unique_ptr<S3Transport> transport = {});
    // The same, with the secret from the keychain; RemoteError::noSecret when it has none.
    static std::shared_ptr<S3Backend> make(const RemoteServer& server, const RemoteKeychain& credentials,
        std::unique_ptr<S3Transport> transport = {});

    const S3Client& client() const { return *m_client; }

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
    bool isAlive() const override { return true; }
    void close() override {}

    // The path without its leading slashes.
    static QString key(const QString& path);
    // The folder prefix: empty for the root, else the key ending in "/".
    static QString prefix(const QString& path);
    // The key of a path an operation may change; the bucket root is refused.
    static QString changeable(const QString& path);

private:
    std::shared_ptr<const S3Client> m_client;
};

} // namespace vf
