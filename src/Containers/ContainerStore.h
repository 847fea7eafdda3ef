#pragma once

#include "ContainerEngine/ContainerInfo.h"
#include "Copies/ContainerCopyStore.h"
#include "Platform/URL.h"

#include <QString>

#include <optional>
#include <vector>

namespace vf {

// Stand-in for the containers of the current container engine: no engine is known.
class ContainerStore {
public:
    // Posted on the default center with the store as sender when its engine or containers change.
    static constexpr char containersChanged[] = "VellFilesContainersChanged";

    virtual ~ContainerStore() = default;
    // The engine in use, none when no engine is known.
    virtual std::optional<QString> engine() const { return std::nullopt; }
    // The id of the listed container with that id, none when it is not listed.
    virtual std::optional<QString> container(const QString& id) const
    {
        static_cast<void>(id);
        return std::nullopt;
    }
    // The listed containers in list order.
    virtual std::vector<ContainerInfo> containers() const { return {}; }
    // Whether an action on the container (start, stop, …) is under way.
    virtual bool isBusy(const QString& id) const
    {
        static_cast<void>(id);
        return false;
    }

    std::optional<ContainerInfo> info(const QString& id) const
    {
        for (ContainerInfo& listed : containers())
            if (listed.id == id)
                return std::move(listed);
        return std::nullopt;
    }
    // The container whose copy has the folder as its top, by id.
    static std::optional<QString> topOf(const ContainerCopyStore& copies, const URL& folder)
    {
        const std::optional<ContainerCopyStore::Copy> copy = copies.copy(folder);
        if (!copy || copy->top.lexicallyStandardized() != folder.lexicallyStandardized())
            return std::nullopt;
        return copy->source.name;
    }
};

} // namespace vf
