#pragma once

#include "Files/FileIdentity.h"
#include "Platform/URL.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// What a retry of one failed entry must find unchanged before it writes again, taken when the
// failure was recorded: the folder holding the entry and the folders above it up to the top of
// the copy, the entry and what the copy made below it, and on the source side the source's
// folder and the source entries as the copy read them. Checking never changes anything on disk.
//
// A failure keeps only its own entries (the failed entry and what lies below it, on both sides);
// the source entries of the whole item are one copy shared by every failure of the item, so a
// tree with many failed entries costs memory by the failure, not by the tree times the failures.
class TransferRetryTarget {
public:
    using Identities = std::map<std::string, FileIdentity>;
    using SharedIdentities = std::shared_ptr<const Identities>;

    struct PathIdentity {
        std::string path;
        FileIdentity identity;

        friend bool operator==(const PathIdentity&, const PathIdentity&) = default;
    };

    // Takes the snapshot for the failed entry's destination `url`; none when the folder holding
    // it is gone or not a folder, or a folder between it and `root` cannot be read.
    static std::optional<TransferRetryTarget> make(const URL& url, const std::optional<FileIdentity>& identity,
                                                   const std::optional<URL>& root, const Identities& created,
                                                   const std::optional<URL>& source,
                                                   const Identities& sourceIdentities);
    // The same with the item's source entries shared; `entrySource` is the source of the failed
    // entry, whose own recorded entries the target keeps for its checks (all of them when none).
    static std::optional<TransferRetryTarget> make(const URL& url, const std::optional<FileIdentity>& identity,
                                                   const std::optional<URL>& root, const Identities& created,
                                                   const std::optional<URL>& source,
                                                   const SharedIdentities& sourceIdentities,
                                                   const std::optional<URL>& entrySource);

    // The folder at the URL (links resolved), when it is one.
    static std::optional<PathIdentity> directoryIdentity(const std::optional<URL>& url);

    // The destination side is still as recorded.
    bool matches(const URL& url) const;
    // The source side is still as recorded.
    bool matchesSource(const URL& source) const;
    // The entries a retry may treat as the engine's own.
    Identities createdIdentities(const URL& url, const URL& root, const std::optional<FileIdentity>& rootIdentity) const;

    const URL& parent() const noexcept { return m_parent; }
    const FileIdentity& parentIdentity() const noexcept { return m_parentIdentity; }
    const std::optional<FileIdentity>& identity() const noexcept { return m_identity; }
    const std::vector<PathIdentity>& ancestors() const noexcept { return m_ancestors; }
    const Identities& children() const noexcept { return m_children; }
    const std::optional<PathIdentity>& sourceParent() const noexcept { return m_sourceParent; }
    // The recorded source entries at and below the failed entry's source.
    const Identities& sourceIdentities() const noexcept { return m_sourceIdentities; }
    // Every source entry the item's copy read, shared with the item's other failures; for
    // removing the original of a move. Never null.
    const SharedIdentities& itemSourceIdentities() const noexcept { return m_itemSourceIdentities; }

private:
    TransferRetryTarget() = default;

    URL m_parent;
    FileIdentity m_parentIdentity;
    std::optional<FileIdentity> m_identity;
    std::vector<PathIdentity> m_ancestors;   // nearest first
    Identities m_children;
    std::optional<PathIdentity> m_sourceParent;
    Identities m_sourceIdentities;
    SharedIdentities m_itemSourceIdentities;
};

} // namespace vf
