#pragma once

#include "Platform/OneShot.h"

#include <memory>
#include <variant>
#include <vector>

namespace vf {

// A broadcast gate: any number of tasks wait, one release resumes them all. It keeps no record of
// past releases. Used from one thread only (its owner's).
class Waiters {
public:
    // Awaitable; cancellation does not wake it.
    auto waitForRelease()
    {
        auto shot = std::make_shared<OneShot<std::monostate>>();
        m_waiting.push_back(shot);
        return OneShot<std::monostate>::wait(std::move(shot));
    }

    // Resumes every current waiter, in arrival order.
    void release()
    {
        auto waiting = std::exchange(m_waiting, {});
        for (auto& shot : waiting)
            shot->answer(std::monostate{});
    }

    std::size_t count() const noexcept { return m_waiting.size(); }

private:
    std::vector<std::shared_ptr<OneShot<std::monostate>>> m_waiting;
};

} // namespace vf
