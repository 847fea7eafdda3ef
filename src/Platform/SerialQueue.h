#pragma once

#include "Platform/OneShot.h"

#include <QThread>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

namespace vf {

// One thread with an event loop that runs work in the order it was queued: the stand-in for a
// named serial dispatch queue ("dev.vellfiles.transfer"). Coroutines may be awaited on it.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs the work queued so far, then stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return m_label; }
    ResumeContext context() const;
    bool isCurrent() const noexcept;

    // Queues the work without waiting for it.
    void async(std::function<void()> work) const;

    // Runs the work on the queue and resumes the caller on its own thread with the result; an
    // exception thrown by the work is rethrown to the caller.
    template<class F>
    auto run(F work) const -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        using Outcome = std::variant<Stored, std::exception_ptr>;
        auto shot = std::make_shared<OneShot<Outcome>>();
        auto begin = [this, shot, work = std::move(work)]() mutable {
            async([shot, work = std::move(work)]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        shot->answer(Outcome(std::in_place_index<0>));
                    } else {
                        shot->answer(Outcome(std::in_place_index<0>, work()));
                    }
                } catch (...) {
                    shot->answer(Outcome(std::in_place_index<1>, std::current_exception()));
                }
            });
        };
        auto outcome = co_await OneShot<Outcome>::wait(shot, std::move(begin));
        if (outcome.index() == 1)
            std::rethrow_exception(std::get<1>(outcome));
        if constexpr (!std::is_void_v<R>)
            co_return std::move(std::get<0>(outcome));
    }

private:
    std::string m_label;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_anchor;   // lives in m_thread
};

} // namespace vf
