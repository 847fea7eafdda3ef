#pragma once

#include "Archives/ArchiveReader.h"
#include "Places/ArchiveCache.h"
#include "Platform/URL.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace vf {

class BrowserViewController;

// Shows an archive in a pane as a read-only folder: a finished copy in the archive cache at once,
// otherwise after one browse job has unpacked it there (asking first when it is big). Panes that
// ask for the same archive meanwhile wait for that one job. Main thread only.
namespace ArchiveOpening {

// A complete survey above this many bytes asks before unpacking.
inline constexpr std::int64_t askAbove = 2'147'483'648;

// `copy` is the cache's lookup for the archive, made off the main thread.
void open(const URL& archive, const std::optional<ArchiveCache::Lookup>& copy, BrowserViewController& pane);
// Whether the survey makes the opening ask first: a complete one above 2 GiB, one stopped by a
// limit whatever its lower bound; never one without a lower bound.
bool asksFirst(const ArchiveSurvey& survey);
// The cache folders being opened now (kept by pruning).
std::set<std::string> openingNow();

} // namespace ArchiveOpening

} // namespace vf
