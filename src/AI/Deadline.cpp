/*
 * Runs an operation against a time limit and the caller's cancellation, where the first to answer
 * decides the outcome. All three answer the same one-shot; race() waits on it, cancels the
 * operation, waits for that to end, and then returns or throws.
 */
#include "AI/Deadline.h"

#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"

#include <QCoreApplication>

#include <chrono>
#include <exception>
#include <variant>

namespace vf::Deadline {

QString Expired::message() const
{
    return QCoreApplication::translate("AIModel", "The operation couldn’t be completed.");
}

namespace detail {

namespace {

// Shared by race() and the operation's driver; the timer and the cancel callback hold it weakly,
// so neither keeps it alive.
struct Race {
    // The first child to end: no error for the operation's value.
    std::shared_ptr<OneShot<std::exception_ptr>> first = std::make_shared<OneShot<std::exception_ptr>>();
    // Separate from first, because an operation that lost the race must still report its end.
    std::shared_ptr<OneShot<std::monostate>> operationEnded = std::make_shared<OneShot<std::monostate>>();
    CancelSource operationSource;
};

QCoro::Task<void> driveOperation(QCoro::Task<void> operation, std::shared_ptr<Race> race)
{
    std::exception_ptr failure;
    try {
        co_await std::move(operation);
    } catch (...) {
        // Any exception is kept for the waiter, so both answers below are given even on failure.
        failure = std::current_exception();
    }
    race->first->answer(failure);
    race->operationEnded->answer(std::monostate{});
}

} // namespace

QCoro::Task<void> race(double seconds, std::function<QCoro::Task<void>(CancelToken)> operation, CancelToken caller)
{
    auto state = std::make_shared<Race>();
    spawn(driveOperation(operation(state->operationSource.token()), state), "Deadline.run");

    // The timer: a late firing finds the race decided and changes nothing.
    const std::weak_ptr<Race> weak = state;
    // Zero, negative and NaN limits all become 0.
    const auto limit = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
    ResumeContext::current().postAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(limit), [weak] {
        if (auto race = weak.lock())
            race->first->answer(std::make_exception_ptr(Expired()));
    });
    auto registration = caller.onCancel([weak] {
        if (auto race = weak.lock()) {
            // Answered before the operation is cancelled, so that Cancelled wins over an error the
            // operation ends with in response.
            race->first->answer(std::make_exception_ptr(Cancelled()));
            race->operationSource.cancel();
        }
    });

    const std::exception_ptr failure = co_await OneShot<std::exception_ptr>::wait(state->first);
    state->operationSource.cancel();
    co_await OneShot<std::monostate>::wait(state->operationEnded);
    registration = {};
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace detail

} // namespace vf::Deadline
