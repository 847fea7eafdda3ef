/*
 * Runs an action on a set of containers, a few requests at a time, and words the failures for the
 * user. perform picks the targets, marks them busy and hands them to a Batch shared with its
 * request coroutines. Each finished request starts the next, and the last one answers the batch's
 * OneShot, which resumes perform to clear the marks and refresh the list.
 */
#include "Containers/ContainerStore.h"

#include "ContainerEngine/ContainerAPIError.h"
#include "Containers/Blocking.h"
#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"

#include <QCoreApplication>

namespace vf {

namespace {

// One batch of actions: its requests start as earlier ones finish, and the failures are kept in
// the order the requests finished.
struct Batch {
    ContainerAction action = ContainerAction::start;
    ContainerEngine engine;
    std::function<void(ContainerAction, const ContainerEngine&, const QString&)> perform;
    std::vector<ContainerInfo> targets;
    std::size_t next = 0;
    std::size_t running = 0;
    std::vector<ContainerStore::Failure> failures;
    std::shared_ptr<OneShot<std::vector<ContainerStore::Failure>>> done =
        std::make_shared<OneShot<std::vector<ContainerStore::Failure>>>();
};

void startNext(const std::shared_ptr<Batch>& batch);

// Takes the batch and target by value, since a coroutine parameter taken by reference could dangle
// once the request is suspended.
QCoro::Task<void> request(std::shared_ptr<Batch> batch, ContainerInfo target)
{
    std::optional<QString> failure;
    try {
        auto act = [perform = batch->perform, action = batch->action, engine = batch->engine, id = target.id] {
            perform(action, engine, id);
        };
        co_await blocking(std::move(act));
    } catch (const std::exception& error) {
        failure = ContainerStore::message(error, batch->engine);
    } catch (...) {
        // A thrown object that is no std::exception gets the general sentence, because a plain
        // std::exception fails the cast in message.
        failure = ContainerStore::message(std::exception(), batch->engine);
    }
    if (failure)
        batch->failures.push_back({target.name, *failure});
    // Five targets with four in flight: the first to finish lowers running to 3 and starts the
    // fifth, so next is 5. The others then count down from 4, and only the one reaching 0 answers,
    // so done is answered once.
    --batch->running;
    if (batch->next < batch->targets.size())
        startNext(batch);
    else if (batch->running == 0)
        batch->done->answer(std::move(batch->failures));
}

void startNext(const std::shared_ptr<Batch>& batch)
{
    // Counted before the spawn, so a request that finishes at once still finds itself in running.
    ++batch->running;
    spawn(request(batch, batch->targets[batch->next++]), "ContainerStore.perform");
}

} // namespace

QCoro::Task<std::vector<ContainerStore::Failure>> ContainerStore::perform(ContainerAction action,
                                                                          std::vector<ContainerInfo> given)
{
    assertMainThread();
    if (!m_engine) {
        std::vector<Failure> failures;
        for (const ContainerInfo& container : given)
            failures.push_back({container.name, noEngineMessage()});
        co_return failures;
    }
    auto batch = std::make_shared<Batch>();
    batch->action = action;
    batch->engine = *m_engine;
    batch->perform = m_backend.perform;
    // Containers that are busy or in a state the action does not apply to are dropped here without
    // a failure; only refused requests are reported.
    for (ContainerInfo& container : given)
        if (applies(action, container.state) && !m_busy.contains(container.id))
            batch->targets.push_back(std::move(container));
    if (batch->targets.empty() || !batch->perform)
        co_return {};
    // The marks are set before the first request starts, so another perform called meanwhile skips
    // these containers.
    for (const ContainerInfo& target : batch->targets)
        m_busy[target.id] = action;
    post();
    // The store may be destroyed while the batch runs. The requests hold only the batch, so they
    // still finish, and the check after the wait keeps this coroutine from touching a dead store.
    const QPointer self(this);
    auto begin = [batch] {
        while (batch->running < actionsInFlight && batch->next < batch->targets.size())
            startNext(batch);
    };
    std::vector<Failure> failures = co_await OneShot<std::vector<Failure>>::wait(batch->done, std::move(begin));
    if (!self)
        co_return failures;
    // All marks go together when the whole batch has ended, not one by one. The ids are still
    // intact because each request was given a copy of its target.
    for (const ContainerInfo& target : batch->targets)
        m_busy.erase(target.id);
    post();
    refresh();
    co_return failures;
}

} // namespace vf

namespace vf {

QString ContainerStore::message(const std::exception& error, const ContainerEngine& engine)
{
    using Code = ContainerAPIError::Code;
    if (const auto* failure = dynamic_cast<const ContainerAPIError*>(&error)) {
        // A status failure without a text matches none of the later cases either and ends at the
        // general sentence, as do transport failures other than connect and timeout.
        if (failure->code == Code::status && !failure->text.isEmpty())
            return failure->text;
        if (failure->code == Code::notFound)
            return QCoreApplication::translate("ContainerStore", "It no longer exists.",
                                               "An action failed: the container was removed meanwhile");
        if (failure->code == Code::transport && failure->failure) {
            if (failure->failure->code == UnixHTTP::Failure::Code::connect)
                return QCoreApplication::translate("ContainerStore", "%1 isn’t running.",
                                                   "An action failed: the engine's socket refused; %1 is the engine's name")
                    .arg(engine.name);
            if (failure->failure->code == UnixHTTP::Failure::Code::timeout)
                return QCoreApplication::translate("ContainerStore", "%1 didn’t answer in time.",
                                                   "An action failed: the engine was silent; %1 is the engine's name")
                    .arg(engine.name);
        }
    }
    return QCoreApplication::translate("ContainerStore", "%1 refused it.",
                                       "An action failed for any other reason; %1 is the engine's name")
        .arg(engine.name);
}

} // namespace vf
