#pragma once

#include "Platform/CpuPool.h"
#include "Platform/RunElsewhere.h"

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
    static_assert(!std::is_void_v<std::invoke_result_t<F>>, "the work returns its outcome");
    auto dispatch = [](auto job) { startOnPool(cpuPool(), std::move(job)); };
    return runElsewhere(std::move(dispatch), std::move(work));
}

// Lets go of a big value on the CPU pool, so that freeing it costs the caller nothing.
template<class T>
void releaseOffMain(T value)
{
    startOnPool(cpuPool(), [held = std::move(value)]() mutable { T gone = std::move(held); });
}

} // namespace vf
