#pragma once

#include <chrono>
#include <cstddef>

namespace vf::FreedMemory {

// How long after it is asked for the heap is trimmed: trimming takes each heap's lock in turn and
// hands pages back that the next allocations fault in again, so a trim started as a read ended
// held the GUI thread's last work for the read (the final rows, the status, the first paint) by
// tens of milliseconds.
inline constexpr std::chrono::milliseconds kDelay {250};

// Hands the heap's free pages back to the system, on a thread of its own, kDelay after the call
// (from a thread with an event loop; at once elsewhere). The allocator keeps what a big read freed
// (its batches, its merge state) resident otherwise, so a program that listed 100,000 files would
// stay as big as it was at its peak. One at a time: a call while one waits or runs does nothing.
void giveBack();
// Calls of giveBack() so far, for the tests that check who asks for a trim.
std::size_t askedSoFar() noexcept;
// When the last trim began (steady clock), how long it took and how many have ended, for the
// benches that time it.
std::chrono::steady_clock::time_point lastTrimBegan() noexcept;
std::chrono::nanoseconds lastTrimTook() noexcept;
std::size_t trimsEnded() noexcept;

} // namespace vf::FreedMemory
