#pragma once

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vf::test {

using namespace std::chrono_literals;

// Runs the event loop until the condition holds or the deadline passes; true if it held. The
// deadline only ends a wait for what never comes: a folder listed in a second alone can take ten
// on a machine running the suite beside other work.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 20s);
// Runs the event loop for the given time.
void spin(std::chrono::milliseconds duration);
// Runs the event loop until everything queued on this thread before the call has run, `turns`
// times over (each turn also runs what the turn before it queued). A test that shows something
// did not happen waits for this instead of a time: had it been going to happen, it would have
// been queued by then. True unless the deadline passed.
bool drainQueued(int turns = 1, std::chrono::milliseconds deadline = 20s);
// Runs the event loop until a timer of `interval` started now has fired (allowing a coarse
// timer's 5% slack), and what it queued has run: work the code under test put on a timer of at
// most that interval before this call has been done by then.
bool waitPastTimers(std::chrono::milliseconds interval, std::chrono::milliseconds deadline = 20s);

namespace detail {
struct RunState {
    bool done = false;
    QEventLoop* loop = nullptr;
};

template<class T>
QCoro::Task<void> finishInto(QCoro::Task<T> task, std::shared_ptr<RunState> state,
                             std::shared_ptr<std::optional<T>> out, std::shared_ptr<std::exception_ptr> error)
{
    try {
        out->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

inline QCoro::Task<void> finishVoid(QCoro::Task<void> task, std::shared_ptr<RunState> state,
                                    std::shared_ptr<std::exception_ptr> error)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

void runLoop(const std::shared_ptr<RunState>& state, std::chrono::milliseconds deadline);
} // namespace detail

// Runs a coroutine to its end on this thread's event loop. Throws what the task threw, or
// std::runtime_error when it has not ended by the deadline.
template<class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds deadline = 10s)
{
    auto state = std::make_shared<detail::RunState>();
    auto error = std::make_shared<std::exception_ptr>();
    if constexpr (std::is_void_v<T>) {
        detail::finishVoid(std::move(task), state, error);
        detail::runLoop(state, deadline);
        if (*error)
            std::rethrow_exception(*error);
    } else {
        auto out = std::make_shared<std::optional<T>>();
        detail::finishInto<T>(std::move(task), state, out, error);
        detail::runLoop(state, deadline);
        if (*error)
            std::rethrow_exception(*error);
        return std::move(**out);
    }
}

} // namespace vf::test
