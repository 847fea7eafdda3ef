/*
 * Keeps at most one summing current and passes its result to the callback given with it. start()
 * goes through stop(), which moves the generation on, so an older coroutine sees after its wait
 * that it has been replaced.
 */
#include "Inspecting/InspectorSelectionSummer.h"

#include "Platform/Spawn.h"

namespace vf {

InspectorSelectionSummer::InspectorSelectionSummer(Read read, QObject* parent) : QObject(parent), m_read(std::move(read))
{
}

InspectorSelectionSummer::~InspectorSelectionSummer()
{
    m_task.cancel();
}

void InspectorSelectionSummer::start(InspectorSelectionSizes::Input input, Done done)
{
    stop();
    m_running = true;
    spawn(run(QPointer(this), m_generation, m_read, std::move(input), m_task.token(), std::move(done)),
          "InspectorSelectionSummer.run");
}

void InspectorSelectionSummer::stop()
{
    ++m_generation;
    m_running = false;
    // A fresh source takes the old one's place before the cancel; start() draws its token from
    // this new source.
    std::exchange(m_task, CancelSource()).cancel();
}

QCoro::Task<void> InspectorSelectionSummer::run(QPointer<InspectorSelectionSummer> self, std::uint64_t generation,
                                                Read read, InspectorSelectionSizes::Input input, CancelToken token,
                                                Done done)
{
    std::optional<InspectorSelectionSizes> sizes = co_await read(std::move(input), token);
    // `self` comes first: the object may have been destroyed during the wait, and the generation
    // can only be read while it lives.
    if (!self || token.isCancelled() || self->m_generation != generation)
        co_return;
    // Cleared before the callback, so a start() made inside `done` keeps its own running state.
    self->m_running = false;
    if (sizes && done)
        done(*sizes);
}

} // namespace vf
