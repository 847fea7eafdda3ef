#pragma once

#include "Connections/CopyFetches.h"
#include "Connections/CopyListings.h"
#include "ContainerEngine/ContainerAPIError.h"
#include "ContainerEngine/ContainerEngine.h"
#include "ContainerEngine/ContainerInfo.h"
#include "Containers/ContainerListingResult.h"
#include "Containers/StopFlag.h"
#include "Copies/ContainerCopyStore.h"
#include "Platform/Cancel.h"
#include "Platform/SerialQueue.h"
#include "Platform/SharedTask.h"
#include "Platform/URL.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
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

// Containers' file systems as folders of local read-only copies: brings copy folders in line
// with what the engine reports, fetches files into them, and removes copies whose container
// went. An actor on its own thread ("vf-cfiles"): its tables are touched only there, one
// operation at a time between awaits. Engine requests and disk writes never run on that thread,
// only through `blocking`.
class ContainerFiles : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;
    using Source = ContainerCopyStore::Source;
    using Listing = std::function<QCoro::Task<ContainerListingResult>(Source source, std::string path)>;

    // The engine operations. Those that return no task block; the service runs them on threads
    // of their own. Tests put counting fakes in their place.
    struct Operations {
        std::function<Clock::time_point()> now;
        // A folder's entries (and the small files that came with them), by container path; it
        // does its blocking work off the caller's thread.
        Listing readListing;
        // The bounded listing of a preview; the full listing when only that one is given.
        Listing readPreviewListing;
        // Fills the placeholder, or the copy folder with the whole tree, from the container path.
        std::function<void(const Source&, const std::string& path, const URL& destination, const StopFlag&)> readFile;
        std::function<void(const Source&, const std::string& path, const URL& destination, const StopFlag&)> readTree;
        // The engine's containers.
        std::function<std::vector<ContainerInfo>(const ContainerEngine&)> listContainers;
        // Makes the folders of the listed containers in the engine folder and gives the copy
        // folders that must go.
        std::function<std::vector<URL>(const std::vector<ContainerInfo>&, const ContainerEngine&, const URL& folder)>
            syncFolder;
        // Deletes one copy folder; failures are ignored.
        std::function<void(const URL&)> removeCopy;
    };

    // Freshness of a listing read in the container, and of one read from an archive, seconds.
    static constexpr double freshFor = 15;
    static constexpr double archiveFreshFor = 600;
    static constexpr double archiveBudget = 120;
    // An engine folder's container list.
    static constexpr double engineFreshFor = 2;
    static constexpr std::int64_t eagerFileSize = 1'048'576;
    static constexpr std::int64_t eagerFolderBytes = 67'108'864;
    static constexpr int eagerFolderCount = 2000;
    // Eager fetches at once, and URLs per announcement.
    static constexpr int eagerAtOnce = 6;
    static constexpr std::size_t eagerBatch = 64;
    static constexpr std::size_t previewLimit = 50'000;
    static constexpr std::size_t modesLimit = 200'000;
    static constexpr char filesFetched[] = "VellFilesContainerFilesFetched";
    static constexpr char copyProblem[] = "VellFilesContainerCopyProblem";

    // The mutable state, on the actor only. Keys are standardized paths.
    struct State {
        std::map<std::string, SharedTask<void>> removals;
        std::map<std::string, std::map<QUuid, SharedTask<void>>> eager;
        std::map<std::string, std::uint32_t> modes;
        std::set<std::string> closing;
        CopyFetches previews;
        CopyListings listings;
        CopyFetches fetches;
    };

    // The operations that reach the engine of a copy's record, writing into `copies`.
    static Operations engineOperations(std::shared_ptr<const ContainerCopyStore> copies);

    // Operations left empty get the ones that reach the engine. Fetched files and copy problems
    // are posted on `notifications`; without one nobody hears of them (tests of other parts).
    explicit ContainerFiles(std::shared_ptr<const ContainerCopyStore> copies = nullptr, Operations operations = {},
                            NotificationCenter* notifications = nullptr);
    ~ContainerFiles() override;

    // The copy store; immutable, readable from any thread.
    const std::shared_ptr<const ContainerCopyStore>& copies() const noexcept { return m_copies; }

    // The container's top folder, prepared and recorded; an older copy of another container
    // under the same name is discarded first. Throws the copy store's errors.
    virtual QCoro::Task<URL> open(ContainerInfo container, ContainerEngine engine);
    // Brings one folder of the copy tree up to date (an engine or project folder with the
    // engine's container list); never fails.
    virtual QCoro::Task<void> refresh(URL folder);
    // The next refresh of the folder or of any below it lists again; listings running there
    // run again for their waiters.
    virtual QCoro::Task<void> invalidate(URL folder);
    // Lists the folders from the container's top down to the URL; true when it is then a folder.
    virtual QCoro::Task<bool> reveal(URL url);
    // Fetches the placeholders among the items, one after the other, and announces the ones this
    // call fetched. The first failure ends it.
    virtual QCoro::Task<void> fetch(std::vector<URL> items) { return fetch(std::move(items), CancelToken()); }
    QCoro::Task<void> fetch(std::vector<URL> items, CancelToken token);
    // Fetches, in order, placeholders others may read while their listed sizes stay within
    // `limit`; never fails.
    virtual QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit)
    {
        return fetchSelection(std::move(items), limit, CancelToken());
    }
    QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit, CancelToken token);
    // Files fetched, folders fetched whole with everything below, before they are copied out.
    virtual QCoro::Task<void> prepareForCopying(std::vector<URL> items)
    {
        return prepareForCopying(std::move(items), CancelToken());
    }
    QCoro::Task<void> prepareForCopying(std::vector<URL> items, CancelToken token);
    // Writes the folder's current entries for a preview, without freshness or fetching ahead.
    virtual QCoro::Task<void> previewFolder(URL folder) { return previewFolder(std::move(folder), CancelToken()); }
    QCoro::Task<void> previewFolder(URL folder, CancelToken token);
    // Removes the copy folder once all work below it has ended; a second call joins the first.
    QCoro::Task<void> discard(URL url);

    // The sentence for a failure reading from the container, naming it or its engine.
    static QString message(const Error& error, const Source& source);
    static QString message(const std::exception_ptr& error, const Source& source);
    // The sentence for an engine whose containers could not be listed.
    static QString engineMessage(const std::exception_ptr& error, const ContainerEngine& engine);

    // Runs `work` on the actor with the state and gives back its result (tests read the tables).
    template<class F>
    auto isolated(F work) -> QCoro::Task<std::invoke_result_t<F, State&>>
    {
        auto step = [this, work = std::move(work)]() mutable { return work(m_state); };
        co_return co_await m_queue->run(std::move(step));
    }

private:
    struct Place {
        Source source;
        URL top;
        std::string path;
    };
    static std::string keyOf(const URL& url);
    static URL resolved(const URL& url);
    static URL resolvedItem(const URL& url);
    // The copy, top and container path of a URL; none outside every copy.
    std::optional<Place> placeOf(const URL& url) const;
    bool inTree(const URL& url) const;
    Clock::time_point now() const { return m_operations.now(); }

    QCoro::Task<URL> openHere(ContainerInfo container, ContainerEngine engine);
    QCoro::Task<void> refreshHere(URL folder);
    // The listing loop of one key: joins, skips while fresh, lists again when invalidated.
    QCoro::Task<void> update(std::string key, std::function<CopyListings::Task()> start, std::optional<std::string> top);
    QCoro::Task<void> syncContainers(URL folder, ContainerEngine engine);
    QCoro::Task<std::optional<double>> syncTask(URL folder, ContainerEngine engine);
    QCoro::Task<std::optional<double>> list(URL folder, std::string path, Source source, URL top);
    QCoro::Task<bool> revealHere(URL url);
    void recordModes(const std::vector<ListedEntry>& entries, const URL& folder);

    QCoro::Task<void> fetchHere(std::vector<URL> items, CancelToken token);
    QCoro::Task<void> fetchSelectionHere(std::vector<URL> items, std::int64_t limit, CancelToken token);
    QCoro::Task<void> prepareHere(std::vector<URL> items, CancelToken token);
    QCoro::Task<void> previewHere(URL folder, CancelToken token);
    QCoro::Task<void> previewTask(URL folder, Place place, std::shared_ptr<ChosenFile> pinned, CancelToken token);
    QCoro::Task<bool> fetchOne(URL url, Source source, URL top, CancelToken token = {});
    QCoro::Task<void> fetchTree(URL url, CancelToken token);
    QCoro::Task<void> transfer(bool tree, Source source, std::string path, URL destination, CancelToken token);
    QCoro::Task<void> join(CopyFetches State::*table, CopyFetches::Request request, CancelToken token);
    QCoro::Task<void> leave(CopyFetches State::*table, CopyFetches::Request request);
    void startEager(std::vector<URL> chosen, const Source& source, const URL& top);
    QCoro::Task<void> eagerTask(std::vector<URL> chosen, Source source, URL top, QUuid id, CancelToken token);
    QCoro::Task<void> fetchEagerly(std::vector<URL> chosen, Source source, URL top, CancelToken token);

    QCoro::Task<void> discardHere(URL url);
    QCoro::Task<void> removal(URL url);
    QCoro::Task<void> drainAndRemove(URL url);

    QCoro::Task<void> announce(std::vector<URL> urls);
    QCoro::Task<void> report(std::exception_ptr error, URL folder, Source source);
    QCoro::Task<void> reportEngine(std::exception_ptr error, URL folder, ContainerEngine engine);
    // Runs the work on the main thread and goes on here when it is done.
    static QCoro::Task<void> mainThread(std::function<void()> work);

    std::shared_ptr<const ContainerCopyStore> m_copies;
    Operations m_operations;
    QPointer<NotificationCenter> m_notifications;
    State m_state;
    // Last: its thread ends (running what was queued) before the state goes.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vf
