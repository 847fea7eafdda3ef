#pragma once

#include "Files/FileIdentity.h"
#include "Footprints/FolderSize.h"
#include "Platform/URL.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The transfer engine: blocking operations on local paths that carry out one planned item of a
// copy or move job on the job's worker queue. Nothing here keeps state between calls. The
// operations never overwrite, never follow a source link, and act on an item only while its
// identity is the one recorded when the engine made or read it.
//
// This header holds what a copy run reports and the small queries every part of the engine uses;
// the owned-item operations, copying, verification and the per-item flow have headers of their own.
namespace vf {
class TransferControl;
}

namespace vf::TransferEngine {

// Full path text → identity.
using Identities = std::map<std::string, FileIdentity>;
// Full path text → status-change time (seconds, nanoseconds) of a source file or link when the
// copy opened it. Any later write or attribute change moves it on, whatever it does to the
// modification time.
using ChangeTimes = std::map<std::string, std::pair<std::int64_t, std::uint32_t>>;

// One entry that failed.
struct EntryError {
    std::string source{};   // empty when the copy named none
    std::string destination{};   // empty when the copy named none
    QString message{};
    std::optional<FileIdentity> identity{};   // of the destination entry, when known
};

// What one copy run did.
struct CopyOutcome {
    std::vector<EntryError> errors{};   // entries inside the item that failed, in the order met
    bool cancelled = false;
    std::optional<QString> fatal{};   // the item as a whole could not be copied
    bool destinationExisted = false;   // refused because something is at the destination
    bool cloned = false;   // placed by one whole-tree clone
    Identities created{};   // every entry this run created
    Identities sourceIdentities{};   // every source entry this run read
    ChangeTimes sourceChangeTimes{};   // of the source files and links, as this run opened them
};

// Something is at the path (a link is not followed).
bool exists(const URL& url);
// The device of what is at the path (a link's own); none when nothing is there.
std::optional<std::uint64_t> device(const URL& url);
// Measures the item; none when the control was cancelled meanwhile (a paused control does not
// hold the walk up).
std::optional<FolderSize> scan(const URL& url, const TransferControl& control);
// The item and everything under it, links not followed; empty when nothing is there.
Identities snapshotIdentities(const URL& url);
// Everything now at and under the destination is an entry of `created` with that identity.
bool canRestart(const URL& destination, const Identities& created);
// The sentence for an error number.
QString describe(int code);

} // namespace vf::TransferEngine
