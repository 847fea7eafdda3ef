#pragma once

#include "Containers/ContainerStore.h"
#include "Copies/ContainerCopyStore.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vf::test {

// Copies of containers' files under `root`: root/<id> is the top of container <id>'s copy and
// root/stacks/<project> a Compose project's folder.
class ListedCopies final : public ContainerCopyStore {
public:
    explicit ListedCopies(std::string root) : m_root(std::move(root)) {}

    bool isStack(const URL& url) const override
    {
        const std::string path = url.lexicallyStandardized().path();
        return path.starts_with(m_root + "/stacks/") && path.find('/', m_root.size() + 8) == std::string::npos;
    }
    std::optional<Copy> copy(const URL& containing) const override
    {
        const std::string path = containing.lexicallyStandardized().path();
        if (!path.starts_with(m_root + "/") || path.starts_with(m_root + "/stacks"))
            return std::nullopt;
        const std::string id = path.substr(m_root.size() + 1, path.find('/', m_root.size() + 1) - m_root.size() - 1);
        return Copy {{.engineName = QStringLiteral("docker"), .name = QString::fromStdString(id)}, URL::fileURL(m_root + "/" + id, true)};
    }

private:
    std::string m_root;
};

// A listed container with only what the views read: its id, state and Compose project.
inline ContainerInfo listedContainer(QString id, ContainerInfo::State state, std::optional<QString> project)
{
    ContainerInfo info;
    info.id = std::move(id);
    info.state = state;
    if (project)
        info.compose = ComposeLabels {*project, {}, {}};
    return info;
}

// A container store that lists what the test puts in it.
class ListedContainers final : public ContainerStore {
public:
    void setListed(std::vector<ContainerInfo> listed) { replaceContents(std::nullopt, std::move(listed), busy()); }
    void markBusy(const QString& id)
    {
        std::map<QString, ContainerAction> marks = busy();
        marks[id] = ContainerAction::start;
        replaceContents(std::nullopt, containers(), std::move(marks));
    }
};

} // namespace vf::test
