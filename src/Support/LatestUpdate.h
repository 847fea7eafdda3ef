#pragma once

#include "Platform/ResumeContext.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vf {

// Hands values made on any thread to the main thread, keeping only the newest one not yet
// delivered: a throttle of one delivery per scheduling period (200 ms by default).
template<class T>
class LatestUpdate : public std::enable_shared_from_this<LatestUpdate<T>> {
public:
    // Arranges for a delivery closure to run on the main thread; may be called from any thread.
    using Schedule = std::function<void(std::function<void()>)>;

    static std::shared_ptr<LatestUpdate> create(std::function<void(T)> apply, Schedule schedule = &LatestUpdate::onMain)
    {
        return std::shared_ptr<LatestUpdate>(new LatestUpdate(std::move(schedule), std::move(apply)));
    }

    // Runs the delivery on the main thread 200 ms from now.
    static void onMain(std::function<void()> deliver)
    {
        onMainAfter(std::chrono::milliseconds(200), std::move(deliver));
    }

    // Any thread. Replaces the pending value; ignored once cancelled or finished.
    void send(T value)
    {
        bool mustSchedule = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled)
                return;
            m_value = std::move(value);
            if (!m_scheduled) {
                m_scheduled = true;
                mustSchedule = true;
            }
        }
        if (mustSchedule) {
            std::weak_ptr<LatestUpdate> weak = this->shared_from_this();
            m_schedule([weak] {
                if (auto self = weak.lock())
                    self->deliver(false);
            });
        }
    }

    // Any thread. Drops the pending value and stops all deliveries.
    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_value.reset();
    }

    // Main thread. Applies the pending value at once, then stops all deliveries.
    void finish()
    {
        assertMainThread();
        deliver(true);
    }

private:
    LatestUpdate(Schedule schedule, std::function<void(T)> apply)
        : m_schedule(std::move(schedule)), m_apply(std::move(apply))
    {
    }

    void deliver(bool finishing)
    {
        std::optional<T> value;
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled)
                return;
            m_scheduled = false;
            m_cancelled = finishing;
            value = std::exchange(m_value, std::nullopt);
        }
        // Outside the lock: apply may send or cancel.
        if (value)
            m_apply(std::move(*value));
    }

    Schedule m_schedule;
    std::function<void(T)> m_apply;
    std::mutex m_mutex;
    std::optional<T> m_value;
    bool m_scheduled = false;
    bool m_cancelled = false;
};

} // namespace vf
