/*
 * Limits how much work runs at once with a set of admitted ids and a queue of waiters, both in one
 * shared state under a mutex. Entering either admits the id at once or queues a one-shot and
 * suspends on it. Leaving answers the oldest one with true; cancelling and the destructor answer
 * with false, which the suspended entry turns into Cancelled. A waiter is taken out of the queue
 * under the lock before it is answered, so none is answered twice.
 */
#include "Support/WorkAllowance.h"

#include <algorithm>

namespace vf {

WorkAllowance::WorkAllowance(std::int64_t limit) : m_state(std::make_shared<State>())
{
    // With a limit of 0 nobody would be admitted and the queue would never move.
    m_state->limit = std::max<std::int64_t>(limit, 1);
}

WorkAllowance::~WorkAllowance()
{
    std::deque<Waiter> waiting;
    {
        std::lock_guard lock(m_state->mutex);
        waiting.swap(m_state->waiting);
    }
    for (auto& waiter : waiting)
        waiter.shot->answer(false);
}

QCoro::Task<void> WorkAllowance::enter(QUuid id, CancelToken token)
{
    return enter(m_state, id, std::move(token));
}

QCoro::Task<void> WorkAllowance::enter(std::shared_ptr<State> state, QUuid id, CancelToken token)
{
    auto shot = std::make_shared<OneShot<bool>>();
    {
        std::lock_guard lock(state->mutex);
        // The flag is tested under the same lock in which the waiter is added; a cancellation
        // after that point reaches the waiter through the handler below.
        if (token.isCancelled() || state->active.contains(id)
            || std::any_of(state->waiting.begin(), state->waiting.end(), [&](const Waiter& w) { return w.id == id; }))
            throw Cancelled();
        if (static_cast<std::int64_t>(state->active.size()) < state->limit) {
            state->active.insert(id);
            co_return;
        }
        state->waiting.push_back(Waiter{id, shot});
    }
    // Held weakly, so a registered handler does not keep the state alive.
    std::weak_ptr<State> weak = state;
    auto registration = token.onCancel([weak, id] {
        if (auto s = weak.lock())
            s->cancel(id);
    });
    if (!co_await OneShot<bool>::wait(shot))
        throw Cancelled();
}

void WorkAllowance::leave(QUuid id)
{
    m_state->leave(id);
}

void WorkAllowance::cancel(QUuid id)
{
    m_state->cancel(id);
}

void WorkAllowance::State::leave(const QUuid& id)
{
    std::shared_ptr<OneShot<bool>> next;
    {
        std::lock_guard lock(mutex);
        if (active.erase(id) == 0 || waiting.empty())
            return;
        Waiter first = std::move(waiting.front());
        waiting.pop_front();
        // The slot changes hands under one lock: with limit 2, holders A and B and C waiting,
        // leaving A makes the set {B, C}.
        active.insert(first.id);
        next = std::move(first.shot);
    }
    // Answered outside the lock, since resumed code may call back in and the mutex is not
    // recursive.
    next->answer(true);
}

void WorkAllowance::State::cancel(const QUuid& id)
{
    std::shared_ptr<OneShot<bool>> cancelled;
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(waiting.begin(), waiting.end(), [&](const Waiter& w) { return w.id == id; });
        if (it == waiting.end())
            return;
        cancelled = std::move(it->shot);
        waiting.erase(it);
    }
    cancelled->answer(false);
}

std::int64_t WorkAllowance::limit() const noexcept
{
    return m_state->limit;
}

std::int64_t WorkAllowance::activeCount() const
{
    std::lock_guard lock(m_state->mutex);
    return static_cast<std::int64_t>(m_state->active.size());
}

std::int64_t WorkAllowance::waitingCount() const
{
    std::lock_guard lock(m_state->mutex);
    return static_cast<std::int64_t>(m_state->waiting.size());
}

} // namespace vf
