#pragma once

#include <condition_variable>
#include <mutex>

namespace vf {

// The pause and cancel switch between a job on the main thread and its worker. The job flips it;
// the worker looks at it between steps and sleeps in checkpoint() while paused. Cancelling is
// final.
class TransferControl {
public:
    TransferControl() = default;
    TransferControl(const TransferControl&) = delete;
    TransferControl& operator=(const TransferControl&) = delete;

    // Wakes nobody: the worker stops at its next check.
    void pause();
    void resume();
    void cancel();

    bool isCancelled() const;
    // Paused and not cancelled.
    bool isPaused() const;

    // The check a worker makes between steps: sleeps while paused, then answers true to go on
    // and false when cancelled.
    bool checkpoint();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false;
    bool m_cancelled = false;
};

} // namespace vf
