#pragma once

#include "ContainerEngine/ContainerEngine.h"
#include "Containers/StopFlag.h"
#include "Support/LatestUpdate.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <variant>

namespace vf {

// Follows one engine's event stream on a thread of its own and tells the main thread, coalesced,
// that containers changed, and when the stream ended by itself. Never restarted: the store
// makes a new one. Cancelling (or destroying) it stops every callback at once; its thread winds
// down within about a second, when the reader next checks its stop test.
class EventWatcher {
public:
    using Updates = LatestUpdate<std::monostate>;
    // Blocks until the stream ends, fails (by throwing) or shouldStop answers true; calls
    // changed once per event. Both callbacks are called on the reading thread.
    using Read = std::function<void(const ContainerEngine& engine, const std::function<bool()>& shouldStop,
                                    const std::function<void()>& changed)>;

    // Starts following at once. `changed` and `ended` run on the main thread.
    EventWatcher(ContainerEngine engine, std::function<void()> changed, std::function<void()> ended,
                 Read read = &readEvents, Updates::Schedule schedule = &Updates::onMain);
    ~EventWatcher();
    EventWatcher(const EventWatcher&) = delete;
    EventWatcher& operator=(const EventWatcher&) = delete;

    void cancel();

    // The engine's own event stream.
    static void readEvents(const ContainerEngine& engine, const std::function<bool()>& shouldStop,
                           const std::function<void()>& changed);

    // At quit, on the main thread: sets the stop flag of every reading thread and joins them
    // all, so none outlives the application object it posts to.
    static void stopAll();
    // Reading threads not yet joined that are still running.
    static std::size_t runningThreads();

private:
    std::shared_ptr<StopFlag> m_stop;
    std::shared_ptr<Updates> m_updates;
};

} // namespace vf
