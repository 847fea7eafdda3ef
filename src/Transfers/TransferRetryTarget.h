#pragma once

#include "Model/FileIdentity.h"
#include "Platform/URL.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// What a retry of one failed entry must find unchanged before it writes again, taken when the
// failure was recorded: the folder holding the entry and the folders above it up to the top of
// the copy, the entry and what the copy made below it, and on the source side the source's
// folder and the source entries as the copy read them. Checking never changes anything on disk.
class TransferRetryTarget {
public:
    using Identities = std::map<std::string, FileIdentity>;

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
    const Identities& sourceIdentities() const noexcept { return m_sourceIdentities; }

private:
    TransferRetryTarget() = default;

    URL m_parent;
    FileIdentity m_parentIdentity;
    std::optional<FileIdentity> m_identity;
    std::vector<PathIdentity> m_ancestors;   // nearest first
    Identities m_children;
    std::optional<PathIdentity> m_sourceParent;
    Identities m_sourceIdentities;
};

} // namespace vf
