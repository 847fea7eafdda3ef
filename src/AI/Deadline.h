#pragma once

#include "Platform/Cancel.h"
#include "Platform/Error.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vf {

// Bounds an asynchronous request by a time limit.
namespace Deadline {

// The limit passed before the operation ended.
class Expired final : public Error {
public:
    QString message() const override;
};

namespace detail {
// Races the operation against a timer on the caller's thread. The operation's own error passes
// through. The loser is cancelled and then awaited: an operation that ignores its token keeps
// the caller waiting until it ends. Cancelling `caller` ends the timer with vf::Cancelled.
QCoro::Task<void> race(double seconds, std::function<QCoro::Task<void>(CancelToken)> operation, CancelToken caller);

template<class T, class Operation>
QCoro::Task<void> fill(std::shared_ptr<std::optional<T>> slot, Operation operation, CancelToken token)
{
    auto task = operation(std::move(token));
    slot->emplace(co_await std::move(task));
}
} // namespace detail

// Runs operation(token) and returns its value, or throws its error or Expired, whichever comes
// first. The token is cancelled once the race is decided.
template<class Operation>
auto run(double seconds, Operation operation, CancelToken caller = {})
    -> QCoro::Task<typename std::invoke_result_t<Operation, CancelToken>::value_type>
{
    using T = typename std::invoke_result_t<Operation, CancelToken>::value_type;
    auto slot = std::make_shared<std::optional<T>>();
    // Named before the await: g++ 12 destroys a lambda temporary of an await twice.
    std::function<QCoro::Task<void>(CancelToken)> filling = [slot, operation = std::move(operation)](CancelToken token) {
        return detail::fill<T>(slot, operation, std::move(token));
    };
    QCoro::Task<void> racing = detail::race(seconds, std::move(filling), std::move(caller));
    co_await std::move(racing);
    co_return std::move(**slot);
}

} // namespace Deadline

} // namespace vf
