#pragma once

#include "Connections/RemoteKeychain.h"
#include "Containers/ContainerFiles.h"
#include "Connections/RemoteServer.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Remote/RemoteConnector.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "Remote/ServerCopyProvider.h"
#include "TestSupport/MemorySecrets.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <memory>
#include <string>
#include <vector>

namespace vf::test {

// The id of a test's server named by a short tag ("S1"): a canonical UUID text, the same for the
// same tag.
inline QString serverID(const char* tag)
{
    static const QUuid space(QStringLiteral("{6ba7b811-9dad-11d1-80b4-00c04fd430c8}"));
    return RemoteServer::uuidText(QUuid::createUuidV5(space, QByteArray(tag)));
}

// A valid saved record of either kind.
inline RemoteServer savedServer(const char* tag, const char* name, RemoteServer::Kind kind)
{
    RemoteServer server;
    server.id = serverID(tag);
    server.kind = kind;
    server.name = QString::fromUtf8(name);
    if (kind == RemoteServer::Kind::s3) {
        server.host = QStringLiteral("s3.example");
        server.bucket = QStringLiteral("bucket");
        server.region = QStringLiteral("us-east-1");
        server.accessKeyID = QStringLiteral("AKIAEXAMPLE");
    } else {
        server.host = QStringLiteral("box");
        server.user = QStringLiteral("me");
    }
    return server;
}

// A listing reads its folder on a pool thread and resumes on the files' own queue, and it starts
// fetching small files ahead there. Files deleted with either under way would leave it waiting
// for ever on their ended queue (and leaked), so a test lets both end first.
inline void waitForListingsAndFetchesAhead(RemoteFiles& files)
{
    const auto ended = [&files] {
        return runTask(files.isolated([](RemoteFiles& f) {
            for (const auto& [server, passes] : f.state().eager)
                if (!passes.empty())
                    return false;
            return f.state().listings.tasks(f.copies().rootPath()).empty();
        }));
    };
    if (!waitUntil(ended))
        ADD_FAILURE() << "the listings or the fetches ahead did not end";
}

// A remote layer of the test's own: private preferences in `defaultsPath`, secrets in memory and
// the copy tree at `copyRoot`, posting on the process's center. By default no server can be
// reached through it.
class RemoteLayer {
public:
    RemoteLayer(const std::string& defaultsPath, const std::string& copyRoot, RemoteConnector connector = unreachable())
        : defaults(QString::fromStdString(defaultsPath))
        , services(defaults, keychain, URL::fileURL(copyRoot, true), std::move(connector), &NotificationCenter::shared())
    {
    }
    ~RemoteLayer() { waitForListingsAndFetchesAhead(services.files()); }
    RemoteLayer(const RemoteLayer&) = delete;
    RemoteLayer& operator=(const RemoteLayer&) = delete;

    static RemoteConnector unreachable()
    {
        return {[](RemoteServer, std::optional<QString>, CancelToken) -> QCoro::Task<std::shared_ptr<RemoteBackend>> {
            throw PosixError(ECONNREFUSED);
            co_return std::shared_ptr<RemoteBackend>();
        }};
    }

    // Replaces the saved list.
    void setSaved(const std::vector<RemoteServer>& servers)
    {
        defaults.remove(QString::fromLatin1(RemoteServerStore::key));
        for (const RemoteServer& server : servers)
            services.servers().save(server, server.kind == RemoteServer::Kind::s3 ? std::optional(QStringLiteral("secret"))
                                                                                  : std::nullopt);
    }

    // The copy providers over this layer's server copies (and containers holding none).
    CopyProviders copies() { return copyProviders(services.files(), containers); }

    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    RemoteKeychain keychain {secrets};
    UserDefaults defaults;
    RemoteServices services;
    ContainerFiles containers;
};

} // namespace vf::test
