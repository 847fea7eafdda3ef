#pragma once

#include "Platform/RunElsewhere.h"

#include <QThread>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

namespace vf {

// One thread with an event loop that runs work in the order it was queued: the stand-in for a
// named serial dispatch queue ("dev.vellfiles.transfer"). Coroutines may be awaited on it.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs the work queued so far, then stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return m_label; }
    ResumeContext context() const;
    bool isCurrent() const noexcept;

    // Queues the work without waiting for it.
    void async(std::function<void()> work) const;

    // Runs the work on the queue and resumes the caller on its own thread with the result; an
    // exception thrown by the work is rethrown to the caller.
    template<class F>
    auto run(F work) const -> QCoro::Task<std::invoke_result_t<F>>
    {
        auto dispatch = [this](auto job) { async(std::move(job)); };
        return runElsewhere(std::move(dispatch), std::move(work));
    }

private:
    std::string m_label;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_anchor;   // lives in m_thread
};

} // namespace vf
