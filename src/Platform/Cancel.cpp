/*
 * Lets sources, tokens and registrations share one CancelState, whose mutex orders setting the
 * flag against adding handlers. A handler is thus either in the map when cancel() drains it or run
 * at once by onCancel(). Handlers run outside the lock, and cancel() takes the lowest id first. A
 * registration being dropped waits for its handler if another thread is running it.
 */
#include "Platform/Cancel.h"

#include "Platform/Error.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vf::detail {

struct CancelState {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable handlerDone;
    std::map<unsigned long long, std::function<void()>> handlers;
    // Starts at 1, as 0 in runningId means that no handler is running.
    unsigned long long nextId = 1;
    unsigned long long runningId = 0;   // handler being run by cancel(), if any
    std::thread::id runningThread;

    void cancel() noexcept
    {
        std::unique_lock lock(mutex);
        // A second call returns here, perhaps while the first is still running handlers.
        if (cancelled.exchange(true, std::memory_order_acq_rel))
            return;
        runningThread = std::this_thread::get_id();
        while (!handlers.empty()) {
            // Taken out before unlocking, so it runs once and may itself register or drop handlers
            // without deadlock.
            auto node = handlers.extract(handlers.begin());
            runningId = node.key();
            lock.unlock();
            try {
                node.mapped()();
            } catch (...) {
                // A handler must not throw; the others still run.
            }
            lock.lock();
            runningId = 0;
            handlerDone.notify_all();
        }
        runningThread = {};
    }
};

} // namespace vf::detail

namespace vf {

bool CancelToken::isCancelled() const noexcept
{
    return m_state && m_state->cancelled.load(std::memory_order_acquire);
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> handler) const
{
    if (!m_state)
        return {};
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load(std::memory_order_acquire)) {
            const auto id = m_state->nextId++;
            m_state->handlers.emplace(id, std::move(handler));
            return Registration(m_state, id);
        }
    }
    handler();
    return {};
}

CancelToken::Registration::Registration(std::shared_ptr<detail::CancelState> state, unsigned long long id)
    : m_state(std::move(state)), m_id(id)
{
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancelToken::Registration::~Registration()
{
    reset();
}

void CancelToken::Registration::reset()
{
    if (!m_state)
        return;
    std::unique_lock lock(m_state->mutex);
    // Nothing erased can mean that cancel() has taken the handler: wait for it, except on the
    // thread running it, which would wait for itself forever.
    if (m_state->handlers.erase(m_id) == 0 && m_state->runningId == m_id
        && m_state->runningThread != std::this_thread::get_id()) {
        m_state->handlerDone.wait(lock, [&] { return m_state->runningId != m_id; });
    }
    // Unlocked first, since the next line may destroy the state and its mutex.
    lock.unlock();
    m_state.reset();
    m_id = 0;
}

CancelSource::CancelSource() : m_state(std::make_shared<detail::CancelState>()) {}

CancelToken CancelSource::token() const
{
    return CancelToken(m_state);
}

void CancelSource::cancel() noexcept
{
    m_state->cancel();
}

bool CancelSource::isCancelled() const noexcept
{
    return m_state->cancelled.load(std::memory_order_acquire);
}

CancelSource CancelSource::linkedTo(const CancelToken& parent)
{
    CancelSource child;
    // Weak, so the parent's handler does not keep the child's state alive. With a cancelled parent
    // the child is returned cancelled. The link ends with the last copy of the source, even if its
    // tokens live on.
    std::weak_ptr<detail::CancelState> weak = child.m_state;
    child.m_parentLink = std::make_shared<CancelToken::Registration>(parent.onCancel([weak] {
        if (auto state = weak.lock())
            state->cancel();
    }));
    return child;
}

} // namespace vf
