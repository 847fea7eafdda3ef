#pragma once

#include "Platform/Cancel.h"
#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vf::OwnThread {

// Label of the reading threads in logs; the operating system gets the short kOsThreadName.
inline constexpr char kLabel[] = "dev.vellfiles.read";
inline constexpr char kOsThreadName[] = "vf-read";

// Starts one new, detached, named thread for the body. Blocking reads run only on such threads:
// a read that hangs ties up its own thread and nothing else.
void start(std::function<void()> body);
// Threads started by start() that have not ended yet.
std::size_t liveThreads() noexcept;
// Waits up to the limit for the own threads and the pools' work to end, processing events so the
// tasks they resume can finish; true when none is left. Before the program exits: work still
// running then would race the static destructors.
bool settle(std::chrono::milliseconds limit);

// In a coroutine, name the work before awaiting: `auto work = [..] {..}; co_await OwnThread::run(std::move(work));`
// (g++ 12 miscompiles a lambda written inside a co_await expression; a test checks the sources).

// Runs the work on its own thread and returns its result on the caller's thread. Cancellation
// is not watched: the caller always gets the result.
template<std::invocable F>
QCoro::Task<std::invoke_result_t<F>> run(F work)
{
    using T = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<T>, "the work returns its outcome");
    auto shot = std::make_shared<OneShot<T>>();
    auto begin = [shot, work = std::move(work)]() mutable {
        start([shot, work = std::move(work)]() mutable { shot->answer(work()); });
    };
    co_return co_await OneShot<T>::wait(shot, std::move(begin));
}

// Like run(), but answers nothing as soon as the token is cancelled. A token cancelled before
// the call never starts the work; one cancelled while the work runs returns at once, and the
// work finishes on its thread with its result dropped.
template<std::invocable F>
QCoro::Task<std::optional<std::invoke_result_t<F>>> runUnlessCancelled(CancelToken token, F work)
{
    using T = std::optional<std::invoke_result_t<F>>;
    auto shot = std::make_shared<OneShot<T>>();
    auto registration = token.onCancel([shot] { shot->answer(std::nullopt); });
    auto begin = [shot, token, work = std::move(work)]() mutable {
        // A cancellation between the registration and this point has already answered.
        if (token.isCancelled() || shot->isAnswered())
            return;
        start([shot, work = std::move(work)]() mutable { shot->answer(T(work())); });
    };
    co_return co_await OneShot<T>::wait(shot, std::move(begin));
}

namespace detail {
template<class T, class AsyncWork>
QCoro::Task<void> answerWith(std::shared_ptr<OneShot<T>> shot, AsyncWork work)
{
    shot->answer(co_await work());
}
} // namespace detail

// The result of the asynchronous work if it comes within the limit, else the fallback. The work
// runs on as its own task after a time-out; its late result reaches no one.
template<class T, class AsyncWork>
    requires std::same_as<typename std::invoke_result_t<AsyncWork>::value_type, T>
QCoro::Task<T> value(std::chrono::nanoseconds limit, T fallback, AsyncWork work)
{
    auto shot = std::make_shared<OneShot<T>>();
    auto begin = [shot, limit, fallback = std::move(fallback), work = std::move(work)]() mutable {
        spawn(detail::answerWith<T>(shot, std::move(work)), "OwnThread.value");
        ResumeContext::current().postAfter(limit, [shot, fallback = std::move(fallback)]() mutable {
            shot->answer(std::move(fallback));
        });
    };
    co_return co_await OneShot<T>::wait(shot, std::move(begin));
}

// The blocking work's result if it comes within the limit, else the fallback. After a time-out
// the thread keeps running and its result is dropped.
template<std::invocable F>
QCoro::Task<std::invoke_result_t<F>> run(std::chrono::nanoseconds limit, std::invoke_result_t<F> fallback, F work)
{
    using T = std::invoke_result_t<F>;
    auto shot = std::make_shared<OneShot<T>>();
    auto begin = [shot, limit, fallback = std::move(fallback), work = std::move(work)]() mutable {
        start([shot, work = std::move(work)]() mutable { shot->answer(work()); });
        ResumeContext::current().postAfter(limit, [shot, fallback = std::move(fallback)]() mutable {
            shot->answer(std::move(fallback));
        });
    };
    co_return co_await OneShot<T>::wait(shot, std::move(begin));
}

} // namespace vf::OwnThread
