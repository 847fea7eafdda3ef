#pragma once

namespace vf {

// Gives the conflict sheet (which lives below the window's views) the widgets that draw a text
// difference: the rows in a rounded scrolling box, and the "+n  −m" summary. Called once at start.
void installConflictSheetDiffs();

} // namespace vf
