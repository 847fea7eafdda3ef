/*
 * Connects the store's replaceable Backend to the real engine client, so that the store itself
 * never names the discovery or request functions.
 */
#include "Containers/ContainerStore.h"

#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/EngineDiscovery.h"

namespace vf {

// Leaves scheduleEvents at its default from the declaration. These functions block and report
// failure by throwing; the store's coroutines catch that.
ContainerStore::Backend ContainerStore::Backend::real()
{
    Backend backend;
    backend.discover = [] { return EngineDiscovery::discover(); };
    backend.containers = [](const ContainerEngine& engine) { return ContainerAPI::containers(engine); };
    backend.perform = [](ContainerAction action, const ContainerEngine& engine, const QString& id) {
        ContainerAPI::perform(action, engine, id);
    };
    backend.readEvents = &EventWatcher::readEvents;
    return backend;
}

void EventWatcher::readEvents(const ContainerEngine& engine, const std::function<bool()>& shouldStop,
                              const std::function<void()>& changed)
{
    ContainerAPI::watchEvents(engine, shouldStop, changed);
}

} // namespace vf
