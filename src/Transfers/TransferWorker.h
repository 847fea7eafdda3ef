#pragma once

#include "Platform/SerialQueue.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>
#include <type_traits>

namespace vf {

// The serial queue on which one job's blocking engine calls run, one after another in the order
// they were handed over. Its thread starts with the first call and ends with the worker, so
// waiting jobs hold no idle threads.
class TransferWorker {
public:
    static constexpr char kTransferLabel[] = "dev.vellfiles.transfer";
    static constexpr char kFilePromiseLabel[] = "dev.vellfiles.file-promise";

    explicit TransferWorker(std::string label = kTransferLabel);
    ~TransferWorker();
    TransferWorker(const TransferWorker&) = delete;
    TransferWorker& operator=(const TransferWorker&) = delete;

    const std::string& label() const noexcept { return m_label; }
    // Whether the queue's thread exists yet.
    bool isStarted() const noexcept { return m_queue != nullptr; }

    // Runs the work on the queue and resumes the caller on its own thread with the result. Call
    // from one thread (the job's).
    template<class F>
    auto run(F work) -> QCoro::Task<std::invoke_result_t<F>>
    {
        return queue().run(std::move(work));
    }

private:
    SerialQueue& queue();

    std::string m_label;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vf
