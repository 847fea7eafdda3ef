#include "Browser/BatchPacing.h"

#include <algorithm>
#include <utility>

namespace vf {

std::chrono::steady_clock::duration BatchPacing::pause() const
{
    const std::chrono::steady_clock::duration byRows = kPausePerThousandRows * std::int64_t(m_rows / 1000);
    return std::max(byRows, m_cost * kPauseToCost);
}

bool BatchPacing::tooFew(std::chrono::steady_clock::time_point now) const
{
    return m_waitingRows < joinedAtLeast(m_rows) && now - m_arrivedAt < kQuietRead
           && (!m_shownAt || now - *m_shownAt < kLongestWait);
}

void BatchPacing::shown()
{
    m_shownAt = m_now();
    if (m_handedOutAt)
        m_cost = std::max(*m_shownAt - *m_handedOutAt, std::chrono::steady_clock::duration::zero());
    m_handedOutAt.reset();
}

void BatchPacing::dropWaiting()
{
    m_waiting.clear();
    m_waitingRows = 0;
}

void BatchPacing::joinLast()
{
    ListingUpdate later = std::move(m_waiting.back());
    m_waiting.pop_back();
    m_rowsMovedByJoins += m_waiting.back().size() + later.size();
    m_waiting.back().add(std::move(later));
}

std::optional<ListingUpdate> BatchPacing::joined()
{
    if (m_waiting.empty())
        return std::nullopt;
    // From the newest on: each join moves the shorter, newer rows and the ones before.
    while (m_waiting.size() > 1)
        joinLast();
    ListingUpdate all = std::move(m_waiting.back());
    dropWaiting();
    return all;
}

std::optional<ListingUpdate> BatchPacing::take(ListingUpdate batch, std::int64_t generation, bool last,
                                               std::size_t rows)
{
    // A whole listing replaces whatever waits.
    if (!m_waiting.empty() && (m_generation != generation || !batch.isBatch))
        dropWaiting();
    if (m_waiting.empty())
        m_generation = generation;
    m_waitingRows += batch.size();
    m_waiting.push_back(std::move(batch));
    // Joined as a binary counter adds: every row is moved by a logarithmic number of joins.
    while (m_waiting.size() > 1 && m_waiting[m_waiting.size() - 2].size() < 2 * m_waiting.back().size())
        joinLast();
    m_rows = rows;
    const auto now = m_now();
    m_arrivedAt = now;
    // Every entry shown costs the GUI thread its own share too (its row signalled, indexed and laid
    // out), so the batches joined are bounded.
    const bool waits = !last && m_waiting.front().isBatch && rows >= kPacedFrom && m_waitingRows < joinedAtMost(rows)
                       && m_shownAt && (now - *m_shownAt < pause() || tooFew(now));
    if (waits)
        return std::nullopt;
    m_handedOutAt = m_now();
    return joined();
}

std::optional<std::chrono::milliseconds> BatchPacing::wait() const
{
    if (m_waiting.empty())
        return std::nullopt;
    const auto now = m_now();
    auto left = m_shownAt ? *m_shownAt + pause() - now : std::chrono::steady_clock::duration::zero();
    // Too few rows wait on for more, or until the read went quiet, or the longest wait is over.
    if (m_shownAt && m_rows >= kPacedFrom && tooFew(now))
        left = std::max(left, std::min<std::chrono::steady_clock::duration>(m_arrivedAt + kQuietRead - now,
                                                                            *m_shownAt + kLongestWait - now));
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds::zero());
}

std::optional<ListingUpdate> BatchPacing::release(std::int64_t generation)
{
    if (!m_waiting.empty() && m_generation != generation)
        dropWaiting();
    if (!m_waiting.empty())
        m_handedOutAt = m_now();
    return joined();
}

} // namespace vf
