#pragma once

#include "Platform/RunElsewhere.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <optional>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

namespace vf {

// One thread with an event loop that runs work in the order it was queued: our counterpart of a
// named serial dispatch queue ("dev.vellfiles.transfer"). Coroutines may be awaited on it.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs the work queued so far, then stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // A queue for the whole process, never destroyed. When the application object goes, its
    // thread runs the work queued so far and ends: no work of it runs while the exit handlers
    // free the libraries' state. Work queued after that runs on the caller's thread.
    static const SerialQueue& lasting(std::string label);

    const std::string& label() const noexcept { return m_label; }
    ResumeContext context() const;
    bool isCurrent() const noexcept;

    // Queues the work without waiting for it.
    void async(std::function<void()> work) const;
    // Queues the work to run once the delay has passed; dropped when the queue ends first.
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> work) const;

    // Runs the work on the queue and resumes the caller on its own thread with the result; an
    // exception thrown by the work is rethrown to the caller.
    template<class F>
    auto run(F work) const -> QCoro::Task<std::invoke_result_t<F>>
    {
        auto dispatch = [this](auto job) { async(std::move(job)); };
        return runElsewhere(std::move(dispatch), std::move(work));
    }

    // Awaitable: the coroutine goes on on the given thread (at once when it is already there).
    struct Entering {
        ResumeContext context;
        bool await_ready() const noexcept { return context.isCurrent(); }
        void await_suspend(std::coroutine_handle<> waiter) const { context.post([waiter] { waiter.resume(); }); }
        void await_resume() const noexcept {}
    };
    // Awaitable: the coroutine goes on on this queue's thread, so the queue serves as an actor
    // whose state is touched only between its awaits there. Never blocks the caller.
    struct EnteringQueue {
        const SerialQueue* queue;
        bool always = false;
        bool await_ready() const noexcept { return !always && queue->isCurrent(); }
        void await_suspend(std::coroutine_handle<> waiter) const { queue->async([waiter] { waiter.resume(); }); }
        void await_resume() const noexcept {}
    };
    EnteringQueue enter() const { return EnteringQueue {this}; }
    // The same, but always after the work queued so far: a task started on the queue begins only
    // once the code that started it has finished its step, as a newly started task would.
    EnteringQueue later() const { return EnteringQueue {this, true}; }
    static Entering enter(ResumeContext context) { return Entering {std::move(context)}; }

    // Runs the task that `make` gives on this queue and resumes the caller on its own thread with
    // its value or exception: an operation of an actor called from outside.
    template<class T, class Make>
    QCoro::Task<T> within(Make make) const
    {
        const ResumeContext caller = ResumeContext::current();
        co_await enter();
        std::exception_ptr failure;
        using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
        std::optional<Stored> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await make();
                value.emplace();
            } else {
                value.emplace(co_await make());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        co_await enter(caller);
        if (failure)
            std::rethrow_exception(failure);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*value);
    }

private:
    // Runs the work queued so far and ends the thread; once.
    void finish() const;
    static void finishLasting();

    std::string m_label;
    mutable std::atomic<bool> m_finished {false};
    // A thread of our own rather than a QThread: Qt's threads cannot be joined, and its wait()
    // returns before the thread's thread-local destructors (OpenSSL's among them) have run.
    mutable std::thread m_thread;
    // The object that receives the queue's work lives in m_thread, made there once its loop is
    // up. It is waited for only when the first work is queued: making a queue does not wait for
    // its thread to start.
    QObject* anchor() const;
    mutable std::future<QObject*> m_made;
    mutable std::once_flag m_anchorTaken;
    mutable std::unique_ptr<QObject> m_anchor;
};

} // namespace vf
