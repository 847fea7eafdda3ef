#pragma once

#include "Platform/Cancel.h"
#include "Platform/OneShot.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace vf {

// A stream of values that keeps only the newest one not yet taken: a slow consumer skips
// intermediate values but always sees the last one before the end. The producer writes through a
// Sender; dropping the stream cancels the producer's token.
template<class T>
class LatestValueStream {
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        bool finished = false;
        std::exception_ptr error;
        std::shared_ptr<OneShot<bool>> waiting;
        CancelSource cancel;

        void wake()
        {
            std::shared_ptr<OneShot<bool>> shot = std::exchange(waiting, nullptr);
            if (shot)
                shot->answer(true);
        }
    };

public:
    class Sender {
    public:
        // Replaces the value not yet taken; ignored after the end.
        void yield(T value) const
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->finished)
                return;
            m_state->value = std::move(value);
            m_state->wake();
        }
        void finish(std::exception_ptr error = {}) const
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->finished)
                return;
            m_state->finished = true;
            m_state->error = std::move(error);
            m_state->wake();
        }
        // Cancelled when the consumer drops the stream.
        CancelToken token() const { return m_state->cancel.token(); }

    private:
        friend class LatestValueStream;
        explicit Sender(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    LatestValueStream() : m_state(std::make_shared<State>()) {}
    ~LatestValueStream()
    {
        if (m_state)
            m_state->cancel.cancel();
    }
    LatestValueStream(LatestValueStream&&) noexcept = default;
    LatestValueStream& operator=(LatestValueStream&&) noexcept = default;

    Sender sender() const { return Sender(m_state); }

    // Stops the producer and ends the stream for the consumer: a waiting next() answers none
    // at once, whatever the producer still sends.
    void cancel()
    {
        if (!m_state)
            return;
        // Outside the lock: the producer's cancel handlers may send.
        m_state->cancel.cancel();
        std::lock_guard lock(m_state->mutex);
        m_state->value.reset();
        m_state->finished = true;
        m_state->error = nullptr;
        m_state->wake();
    }

    // The next value; none once the stream has ended. Rethrows the error it ended with.
    QCoro::Task<std::optional<T>> next()
    {
        std::shared_ptr<State> state = m_state;
        for (;;) {
            std::shared_ptr<OneShot<bool>> shot;
            {
                std::lock_guard lock(state->mutex);
                if (state->value) {
                    std::optional<T> taken = std::exchange(state->value, std::nullopt);
                    co_return taken;
                }
                if (state->finished) {
                    if (state->error)
                        std::rethrow_exception(state->error);
                    co_return std::nullopt;
                }
                shot = std::make_shared<OneShot<bool>>();
                state->waiting = shot;
            }
            auto nothing = [] {};
            co_await OneShot<bool>::wait(shot, std::move(nothing));
        }
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace vf
