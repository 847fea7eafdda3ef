#pragma once

#include "Platform/OneShot.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <variant>

namespace vf {

// Hands the work to `dispatch` (which runs a job on some other thread: a serial queue, a pool)
// and resumes the caller on its own thread with the result; an exception of the work is rethrown
// to the caller.
template<class Dispatch, class F>
auto runElsewhere(Dispatch dispatch, F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    using Outcome = std::variant<Stored, std::exception_ptr>;
    auto shot = std::make_shared<OneShot<Outcome>>();
    auto begin = [dispatch = std::move(dispatch), shot, work = std::move(work)]() mutable {
        dispatch([shot, work = std::move(work)]() mutable {
            std::exception_ptr failure;
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    shot->answer(Outcome(std::in_place_index<0>));
                } else {
                    shot->answer(Outcome(std::in_place_index<0>, work()));
                }
                return;
            } catch (...) {
                failure = std::current_exception();
            }
            // Answered once the handler has let go of the exception, so the caller is the last to
            // touch it (the runtime's own count of its holders is invisible to the thread sanitizer).
            shot->answer(Outcome(std::in_place_index<1>, std::move(failure)));
        });
    };
    auto outcome = co_await OneShot<Outcome>::wait(shot, std::move(begin));
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    if constexpr (!std::is_void_v<R>)
        co_return std::move(std::get<0>(outcome));
}

} // namespace vf
