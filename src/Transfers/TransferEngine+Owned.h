#pragma once

#include "Transfers/TransferEngine.h"
#include "Transfers/TransferItem.h"
#include "Transfers/TransferRetryTarget.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The engine's operations on items a transfer owns or is about to own. Ownership is proven by
// identity, never by name, and removals walk folders through descriptors opened without following
// links, so a path swapped for a link or another folder meanwhile is never followed.
namespace vf::TransferEngine {

// One step of merging a folder into an existing one; no decision means nothing is in the way.
struct MergeStep {
    URL source{};
    URL destination{};
    std::optional<ConflictDecision> decision{};

    friend bool operator==(const MergeStep&, const MergeStep&) = default;
};

// The longest part of an item's name kept in its temporary name: "." + name + ".vellfiles-" and
// eight digits then fit the 255 bytes of a Linux name.
inline constexpr std::size_t kTemporaryNameBytes = 235;

// The text cut to at most `maxBytes` UTF-8 bytes on a character boundary.
std::string fitting(const std::string& text, std::size_t maxBytes);
// A hidden sibling name for building a replacement of `url`: "." + name + ".vellfiles-" + 8
// upper-case hexadecimal digits.
URL temporaryURL(const URL& url);
// Renames without ever replacing: 0 or an error number (EEXIST when something is there).
int rename(const URL& source, const URL& destination, bool supportsExclusiveRename = true);
// Moves the item to the Trash and answers where it went. Throws what the Trash throws.
URL trash(const URL& url);
// The same for an item standing under a temporary name, recorded as coming from `original`.
URL trash(const URL& url, const URL& original);
QString trashMessage(const URL& url);
QString changedSince();
// A real folder, not a link to one (Linux has no packages).
bool isPlainFolder(const URL& url);
// The steps to merge the source folder into the existing destination folder, depth first in
// name order. Reads only.
std::vector<MergeStep> mergePlan(const URL& source, const URL& destination);

// Removes what `created` records of the item at `url`, reached from `root` (the item itself when
// none) through recorded folders only. Unrecorded or changed entries, and the folders holding
// them, stay; nothing is reported.
void removeIfPresent(const URL& url, const std::optional<URL>& root, const Identities& created,
                     bool keepRootDirectory = false);
// A descriptor of the item's parent folder, reached from the root's parent only through
// recorded, unchanged folders; -1 when there is none. The caller closes it.
int openOwnedParent(const URL& item, const URL& root, const Identities& created);
// Removes one recorded item relative to its parent folder.
void removeOwned(const URL& url, int parentFD, const Identities& created, bool keepRootDirectory);
// Removes the recorded content of the open folder `fd` (named `name` in `parentFD`, at `path`),
// and the folder itself unless `keep`. Takes over `fd`.
void removeOwnedTree(int fd, const std::string& name, const std::string& path, int parentFD,
                     const Identities& created, bool keep);

// Writes back everything cached for the disk holding the item: 0, or the error writeback
// reported (EIO, ENOSPC on thin storage, EDQUOT).
int flushDisk(const URL& item);

// None while the original still matches its copy; else why not, for the user. With the times
// the copy recorded, a source file or link whose status changed since it was opened counts as
// modified too.
std::optional<QString> changedSinceCopy(const URL& source, const URL& copy, const ChangeTimes& recorded = {});
// The target of a symbolic link, as bytes; none when it cannot be read.
std::optional<std::string> readLink(const std::string& path);
// The first step of removing a move's original: writes the copy back to its disk. None, or the
// message that keeps the original when writeback failed. The original is compared with its copy
// only after this, so a write to it while the flush runs is seen.
std::optional<QString> flushCopy(const URL& destination);
// Removes the original of a move while it and the placed copy are unchanged; the caller flushed
// the copy's disk (flushCopy) and compared the original with it just before. Nothing here waits
// for a disk. None on success, else the message.
std::optional<QString> removeSource(const URL& source, const std::optional<URL>& destination,
                                    const std::optional<FileIdentity>& landed,
                                    const std::optional<TransferRetryTarget::PathIdentity>& sourceParent,
                                    const Identities& sourceIdentities);

} // namespace vf::TransferEngine
