#pragma once

#include "Platform/ResumeContext.h"

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vf {

// A value answered at most once, from any thread, to one awaiting coroutine. The first answer
// wins and later ones are dropped, so the waiter is resumed exactly once; it resumes on the
// thread where it suspended. An answer that comes before the wait is kept.
template<class T>
class OneShot {
public:
    // True when this call gave the answer; false when another answer came first.
    bool answer(T value)
    {
        std::coroutine_handle<> waiter;
        ResumeContext context;
        {
            std::lock_guard lock(m_mutex);
            if (m_value)
                return false;
            m_value.emplace(std::move(value));
            waiter = std::exchange(m_waiter, {});
            context = m_context;
        }
        if (waiter)
            context.post([waiter] { waiter.resume(); });
        return true;
    }

    bool isAnswered() const
    {
        std::lock_guard lock(m_mutex);
        return m_value.has_value();
    }

    // Awaits the answer. `onSuspended` runs after the waiter is stored, so whatever it starts may
    // answer at once without being lost.
    template<class OnSuspended>
    static auto wait(std::shared_ptr<OneShot> shot, OnSuspended onSuspended)
    {
        struct Awaiter {
            std::shared_ptr<OneShot> shot;
            OnSuspended onSuspended;
            bool await_ready() const noexcept { return false; }
            bool await_suspend(std::coroutine_handle<> h)
            {
                {
                    std::lock_guard lock(shot->m_mutex);
                    if (shot->m_value)
                        return false;
                    shot->m_waiter = h;
                    shot->m_context = ResumeContext::current();
                }
                onSuspended();
                return true;
            }
            T await_resume()
            {
                // The answer crossed threads through the event queue; take it under the lock.
                std::lock_guard lock(shot->m_mutex);
                return std::move(*shot->m_value);
            }
        };
        return Awaiter{std::move(shot), std::move(onSuspended)};
    }

    static auto wait(std::shared_ptr<OneShot> shot)
    {
        return wait(std::move(shot), [] {});
    }

private:
    mutable std::mutex m_mutex;
    std::optional<T> m_value;
    std::coroutine_handle<> m_waiter;
    ResumeContext m_context;
};

} // namespace vf
