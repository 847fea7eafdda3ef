/*
 * Keeps the books of one refresh pass so that a folder is not read twice without need. A caller
 * asks begin whether to read a folder, then reports the outcome with listed or failed; descend
 * hands out the subfolders that listed stored. Failures are also counted on the folders above
 * them, which lets hasFailed and covers answer for a whole subtree with one lookup.
 */
#include "Index/IndexRefreshPass.h"

#include "Index/IndexRefresh.h"

#include <algorithm>

namespace vf {

bool IndexRefreshPass::begin(std::int32_t id, bool full)
{
    // For a new id 7, begin(7, false) is true, begin(7, true) is true again, and a second begin(7,
    // true) is false. The full mark is set before the read happens, so failed has to take it back.
    if (full && !m_listedFull.contains(id)) {
        m_attempted.erase(id);
        m_listedFull.insert(id);
    }
    return m_attempted.insert(id);
}

bool IndexRefreshPass::hasFailed(const std::string& path) const
{
    return m_failures.contains(path) || m_failureAncestors.contains(path);
}

void IndexRefreshPass::failed(const Folder& folder)
{
    // With both marks gone, the next begin for this folder returns true and it can be tried again.
    m_attempted.erase(folder.first);
    m_listedFull.erase(folder.first);
    // Only the first failure of a path is counted, because listed takes off just one.
    if (m_failures.insert(folder.second).second)
        changeFailureAncestors(folder.second, 1);
}

void IndexRefreshPass::listed(const Folder& folder, std::vector<Folder> children, bool full)
{
    if (full)
        m_listedFull.insert(folder.first);
    // Most folders of a walk have no subfolder to go down into: nothing to keep for them.
    if (children.empty())
        m_children.erase(folder.first);
    else
        m_children[folder.first] = std::move(children);
    if (m_failures.erase(folder.second))
        changeFailureAncestors(folder.second, -1);
}

void IndexRefreshPass::reserve(std::int32_t highestID)
{
    m_attempted.reserve(highestID);
    m_listedFull.reserve(highestID);
}

bool IndexRefreshPass::IDSet::insert(std::int32_t id)
{
    if (id < 0)
        return m_negative.insert(id).second;
    reserve(id);
    std::uint64_t& word = m_words[static_cast<std::size_t>(id) / 64];
    // Id 70 is bit 6 of word 1.
    const std::uint64_t bit = std::uint64_t(1) << (id % 64);
    const bool added = !(word & bit);
    word |= bit;
    return added;
}

void IndexRefreshPass::IDSet::erase(std::int32_t id)
{
    if (id < 0) {
        m_negative.erase(id);
        return;
    }
    // An id beyond the words was not inserted, so there is nothing to clear and no reason to grow.
    if (const auto word = static_cast<std::size_t>(id) / 64; word < m_words.size())
        m_words[word] &= ~(std::uint64_t(1) << (id % 64));
}

void IndexRefreshPass::IDSet::reserve(std::int32_t highest)
{
    if (highest < 0)
        return;
    const std::size_t words = static_cast<std::size_t>(highest) / 64 + 1;
    if (words > m_words.size())
        // Grown by half again at least: ids come in no particular order.
        m_words.resize(std::max(words, m_words.size() + m_words.size() / 2), 0);
}

std::vector<IndexRefreshPass::Folder> IndexRefreshPass::descend(std::int32_t id)
{
    const auto found = m_children.find(id);
    if (found == m_children.end())
        return {};
    // The list is moved out, so a second call returns nothing until listed stores children again.
    std::vector<Folder> children = std::move(found->second);
    m_children.erase(found);
    return children;
}

bool IndexRefreshPass::covers(const std::string& path) const
{
    if (path.empty() || m_failureAncestors.contains(path))
        return false;
    bool deep = false;
    std::string at = path;
    while (!at.empty()) {
        // The climb goes on to the top even after a deep root is found, since a failed folder
        // higher up still rules the path out.
        if (m_failures.contains(at))
            return false;
        deep = deep || m_deepRoots.contains(at);
        if (at == "/")
            break;
        at = IndexRefresh::splitPath(at).first;
    }
    return deep;
}

void IndexRefreshPass::changeFailureAncestors(const std::string& path, std::int64_t delta)
{
    // Starts at the path itself: a failure of "/a/b" adds 1 to "/a/b", "/a" and "/". Counts that
    // fall to 0 are erased, so callers need only test for presence.
    std::string at = path;
    while (!at.empty()) {
        const std::int64_t count = (m_failureAncestors.contains(at) ? m_failureAncestors[at] : 0) + delta;
        if (count == 0)
            m_failureAncestors.erase(at);
        else
            m_failureAncestors[at] = count;
        if (at == "/")
            break;
        at = IndexRefresh::splitPath(at).first;
    }
}

} // namespace vf
