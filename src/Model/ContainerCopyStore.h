#pragma once

#include "Platform/URL.h"

#include <QString>

#include <optional>

namespace vf {

// What listings need to know about the local copies of containers' files. Until containers are
// browsed this store holds none: no URL is an engine folder, a container's top or a stack.
class ContainerCopyStore {
public:
    virtual ~ContainerCopyStore() = default;

    // The engine recorded for an engine folder directly below the copies' root, by name.
    virtual std::optional<QString> engineFolder(const URL& url) const;
    // Whether the URL is the top folder of one container's copy.
    virtual bool isContainerTop(const URL& url) const;
    // Whether the URL is a compose project's folder in an engine folder.
    virtual bool isStack(const URL& url) const;
    // Whether the URL lies under the root of the container copies.
    virtual bool contains(const URL& url) const
    {
        static_cast<void>(url);
        return false;
    }
    // The folder that holds the container copies; empty while containers are not browsed.
    virtual URL root() const { return {}; }
};

} // namespace vf
