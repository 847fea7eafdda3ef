#pragma once

#include "Platform/URL.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The selection after items went to the Trash. Paths are compared as they are spelled
// (`URL::path()`), not standardized. Main thread.
namespace vf::TrashedSelection {

// The row that moves up into the place of the first trashed row, or the new last row when the
// trashed rows were at the end; none when no row was trashed or nothing remains. Rows are given
// by index among `rowCount` rows, in any order: the work is the trashed rows', not the listing's.
std::optional<std::size_t> nextRow(std::vector<std::size_t> trashedRows, std::size_t rowCount);

// The same over listed URLs.
std::optional<URL> next(const std::set<std::string>& trashed, const std::vector<URL>& rows);

// Whether the selection may still be moved on: every selected item was trashed, or, with
// nothing selected, the trashed rows have already left the listing.
bool stillTrashed(const std::vector<URL>& selected, const std::set<std::string>& trashed, bool trashedStillListed);
bool stillTrashed(const std::vector<URL>& selected, const std::set<std::string>& trashed,
                  const std::vector<URL>& listed);

} // namespace vf::TrashedSelection
