#pragma once

#include "Platform/ThreadSanitizer.h"

#include <utility>

namespace vf {

// A slot functor whose slot object Qt may free on another of its own threads, after ordering
// that under its locks (a network reply's connections can be let go on Qt's HTTP thread): the
// thread that made the copy or called it releases, the one that destroys it acquires before its
// captures go.
template<class F>
class HandedSlot {
public:
    explicit HandedSlot(F f) : m_f(std::move(f)) { VF_TSAN_RELEASE(this); }
    HandedSlot(const HandedSlot& other) : m_f(other.m_f) { VF_TSAN_RELEASE(this); }
    HandedSlot(HandedSlot&& other) noexcept : m_f(std::move(other.m_f)) { VF_TSAN_RELEASE(this); }
    HandedSlot& operator=(const HandedSlot&) = delete;
    ~HandedSlot() { VF_TSAN_ACQUIRE(this); }

    // Each call releases as it ends: what it read is ordered before the slot object goes.
    template<class... Args>
    auto operator()(Args&&... args) -> decltype(std::declval<F&>()(std::forward<Args>(args)...))
    {
        const struct Released {
            const HandedSlot* slot;
            ~Released() { VF_TSAN_RELEASE(slot); }
        } released {this};
        return m_f(std::forward<Args>(args)...);
    }

private:
    F m_f;
};

} // namespace vf
