#pragma once

#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <set>

namespace vf {

// Counting limit that asynchronous work enters and leaves, first come first served. A freed slot
// passes straight to the oldest waiter, so no newcomer can take it in between.
class WorkAllowance {
public:
    explicit WorkAllowance(std::int64_t limit);
    // Entries still waiting fail with vf::Cancelled instead of waiting for ever.
    ~WorkAllowance();
    WorkAllowance(const WorkAllowance&) = delete;
    WorkAllowance& operator=(const WorkAllowance&) = delete;

    // Returns once the id holds a slot. Throws vf::Cancelled when the token is cancelled at the
    // call or while waiting, when the id already holds a slot or waits, or when cancel(id) is called.
    QCoro::Task<void> enter(QUuid id, CancelToken token = {});
    // Frees the id's slot and hands it to the oldest waiter before returning; unknown ids are ignored.
    void leave(QUuid id);
    // A waiting id fails with vf::Cancelled; a holder keeps its slot.
    void cancel(QUuid id);

    // Enters with a fresh id, runs the work, leaves. Nothing when the token was cancelled: while
    // waiting the work never runs; during the work its result is dropped once the slot is freed.
    template<class AsyncWork>
    auto run(CancelToken token, AsyncWork work)
        -> QCoro::Task<std::optional<typename std::invoke_result_t<AsyncWork>::value_type>>;

    std::int64_t limit() const noexcept;
    std::int64_t activeCount() const;
    std::int64_t waitingCount() const;

private:
    struct Waiter {
        QUuid id;
        std::shared_ptr<OneShot<bool>> shot;   // true: the slot was handed over
    };
    struct State {
        std::int64_t limit;
        mutable std::mutex mutex;
        std::set<QUuid> active;   // QUuid is ordered, not std-hashable
        std::deque<Waiter> waiting;
        void leave(const QUuid& id);
        void cancel(const QUuid& id);
    };
    static QCoro::Task<void> enter(std::shared_ptr<State> state, QUuid id, CancelToken token);

    std::shared_ptr<State> m_state;
};

template<class AsyncWork>
auto WorkAllowance::run(CancelToken token, AsyncWork work)
    -> QCoro::Task<std::optional<typename std::invoke_result_t<AsyncWork>::value_type>>
{
    using T = typename std::invoke_result_t<AsyncWork>::value_type;
    static_assert(!std::is_void_v<T>, "the work returns a value");
    auto state = m_state;   // the allowance is not touched through `this` after a suspension
    const QUuid id = QUuid::createUuid();
    try {
        co_await enter(state, id, token);
    } catch (const Cancelled&) {
        co_return std::nullopt;
    }
    std::optional<T> result;
    if (!token.isCancelled()) {
        try {
            result.emplace(co_await work());
        } catch (...) {
            state->leave(id);
            throw;
        }
    }
    state->leave(id);
    if (token.isCancelled())
        co_return std::nullopt;
    co_return result;
}

} // namespace vf
