#pragma once

namespace vf::FreedMemory {

// Hands the heap's free pages back to the system, on a thread of its own. The allocator keeps
// what a big read freed (its batches, its merge state) resident otherwise, so a program that
// listed 100,000 files would stay as big as it was at its peak. One at a time: a call while one
// runs does nothing.
void giveBack();

} // namespace vf::FreedMemory
