#include "Browser/BatchPacing.h"

#include <algorithm>
#include <utility>

namespace vf {

std::chrono::steady_clock::duration BatchPacing::pause() const
{
    const std::chrono::steady_clock::duration byRows = kPausePerThousandRows * std::int64_t(m_rows / 1000);
    return std::max(byRows, m_cost * kPauseToCost);
}

void BatchPacing::shown()
{
    m_shownAt = m_now();
    if (m_handedOutAt)
        m_cost = std::max(*m_shownAt - *m_handedOutAt, std::chrono::steady_clock::duration::zero());
    m_handedOutAt.reset();
}

std::optional<ListingUpdate> BatchPacing::take(ListingUpdate batch, std::int64_t generation, bool last,
                                               std::size_t rows)
{
    if (m_waiting && m_generation != generation)
        m_waiting.reset();
    if (m_waiting) {
        m_waiting->add(std::move(batch));
    } else {
        m_waiting = std::move(batch);
        m_generation = generation;
    }
    m_rows = rows;
    // Every entry shown costs the GUI thread its own share too (its row signalled, indexed and laid
    // out): batches joined past this many go at once rather than make one long stall.
    constexpr std::size_t joinedAtMost = 16'384;
    const bool waits = !last && m_waiting->isBatch && rows >= kPacedFrom && m_waiting->size() < joinedAtMost
                       && m_shownAt && m_now() - *m_shownAt < pause();
    if (waits)
        return std::nullopt;
    m_handedOutAt = m_now();
    return std::exchange(m_waiting, std::nullopt);
}

std::optional<std::chrono::milliseconds> BatchPacing::wait() const
{
    if (!m_waiting)
        return std::nullopt;
    const auto left = m_shownAt ? *m_shownAt + pause() - m_now() : std::chrono::steady_clock::duration::zero();
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds::zero());
}

std::optional<ListingUpdate> BatchPacing::release(std::int64_t generation)
{
    if (m_waiting && m_generation != generation)
        m_waiting.reset();
    if (m_waiting)
        m_handedOutAt = m_now();
    return std::exchange(m_waiting, std::nullopt);
}

} // namespace vf
