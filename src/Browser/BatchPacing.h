#pragma once

#include "Browser/ListingUpdate.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vf {

// Paces the batches of a progressive read into a long list. Every batch the list takes moves the
// rows after its first new one (in the listing, the model and the view), so past kPacedFrom rows a
// batch that comes soon after the last one shown waits, joined with those after it, until a pause
// has passed: proportional to the rows, and at least kPauseToCost times what showing the last
// batch took (so on any machine the list keeps the GUI thread busy a bounded share of the time,
// and the read, whose hand-overs pass through that thread, is held back as little). The last
// batch of the read never waits. Main thread only.
class BatchPacing {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Rows below which every batch is shown at once.
    static constexpr std::size_t kPacedFrom = 100'000;
    // The pause between two batches shown, per 1,000 rows listed.
    static constexpr std::chrono::microseconds kPausePerThousandRows {200};
    // The pause between two batches shown, at least, per unit of time showing the last one took.
    static constexpr int kPauseToCost = 4;
    // Batches joined past this many rows go at once rather than make one long stall...
    static constexpr std::size_t kJoinedAtMost = 16'384;
    // ...or past this share of the rows listed, when that is more: each hand-over moves every row
    // after its first new one, so a hand-over carrying a fixed number of rows cost a long list
    // its whole length again and again (at 3,000,000 rows, 22 ms for every 16,384 rows shown).
    // Carrying a share of them, a hand-over moves at most this many rows per row it brings.
    static constexpr std::size_t kRowsMovedPerJoined = 64;
    // The most rows a hand-over of a list of `rows` rows waits for.
    static constexpr std::size_t joinedAtMost(std::size_t rows)
    {
        return std::max(kJoinedAtMost, rows / kRowsMovedPerJoined);
    }
    // The fewest rows a hand-over of a list of `rows` rows (from kPacedFrom on) brings, its pause
    // over or not, while the read goes on bringing them: hand-overs grow with the list, so each
    // moves at most kRowsMovedPerJoined rows per row it brings and all of them move every row a
    // bounded number of times, where a pause passed between two small batches moved the whole
    // list for a few rows.
    static constexpr std::size_t joinedAtLeast(std::size_t rows) { return rows / kRowsMovedPerJoined; }
    // Fewer rows go all the same once no batch came for this long (a slow read still shows what
    // it brought) or once the last hand-over is this long ago.
    static constexpr std::chrono::milliseconds kQuietRead {250};
    static constexpr std::chrono::milliseconds kLongestWait {2000};

    explicit BatchPacing(Clock now = &std::chrono::steady_clock::now) : m_now(std::move(now)) {}

    // A batch of the read of this generation, for a list of `rows` rows: what to show now (the
    // waiting batches joined with it), or none while it waits. A batch of another generation
    // drops those waiting.
    std::optional<ListingUpdate> take(ListingUpdate batch, std::int64_t generation, bool last, std::size_t rows);
    // How long the waiting batches still wait; none when none waits.
    std::optional<std::chrono::milliseconds> wait() const;
    // The waiting batches, joined, when they are of this generation; those of another are dropped.
    std::optional<ListingUpdate> release(std::int64_t generation);
    // A listing was shown now: the one handed out last, when there is one, took until now.
    void shown();
    // Rows the joins of waiting batches moved so far (a count for tests).
    std::size_t rowsMovedByJoins() const noexcept { return m_rowsMovedByJoins; }

private:
    std::chrono::steady_clock::duration pause() const;
    // Whether the waiting batches bring too few rows to go yet, their pause aside.
    bool tooFew(std::chrono::steady_clock::time_point now) const;
    // The waiting batches as one.
    std::optional<ListingUpdate> joined();
    // Joins the newest waiting batch into the one before it.
    void joinLast();
    void dropWaiting();

    Clock m_now;
    std::optional<std::chrono::steady_clock::time_point> m_shownAt;
    std::optional<std::chrono::steady_clock::time_point> m_handedOutAt;
    std::chrono::steady_clock::time_point m_arrivedAt {};   // of the newest batch that waits
    std::chrono::steady_clock::duration m_cost {};   // of showing the last batch handed out
    // The waiting batches, in the order they came, each joined from several and at least twice
    // as long as the next: joining every batch into one that waits moved all of its rows again,
    // which grew with the share of a long list a hand-over carries.
    std::vector<ListingUpdate> m_waiting;
    std::size_t m_waitingRows = 0;
    std::size_t m_rowsMovedByJoins = 0;
    std::int64_t m_generation = 0;
    std::size_t m_rows = 0;
};

} // namespace vf
