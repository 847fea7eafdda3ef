#pragma once

#include "Platform/Cancel.h"
#include "Platform/OneShot.h"
#include "Platform/Spawn.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vf {

// One piece of work started once and awaited by any number of waiters, each resumed on its own
// thread with the same outcome (a QCoro task can be awaited only once). The work gets a token
// that cancel() fires; cancelling asks it to stop, the waiters still get whatever it ends with.
// Copies are handles to the same work; a default-made handle holds none.
template<class T>
class SharedTask {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    SharedTask() = default;

    // Starts the work at once: `make` gets the cancellation token and gives the task.
    template<class Make>
    static SharedTask start(Make make)
    {
        SharedTask handle;
        handle.m_state = std::make_shared<State>();
        spawn(drive(make(handle.m_state->source.token()), handle.m_state), "SharedTask");
        return handle;
    }

    bool isValid() const noexcept { return m_state != nullptr; }
    void cancel() const noexcept { m_state->source.cancel(); }
    bool isCancelled() const noexcept { return m_state->source.isCancelled(); }
    bool isFinished() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->outcome.has_value();
    }
    // The same work.
    friend bool operator==(const SharedTask& a, const SharedTask& b) noexcept { return a.m_state == b.m_state; }

    // Awaits the end of the work: its value, or its exception rethrown.
    QCoro::Task<T> value() const
    {
        const Outcome outcome = co_await ended(m_state);
        if (outcome.index() == 1)
            std::rethrow_exception(std::get<1>(outcome));
        if constexpr (!std::is_void_v<T>)
            co_return std::get<0>(outcome);
    }
    // Awaits the end of the work, however it ended.
    QCoro::Task<void> completion() const { co_await ended(m_state); }

private:
    using Outcome = std::variant<Value, std::exception_ptr>;
    struct State {
        std::mutex mutex;
        std::optional<Outcome> outcome;
        std::vector<std::shared_ptr<OneShot<Outcome>>> waiting;
        CancelSource source;
    };

    static QCoro::Task<void> drive(QCoro::Task<T> work, std::shared_ptr<State> state)
    {
        std::optional<Outcome> outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(work);
                outcome.emplace(std::in_place_index<0>);
            } else {
                outcome.emplace(std::in_place_index<0>, co_await std::move(work));
            }
        } catch (...) {
            outcome.emplace(std::in_place_index<1>, std::current_exception());
        }
        std::vector<std::shared_ptr<OneShot<Outcome>>> waiting;
        {
            std::lock_guard lock(state->mutex);
            state->outcome = *outcome;
            waiting = std::exchange(state->waiting, {});
        }
        for (const auto& shot : waiting)
            shot->answer(*outcome);
    }

    static QCoro::Task<Outcome> ended(std::shared_ptr<State> state)
    {
        auto shot = std::make_shared<OneShot<Outcome>>();
        {
            std::lock_guard lock(state->mutex);
            if (state->outcome)
                co_return Outcome(*state->outcome);   // a copy: the stored outcome serves later waiters
            state->waiting.push_back(shot);
        }
        co_return co_await OneShot<Outcome>::wait(shot);
    }

    std::shared_ptr<State> m_state;
};

} // namespace vf
