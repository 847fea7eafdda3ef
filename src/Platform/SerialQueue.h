#pragma once

#include "Platform/RunElsewhere.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

namespace vf {

// One thread with an event loop that runs work in the order it was queued: our counterpart of a
// named serial dispatch queue ("dev.vellfiles.transfer"). Coroutines may be awaited on it.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs the work queued so far, then stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // A queue for the whole process, never destroyed. When the application object goes, its
    // thread runs the work queued so far and ends: no work of it runs while the exit handlers
    // free the libraries' state. Work queued after that runs on the caller's thread.
    static const SerialQueue& lasting(std::string label);

    const std::string& label() const noexcept { return m_label; }
    ResumeContext context() const;
    bool isCurrent() const noexcept;

    // Queues the work without waiting for it.
    void async(std::function<void()> work) const;
    // Queues the work to run once the delay has passed; dropped when the queue ends first.
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> work) const;

    // Runs the work on the queue and resumes the caller on its own thread with the result; an
    // exception thrown by the work is rethrown to the caller.
    template<class F>
    auto run(F work) const -> QCoro::Task<std::invoke_result_t<F>>
    {
        auto dispatch = [this](auto job) { async(std::move(job)); };
        return runElsewhere(std::move(dispatch), std::move(work));
    }

private:
    // Runs the work queued so far and ends the thread; once.
    void finish() const;
    static void finishLasting();

    std::string m_label;
    mutable std::atomic<bool> m_finished {false};
    // A thread of our own rather than a QThread: Qt's threads cannot be joined, and its wait()
    // returns before the thread's thread-local destructors (OpenSSL's among them) have run.
    mutable std::thread m_thread;
    std::unique_ptr<QObject> m_anchor;   // lives in m_thread
};

} // namespace vf
