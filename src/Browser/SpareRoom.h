#pragma once

#include "Browser/OffMain.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vf {

// The next, bigger storage of a growing array, made on the CPU pool before it is needed: the
// first touch of fresh pages (tens of microseconds each on some virtual machines) is paid there,
// not in the GUI turn that grows the array, where a million rows' growth stalled the list for
// over 100 ms. Owner's thread only; the pool only fills the room it was asked for.
template<class Storage>
class SpareRoom {
public:
    // Makes storage with room for at least this many items, its pages touched.
    using Make = std::function<Storage(std::size_t)>;

    // Storage of this capacity is made on the pool, unless as much was asked for already.
    void prepare(std::size_t capacity, Make make)
    {
        if (m_shared && m_asked >= capacity)
            return;
        auto shared = std::make_shared<Shared>();
        if (m_shared)
            releaseOffMain(std::exchange(m_shared, shared));
        else
            m_shared = shared;
        m_asked = capacity;
        startOnPool(cpuPool(), [shared, capacity, make = std::move(make)] {
            Storage made = make(capacity);
            std::lock_guard lock(shared->mutex);
            shared->made.emplace(std::move(made));
        });
    }

    // The storage made, when it is ready and has room for `capacity` items; none otherwise (the
    // caller grows as it would have).
    std::optional<Storage> take(std::size_t capacity)
    {
        if (!m_shared || m_asked < capacity)
            return std::nullopt;
        std::optional<Storage> made;
        {
            std::lock_guard lock(m_shared->mutex);
            made = std::exchange(m_shared->made, std::nullopt);
        }
        if (made) {
            m_shared.reset();
            m_asked = 0;
        }
        return made;
    }

    // Forgets what was asked for; the room, made or still being made, is let go on the pool (a
    // big one took milliseconds to free at the end of a read).
    void drop()
    {
        if (m_shared)
            releaseOffMain(std::exchange(m_shared, nullptr));
        m_asked = 0;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::optional<Storage> made;
    };
    std::shared_ptr<Shared> m_shared;
    std::size_t m_asked = 0;
};

} // namespace vf
