#include "Index/IndexRefreshPass.h"

#include "Index/IndexRefresh.h"

namespace vf {

bool IndexRefreshPass::begin(std::int32_t id, bool full)
{
    if (full && !m_listedFull.contains(id)) {
        m_attempted.erase(id);
        m_listedFull.insert(id);
    }
    return m_attempted.insert(id).second;
}

bool IndexRefreshPass::hasFailed(const std::string& path) const
{
    return m_failures.contains(path) || m_failureAncestors.contains(path);
}

void IndexRefreshPass::failed(const Folder& folder)
{
    m_attempted.erase(folder.first);
    m_listedFull.erase(folder.first);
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

void IndexRefreshPass::reserve(std::size_t more)
{
    m_attempted.reserve(m_attempted.size() + more);
    m_listedFull.reserve(m_listedFull.size() + more);
}

std::vector<IndexRefreshPass::Folder> IndexRefreshPass::descend(std::int32_t id)
{
    const auto found = m_children.find(id);
    if (found == m_children.end())
        return {};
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
