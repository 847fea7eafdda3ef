#pragma once

#include "Connections/CopyFetches.h"
#include "Connections/CopyListings.h"
#include "Connections/RemoteServer.h"
#include "Platform/Cancel.h"
#include "Platform/SerialQueue.h"
#include "Platform/SharedTask.h"
#include "Remote/RemoteBackend.h"
#include "Remote/RemoteCopyStore.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf {

class RemoteSessions;

// The one object through which the program sees server files as local copies: the copy tree,
// the coalescing tables of listings, fetches and preview folders, the eager fetches, the listed
// permission bits and the retirements in progress. An actor on its own thread
// ("vf-remote-files"): its state is touched only there, one operation at a time between awaits.
class RemoteFiles {
public:
    using Clock = std::chrono::system_clock;
    using Now = std::function<Clock::time_point()>;
    using Backends = std::function<QCoro::Task<std::shared_ptr<RemoteBackend>>(QString)>;
    using ServerBackends = std::function<QCoro::Task<std::shared_ptr<RemoteBackend>>(RemoteServer)>;
    using Retire = std::function<QCoro::Task<void>(QString, std::shared_ptr<RemoteBackend>)>;
    using RemoveCopy = std::function<void(const QString&)>;
    using ReadDirectory = std::function<std::vector<std::string>(const URL&)>;

    // How long a successful listing of a folder counts as fresh, in seconds.
    static constexpr double freshFor = 10;
    // Eager fetching: the largest single file, and the most bytes and files from one folder.
    static constexpr std::int64_t eagerFileSize = 262'144;
    static constexpr std::int64_t eagerFolderBytes = 8'388'608;
    static constexpr int eagerFolderCount = 100;

    // The mutable state, on the actor only.
    struct State {
        std::map<QString, SharedTask<void>> removals;
        std::map<QString, std::map<QUuid, SharedTask<void>>> eager;
        std::map<std::string, std::uint32_t> modes;
        std::set<QString> closing;
        CopyFetches previews;
        CopyListings listings;
        CopyFetches fetches;
    };

    // Where a URL of the copy tree leads: the saved record, its top folder and the server path.
    struct Target {
        RemoteServer server;
        URL top;
        QString path;
    };

    // Without `serverBackends`, a record is checked against the saved one before `backends` is
    // asked; without `removeCopy`, the copy store removes a server's top folder. The depth
    // limit is kept within 1 ... 512.
    RemoteFiles(RemoteCopyStore copies, Now now, Backends backends, std::optional<ServerBackends> serverBackends,
                Retire retire, std::optional<RemoveCopy> removeCopy, std::int64_t treeDepthLimit = 512,
                ReadDirectory readDirectory = {});
    // Over the sessions: backends by id and by record, and their retirement.
    RemoteFiles(RemoteSessions& sessions, RemoteCopyStore copies, Now now, std::optional<RemoveCopy> removeCopy);
    ~RemoteFiles();
    RemoteFiles(const RemoteFiles&) = delete;
    RemoteFiles& operator=(const RemoteFiles&) = delete;
    static RemoteFiles& shared();

    // The sentence shown for an error of the remote layer: its own, else the platform's wording.
    static QString message(const std::exception_ptr& error);

    const RemoteCopyStore& copies() const noexcept { return m_copies; }
    std::int64_t treeDepthLimit() const noexcept { return m_treeDepthLimit; }
    const ReadDirectory& readDirectory() const noexcept { return m_readDirectory; }
    Clock::time_point now() const { return m_now(); }

    // Retires a server's copy: stops and awaits its work, forgets its bookkeeping, removes its
    // top folder. A second call while one runs joins it; cancelling a caller stops nothing.
    QCoro::Task<void> discard(QString serverID);

    // Runs `work` on the actor with this object and gives back its result: the entry of the
    // operations that read or change the tables.
    template<class F>
    auto isolated(F work) -> QCoro::Task<std::invoke_result_t<F, RemoteFiles&>>
    {
        auto step = [this, work = std::move(work)]() mutable { return work(*this); };
        co_return co_await m_queue->run(std::move(step));
    }

    // On the actor only.
    State& state();
    // The server, top folder and server path of a URL of the tree; RemoteError::unknownServer
    // outside every saved server's copy and for a server being retired.
    Target target(const URL& url) const;
    // Whether an operation may go on after an await: not cancelled, the server not being
    // retired, and its saved record still exactly the one it started with; else vf::Cancelled.
    void ensureCurrent(const RemoteServer& server, const URL& top, const CancelToken& token = {}) const;
    // The backend for exactly this record.
    QCoro::Task<std::shared_ptr<RemoteBackend>> serverBackend(RemoteServer server) const;

private:
    QCoro::Task<void> discardHere(QString serverID);
    QCoro::Task<void> retirement(QString serverID);
    QCoro::Task<void> drainAndRemove(QString serverID);
    static QCoro::Task<std::shared_ptr<RemoteBackend>> checkedBackend(RemoteCopyStore copies, Backends backends,
                                                                       RemoteServer server);

    RemoteCopyStore m_copies;
    Now m_now;
    std::int64_t m_treeDepthLimit;
    ReadDirectory m_readDirectory;
    RemoveCopy m_removeCopy;
    Backends m_backends;
    ServerBackends m_serverBackends;
    Retire m_retire;
    State m_state;
    // Last: its thread ends (running what was queued) before the state goes.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vf
