#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vf {

class IndexStore;

// Files of one size whose contents are identical: keeping one copy frees `reclaimable()` bytes.
struct DuplicateGroup {
    std::int64_t size = 0;
    // At least two, in ascending byte order.
    std::vector<std::string> paths;

    std::int64_t reclaimable() const noexcept;
    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

// Finds files with identical contents among the files the index knows: groups them by size from
// the store, then confirms each size group on disk by identity (hard links count once), a hash of
// the first and last 64 KiB and, past 128 KiB, a hash of the whole file. Keeps no state.
namespace DuplicateFinder {

struct Candidate {
    std::string path;
    std::int64_t size = 0;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};
using CandidateGroup = std::vector<Candidate>;
using IsCancelled = std::function<bool()>;
// (groups handled, all groups).
using Progress = std::function<void(std::int64_t, std::int64_t)>;
// Reads up to `into.size()` bytes at `offset`, as pread(2) does: the count read, 0 at the end,
// -1 with errno on failure. Called from the finder's threads, several at once.
using ReadAt = std::function<ssize_t(int fd, std::span<std::byte> into, off_t offset)>;

inline constexpr std::int64_t defaultMinSize = 1'000'000;
inline constexpr std::int64_t quickChunk = 65'536;
inline constexpr std::int64_t fullChunk = 1'048'576;

struct Options {
    // Files hashed at once (each with a read ahead of its hashing); 0 picks one per core, at
    // most four.
    int threads = 0;
    // pread(2) unless given.
    ReadAt read;
};

// The size groups of two or more plain, visible files of at least `minSize` bytes, largest size
// first, under the store's read lock. Empty once `isCancelled` says so.
std::vector<CandidateGroup> candidates(const IndexStore& store, std::int64_t minSize,
                                       const IsCancelled& isCancelled = {});

// The confirmed groups, largest saving first. A file that is gone, no longer a regular file, of
// another size, unreadable, or changed while it was read is left out. `progress` and
// `isCancelled` are called from the finder's threads, one call at a time; once `isCancelled`
// says so the answer is empty.
std::vector<DuplicateGroup> find(const std::vector<CandidateGroup>& groups, const Progress& progress,
                                 const IsCancelled& isCancelled, const Options& options = {});

} // namespace DuplicateFinder

} // namespace vf
