#pragma once

#include <chrono>
#include <optional>

namespace vf {

// When a batch of file events is handed over: once no event has come for the quiet gap, or the
// latency after the batch's first event, whichever is first; at once when hurried (the end of a
// history, or lost events, after which the receiver reads everything again anyway). A burst
// (a copy, a checkout) stays one batch; a lone change does not wait out the whole latency.
class EventBatchTiming {
public:
    using Clock = std::chrono::steady_clock;

    // Bursts of cp, tar and git checkout pause at most about 20 ms between kernel reads on a
    // loaded machine; a process started per step (a script) pauses longer and may be split.
    static constexpr Clock::duration defaultQuietGap = std::chrono::milliseconds(50);

    explicit EventBatchTiming(Clock::duration latency = std::chrono::milliseconds(400),
                              Clock::duration quietGap = defaultQuietGap)
        : m_latency(latency)
        , m_quietGap(quietGap)
    {
    }

    // An event came, also one merged into an event the batch already holds.
    void noteEvent(Clock::time_point now)
    {
        if (!m_latest)
            m_latest = now + m_latency;
        m_quietAt = now + m_quietGap;
    }
    void hurry(Clock::time_point now)
    {
        if (!m_latest)
            m_quietAt = now + m_quietGap;
        m_latest = m_latest ? std::min(*m_latest, now) : now;
    }
    void reset() { m_latest.reset(); }
    // None while no batch is held.
    std::optional<Clock::time_point> dueAt() const
    {
        if (!m_latest)
            return std::nullopt;
        return std::min(*m_latest, m_quietAt);
    }
    bool isDue(Clock::time_point now) const
    {
        const auto at = dueAt();
        return at && *at <= now;
    }

private:
    Clock::duration m_latency;
    Clock::duration m_quietGap;
    std::optional<Clock::time_point> m_latest;
    Clock::time_point m_quietAt{};
};

} // namespace vf
