/*
 * Records the identities of the files and folders around a failed entry and later compares them
 * with the disk. The first make forwards to the second, which resolves the parent, collects the
 * ancestors and cuts the created and source maps down to the part at and below the entry. matches
 * and matchesSource read the identities again, while createdIdentities merges the recorded ones
 * into one map without touching the disk. The cutting relies on the maps being sorted by path.
 */
#include "Transfers/TransferRetryTarget.h"

#include "Files/FileStatus.h"
#include "Support/PathText.h"
#include "Support/RealPath.h"

namespace vf {

namespace {

// The text that every path below `path` starts with.
std::string prefixBelow(const std::string& path)
{
    // The slash keeps siblings apart: /a/bc does not start with /a/b/. The root already ends in
    // one, and a second would match nothing.
    return path == "/" ? path : path + "/";
}

// The entries of `all` at and below `top`: one sorted range after `top` itself.
TransferRetryTarget::Identities atOrBelow(const TransferRetryTarget::Identities& all, const std::string& top)
{
    TransferRetryTarget::Identities found;
    // The top is looked up by itself because other keys can sort between it and its contents: /a,
    // then /a-b, then /a/c.
    if (const auto own = all.find(top); own != all.end())
        found.insert(*own);
    const std::string prefix = prefixBelow(top);
    // Keys come in ascending order, so the end of the new map is the right hint and saves a search
    // for each insert.
    for (auto it = all.lower_bound(prefix); it != all.end() && it->first.starts_with(prefix); ++it)
        found.insert(found.end(), *it);
    return found;
}

// The folders strictly between the folder holding `url` and `root`, nearest first; none when
// one of them cannot be read.
std::optional<std::vector<TransferRetryTarget::PathIdentity>> ancestorsOf(const URL& url, const std::optional<URL>& root,
                                                                          const TransferRetryTarget::Identities& created)
{
    std::vector<TransferRetryTarget::PathIdentity> ancestors;
    if (!root)
        return ancestors;
    const std::string top = root->path();
    const std::string prefix = prefixBelow(top);
    // For /t/a/b/f under root /t the walk starts at /t/a, records it and stops at /t; make records
    // the parent /t/a/b separately. For /t/f it starts above the root, and the prefix test ends it
    // at once.
    std::string current = parentOf(parentOf(url.path()));
    while (current != top && current.starts_with(prefix)) {
        std::optional<FileIdentity> identity;
        // The identity noted when the copy made the folder wins over the one on disk now, so a
        // folder swapped since then makes matches fail.
        if (const auto recorded = created.find(current); recorded != created.end())
            identity = recorded->second;
        else
            identity = FileIdentity::read(current);
        if (!identity)
            return std::nullopt;
        ancestors.push_back({current, *identity});
        const std::string next = parentOf(current);
        if (next == current)
            break;
        current = next;
    }
    return ancestors;
}

} // namespace

std::optional<TransferRetryTarget> TransferRetryTarget::make(const URL& url, const std::optional<FileIdentity>& identity,
                                                             const std::optional<URL>& root, const Identities& created,
                                                             const std::optional<URL>& source,
                                                             const Identities& sourceIdentities)
{
    // With no entry source given, the target keeps the whole source map for its checks.
    return make(url, identity, root, created, source, std::make_shared<const Identities>(sourceIdentities),
                std::nullopt);
}

std::optional<TransferRetryTarget> TransferRetryTarget::make(const URL& url, const std::optional<FileIdentity>& identity,
                                                             const std::optional<URL>& root, const Identities& created,
                                                             const std::optional<URL>& source,
                                                             const SharedIdentities& sourceIdentities,
                                                             const std::optional<URL>& entrySource)
{
    // The parent is stored with links resolved, so matches notices when a link on the way to it
    // later leads elsewhere.
    const std::string parent = RealPath::of(url.deletingLastPathComponent().path());
    const auto status = FileStatus::ofPath(parent);
    if (!status || !FileStatus::isFolder(*status))
        return std::nullopt;
    auto ancestors = ancestorsOf(url, root, created);
    if (!ancestors)
        return std::nullopt;

    TransferRetryTarget target;
    target.m_parent = URL::fileURL(parent, true);
    target.m_parentIdentity = FileIdentity::from(*status);
    target.m_identity = identity;
    target.m_ancestors = std::move(*ancestors);
    const std::string own = url.path();
    target.m_children = atOrBelow(created, own);
    // The identity passed in replaces the one that created may hold for the same path.
    if (identity)
        target.m_children[own] = *identity;
    if (source)
        target.m_sourceParent = directoryIdentity(source->deletingLastPathComponent());
    // A null map becomes an empty one, since the next statement dereferences it.
    target.m_itemSourceIdentities = sourceIdentities ? sourceIdentities : std::make_shared<const Identities>();
    target.m_sourceIdentities = entrySource ? atOrBelow(*target.m_itemSourceIdentities, entrySource->path())
                                            : *target.m_itemSourceIdentities;
    return target;
}

std::optional<TransferRetryTarget::PathIdentity> TransferRetryTarget::directoryIdentity(const std::optional<URL>& url)
{
    if (!url)
        return std::nullopt;
    const std::string resolved = RealPath::of(url->path());
    const auto status = FileStatus::ofPath(resolved);
    if (!status || !FileStatus::isFolder(*status))
        return std::nullopt;
    return PathIdentity{resolved, FileIdentity::from(*status)};
}

bool TransferRetryTarget::matches(const URL& url) const
{
    if (RealPath::of(url.deletingLastPathComponent().path()) != m_parent.path())
        return false;
    // The path alone is not enough, as another folder may have taken it. An identity that cannot
    // be read counts as changed, here and for the ancestors.
    if (FileIdentity::read(m_parent.path()) != m_parentIdentity)
        return false;
    for (const PathIdentity& ancestor : m_ancestors) {
        if (FileIdentity::read(ancestor.path) != ancestor.identity)
            return false;
    }
    const std::string own = url.path();
    const auto current = FileIdentity::read(own);
    if (!current)
        // A place that is still free counts as unchanged; ask twice so a passing error does not.
        return !FileStatus::ofPath(own);
    // Something is in the place, so it must be the very item recorded; if none was recorded,
    // whatever is here now is a change.
    return m_identity && *current == *m_identity;
}

bool TransferRetryTarget::matchesSource(const URL& source) const
{
    if (m_sourceParent && FileIdentity::read(m_sourceParent->path) != m_sourceParent->identity)
        return false;
    if (m_sourceIdentities.empty())
        return true;
    // The failed entry's own source, if recorded, must still be there and be the same item.
    if (const auto own = m_sourceIdentities.find(source.path()); own != m_sourceIdentities.end()) {
        if (FileIdentity::read(own->first) != own->second)
            return false;
    }
    for (const auto& [path, recorded] : m_sourceIdentities) {
        const auto current = FileIdentity::read(path);
        // Other recorded entries may be gone by now; only one that exists with a different
        // identity fails the check.
        if (current && *current != recorded)
            return false;
    }
    return true;
}

TransferRetryTarget::Identities TransferRetryTarget::createdIdentities(const URL& url, const URL& root,
                                                                       const std::optional<FileIdentity>& rootIdentity) const
{
    Identities owned = m_children;
    if (rootIdentity)
        owned[root.path()] = *rootIdentity;
    for (const PathIdentity& ancestor : m_ancestors)
        owned[ancestor.path] = ancestor.identity;
    // The key is the parent path as written in url, not the resolved m_parent. For an entry
    // directly in root this replaces rootIdentity with the parent's recorded identity.
    owned[url.deletingLastPathComponent().path()] = m_parentIdentity;
    if (m_identity)
        owned[url.path()] = *m_identity;
    return owned;
}

} // namespace vf
