#pragma once

#include "Connections/CopyFetches.h"
#include "Connections/CopyListings.h"
#include "Connections/RemoteServer.h"
#include "Platform/Cancel.h"
#include "Platform/SerialQueue.h"
#include "Platform/SharedTask.h"
#include "Remote/Counter.h"
#include "Remote/RemoteBackend.h"
#include "Remote/RemoteCopyStore.h"

#include <QPointer>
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

class ChosenFile;
class NotificationCenter;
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

    // Most entries a preview of one folder writes.
    static constexpr std::size_t previewLimit = 50'000;
    // Past this many recorded modes, a listing starts the table afresh.
    static constexpr std::size_t modesLimit = 200'000;
    static constexpr char filesFetched[] = "VellFilesContainerFilesFetched";
    static constexpr char copyProblem[] = "VellFilesContainerCopyProblem";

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
    // limit is kept within 1 ... 512. Fetched files and copy problems are posted on
    // `notifications`.
    RemoteFiles(RemoteCopyStore copies, NotificationCenter& notifications, Now now, Backends backends,
                std::optional<ServerBackends> serverBackends, Retire retire, std::optional<RemoveCopy> removeCopy,
                std::int64_t treeDepthLimit = 512, ReadDirectory readDirectory = {});
    // Over the sessions: backends by id and by record, and their retirement.
    RemoteFiles(RemoteSessions& sessions, RemoteCopyStore copies, NotificationCenter& notifications, Now now,
                std::optional<RemoveCopy> removeCopy);
    ~RemoteFiles();
    RemoteFiles(const RemoteFiles&) = delete;
    RemoteFiles& operator=(const RemoteFiles&) = delete;

    // The sentence shown for an error of the remote layer: its own, else the platform's wording.
    static QString message(const std::exception_ptr& error);

    const RemoteCopyStore& copies() const noexcept { return m_copies; }
    std::int64_t treeDepthLimit() const noexcept { return m_treeDepthLimit; }
    const ReadDirectory& readDirectory() const noexcept { return m_readDirectory; }
    Clock::time_point now() const { return m_now(); }

    // Lists the copy folder from its server unless it is fresh; failures are reported by the
    // listing itself and go no further.
    QCoro::Task<void> refresh(URL url, CancelToken token = {});
    // Forgets the freshness of the folder and of every folder below it; listings running there
    // run again for their waiters.
    QCoro::Task<void> invalidate(URL url);
    // Lists every folder on the way to the item; true when each step is a folder of the copy.
    QCoro::Task<bool> reveal(URL url);
    // Fetches the placeholders among the items, in order, and announces the ones this call
    // fetched. The first failure ends the call.
    QCoro::Task<void> fetch(std::vector<URL> items, CancelToken token = {});
    // Fetches the placeholders in order while their sizes together stay within `limit`; the
    // first that does not fit ends the choice. Failures are dropped.
    QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit, CancelToken token = {});
    // Makes the items complete before they are copied out: placeholders fetched, folders listed
    // afresh all the way down and their placeholders fetched.
    QCoro::Task<void> prepareForCopying(std::vector<URL> items, CancelToken token = {});
    // Writes the server's current entries of one folder as placeholders, without freshness or
    // fetching ahead; folders of more than previewLimit entries are refused.
    QCoro::Task<void> previewFolder(URL url, CancelToken token = {});
    // The space the server reports for the file system of a copy folder; none when it reports
    // none or cannot be asked.
    QCoro::Task<std::optional<RemoteSpace>> space(URL folder);
    // Posts the copy problem of a failed listing on the center (main thread).
    static void report(NotificationCenter& notifications, const std::exception_ptr& error, const URL& folder,
                       const QString& copyRoot);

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

    // Runs the task that `work` starts with this object on the actor and gives back its
    // outcome: the entry of the operations that run only there.
    template<class T, class F>
    QCoro::Task<T> isolatedTask(F work)
    {
        auto make = [this, work = std::move(work)]() mutable { return work(*this); };
        co_return co_await m_queue->within<T>(std::move(make));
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
    // The folder listed from the server unless fresh (joining a running listing, and listing
    // again when it was invalidated meanwhile). vf::Cancelled when it is no server folder.
    QCoro::Task<void> update(URL url, CancelToken token = {});
    // Lists the folder again whatever its freshness; never fails.
    QCoro::Task<void> relist(URL url);
    // One coalesced fetch; true when this call ran it and it succeeded.
    QCoro::Task<bool> fetchOne(URL url, CancelToken token = {});
    QCoro::Task<void> fetchTree(URL url, std::int64_t depth, CancelToken token = {});

    // Changes on servers. Each is made on the server through its backend and then shown by
    // listing the copy's folders again; nothing is written into the copy directly. `expected`
    // is the record the caller chose the items under: another saved record fails vf::Cancelled
    // before anything is asked of the server.

    // The names in the folder on the server now; the copy's folder is listed again too.
    QCoro::Task<std::set<QString>> names(URL folder, std::optional<RemoteServer> expected = std::nullopt,
                                         CancelToken token = {});
    // Makes the folder or the empty file `name` in the folder on the server and gives its copy
    // URL. RemoteError::refused for an unusable name, RemoteError::exists when it is taken.
    QCoro::Task<URL> makeFolder(QString name, URL folder, std::optional<RemoteServer> expected = std::nullopt,
                                CancelToken token = {});
    QCoro::Task<URL> makeFile(QString name, URL folder, std::optional<RemoteServer> expected = std::nullopt,
                              CancelToken token = {});
    // Renames the item on the server and gives its copy URL under the new name.
    QCoro::Task<URL> rename(URL item, QString name, CancelToken token = {});
    // Removes the items (of one server or several) for good, one at a time; the first failure
    // ends it and what was removed stays removed. `expected` maps server ids to records.
    QCoro::Task<void> deleteItems(std::vector<URL> items,
                                  std::optional<std::map<QString, RemoteServer>> expected = std::nullopt,
                                  CancelToken token = {});
    // Moves the items into the folder of the same server by renaming them there; gives their
    // new copy URLs in order.
    QCoro::Task<std::vector<URL>> move(std::vector<URL> items, URL into,
                                       std::optional<RemoteServer> expected = std::nullopt, CancelToken token = {});
    // Sends local files and folders into the server folder, skipping the names in `skipping`;
    // `progress` (any thread) gets the bytes sent so far by this call. Gives the placed copy URLs.
    QCoro::Task<std::vector<URL>> upload(std::vector<URL> items, URL into, std::set<QString> skipping,
                                         std::optional<RemoteServer> expected, std::shared_ptr<StopFlag> stop,
                                         RemoteBackend::Progress progress, CancelToken token = {});

    // A copy item with its server, top folder and server path.
    struct ItemTarget {
        URL url;
        RemoteServer server;
        URL top;
        QString path;
    };
    // The targets that lie inside no other target of the same server, each once, in the given
    // order; server tops pass through.
    static std::vector<ItemTarget> outermostTargets(const std::vector<ItemTarget>& targets);

private:
    // What making a new item needs: the server, its top, the folder's and the item's server
    // paths, and the live backend.
    struct NewItem {
        RemoteServer server;
        URL top;
        QString folderPath;
        QString path;
        std::shared_ptr<RemoteBackend> backend;
    };
    QCoro::Task<std::set<QString>> namesHere(URL folder, std::optional<RemoteServer> expected, CancelToken token);
    QCoro::Task<URL> makeFolderHere(QString name, URL folder, std::optional<RemoteServer> expected, CancelToken token);
    QCoro::Task<URL> makeFileHere(QString name, URL folder, std::optional<RemoteServer> expected, CancelToken token);
    QCoro::Task<URL> renameHere(URL item, QString name, CancelToken token);
    QCoro::Task<void> deleteHere(std::vector<URL> items, std::optional<std::map<QString, RemoteServer>> expected,
                                 CancelToken token);
    QCoro::Task<std::vector<URL>> moveHere(std::vector<URL> items, URL into, std::optional<RemoteServer> expected,
                                           CancelToken token);
    QCoro::Task<std::vector<URL>> uploadHere(std::vector<URL> items, URL into, std::set<QString> skipping,
                                             std::optional<RemoteServer> expected, std::shared_ptr<StopFlag> stop,
                                             RemoteBackend::Progress progress, CancelToken token);
    // Every item resolved as target() does; the first that is no current server item fails.
    std::vector<ItemTarget> targets(const std::vector<URL>& items) const;
    // Lists the folder again when the copy is still current; false (and no listing) otherwise.
    QCoro::Task<bool> relistIfCurrent(URL folder, RemoteServer server, URL top, CancelToken token);
    QCoro::Task<NewItem> newItem(QString name, URL folder, std::optional<RemoteServer> expected, CancelToken token);
    // Sends one local item (a folder with everything in it) to the server path.
    QCoro::Task<void> send(URL item, QString path, RemoteServer server, URL top,
                           std::shared_ptr<RemoteBackend> backend, std::shared_ptr<StopFlag> stop,
                           std::shared_ptr<Counter> sent, RemoteBackend::Progress progress, CancelToken token);

    struct Place {
        RemoteServer server;
        URL top;
        QString path;
    };
    // The resolved, standard folder or item URL.
    static URL resolved(const URL& url);
    static URL resolvedItem(const URL& url);
    // The server, top and server path of a resolved URL; none outside every copy or while closing.
    std::optional<Place> placeOf(const URL& url) const;
    bool inTree(const URL& url) const;

    QCoro::Task<void> refreshHere(URL url, CancelToken token);
    QCoro::Task<bool> revealHere(URL url);
    QCoro::Task<std::optional<RemoteSpace>> spaceHere(URL folder);
    // The task of one listing: lists the server folder and brings the copy folder in line.
    QCoro::Task<std::optional<double>> list(URL folder, QString path, RemoteServer server, URL top);
    // The server folder's entries through the record's backend.
    QCoro::Task<std::vector<ListedEntry>> readFolder(RemoteServer server, URL top, QString path);
    // Records the listed modes of the folder's files.
    void recordModes(const std::vector<ListedEntry>& entries, const URL& folder);
    void startEager(const std::vector<ListedEntry>& entries, const URL& folder, const RemoteServer& server);
    QCoro::Task<void> eagerTask(std::vector<URL> candidates, QString serverID, QUuid id, CancelToken token);
    // True when one of the fetches failed; no more of them start then.
    QCoro::Task<bool> fetchEagerly(std::vector<URL> candidates, CancelToken token);

    QCoro::Task<void> fetchHere(std::vector<URL> items, CancelToken token);
    QCoro::Task<void> fetchSelectionHere(std::vector<URL> items, std::int64_t limit, CancelToken token);
    QCoro::Task<void> fetchTask(RemoteServer server, URL top, QString path, URL item, std::uint32_t mode,
                                CancelToken token);
    // Waits on a coalesced operation of the table (fetches or previews) as one of its waiters.
    QCoro::Task<void> join(CopyFetches State::*table, CopyFetches::Request request, CancelToken token);
    QCoro::Task<void> leave(CopyFetches State::*table, CopyFetches::Request request);
    QCoro::Task<void> prepareHere(std::vector<URL> items, CancelToken token);
    QCoro::Task<void> previewHere(URL url, CancelToken token);
    QCoro::Task<void> previewTask(URL folder, QString path, RemoteServer server, URL top,
                                  std::shared_ptr<ChosenFile> pinned, CancelToken token);
    QCoro::Task<void> announce(std::vector<URL> urls);
    // Runs the work on the main thread and goes on here when it is done.
    static QCoro::Task<void> mainThread(std::function<void()> work);

    QCoro::Task<void> discardHere(QString serverID);
    QCoro::Task<void> retirement(QString serverID);
    QCoro::Task<void> drainAndRemove(QString serverID);
    static QCoro::Task<std::shared_ptr<RemoteBackend>> checkedBackend(RemoteCopyStore copies, Backends backends,
                                                                       RemoteServer server);

    RemoteCopyStore m_copies;
    QPointer<NotificationCenter> m_notifications;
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
