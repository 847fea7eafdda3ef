#pragma once

namespace vf {

class Pane;

// The pane's search runner. Stand-in until search exists: the file index has no store yet, so
// a search and a duplicate search show the index's "Indexing…" message and Recents an empty
// list, as they do while the first index is built.
namespace PaneSearch {

// Runs what the pane's destination asks for; a folder asks nothing.
void run(Pane& pane);

} // namespace PaneSearch
} // namespace vf
