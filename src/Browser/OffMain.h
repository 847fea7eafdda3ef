#pragma once

#include "Platform/CpuPool.h"
#include "Platform/OneShot.h"

#include <QRunnable>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <variant>

namespace vf {

// Runs computing work (sorting, ranking) on the CPU pool and resumes the caller on its own
// thread with the result; an exception of the work is rethrown to the caller.
template<class F>
auto offMain(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<R>, "the work returns its outcome");
    using Outcome = std::variant<R, std::exception_ptr>;
    auto shot = std::make_shared<OneShot<Outcome>>();
    auto begin = [shot, work = std::move(work)]() mutable {
        cpuPool().start(QRunnable::create([shot, work = std::move(work)]() mutable {
            try {
                shot->answer(Outcome(std::in_place_index<0>, work()));
            } catch (...) {
                shot->answer(Outcome(std::in_place_index<1>, std::current_exception()));
            }
        }));
    };
    auto outcome = co_await OneShot<Outcome>::wait(shot, std::move(begin));
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    co_return std::move(std::get<0>(outcome));
}

} // namespace vf
