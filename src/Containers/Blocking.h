#pragma once

#include "Platform/RunElsewhere.h"
#include "Support/OwnThread.h"

#include <qcoro/qcorotask.h>

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace vf {

// Runs a blocking body (an engine request, a write into a copy tree) once on a new thread of its
// own and resumes the caller on its own thread with the body's value, or rethrows its exception.
// Any number may run at once. Nothing the caller does stops the body: hand it a StopFlag for that.
// Name the body before awaiting (see OwnThread::run).
template<std::invocable F>
QCoro::Task<std::invoke_result_t<F>> blocking(F body)
{
    return runElsewhere([](std::function<void()> job) { OwnThread::start(std::move(job)); }, std::move(body));
}

} // namespace vf
