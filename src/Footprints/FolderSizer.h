#pragma once

#include "Footprints/FolderSize.h"
#include "Platform/URL.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace vf {

// Measures folders in the background for a pane: at most four walks at a time, results kept in
// one cache shared by every sizer of the process and announced on the main thread. Everything but
// measure() is main-thread only.
class FolderSizer final : public QObject {
    Q_OBJECT
public:
    using IsCancelled = std::function<bool()>;
    // Runs on a walking thread: the path as requested and the operation's cancellation test.
    using Reader = std::function<std::optional<FolderSize>(const std::string& path, const IsCancelled& isCancelled)>;
    // Arranges for a unit of work to run on the main thread.
    using Deliver = std::function<void(std::function<void()>)>;

    static constexpr int kConcurrentWalks = 4;
    static constexpr std::size_t kCacheLimit = 4096;
    static constexpr std::int64_t kCancelCheckInterval = 64;

    // The blocking walk, callable from any thread: every entry below the path on the path's own
    // device, links counted as themselves, each name of a hard-linked file counted. The test is
    // asked at the start, every 64 entries and at the end; absent when it answered true or when
    // the walk could not start.
    static std::optional<FolderSize> measure(const std::string& path, const IsCancelled& isCancelled);

    // Default reader: measure(); default deliver: queue the work on the main thread's event loop.
    explicit FolderSizer(Reader reader = {}, Deliver deliver = {}, QObject* parent = nullptr);
    ~FolderSizer() override;

    // Called with the URL as requested each time a new size of it is in the cache.
    std::function<void(const URL&)> onUpdate;

    static std::optional<FolderSize> cached(const URL& url);
    bool hasPending() const;
    bool isPending(const URL& url) const;
    // Starts a measurement unless the folder is cached or already pending; the size arrives
    // through onUpdate.
    void request(const URL& url);
    void cancel(const URL& url);
    void cancel(const std::function<bool(const URL&)>& where);
    void cancelPending();
    // Drops the cached sizes of the folder and of each ancestor below "/" (never "/" itself).
    // A measurement of one of them already running when its folder changed is measured again
    // instead of storing what it saw before the change.
    static void invalidate(const URL& url);

private:
    struct Operation;
    class Queue;
    struct Pending {
        std::uint64_t id = 0;
        URL url;
        std::shared_ptr<Operation> operation;
        bool invalidated = false;
    };

    static std::string keyOf(const URL& url);
    void start(const URL& url, const std::string& key);
    void finish(const URL& url, std::uint64_t id, std::optional<FolderSize> result);
    void markInvalidated(const std::string& key);

    Reader m_reader;
    Deliver m_deliver;
    std::shared_ptr<Queue> m_queue;
    std::unordered_map<std::string, Pending> m_pending;
};

} // namespace vf
