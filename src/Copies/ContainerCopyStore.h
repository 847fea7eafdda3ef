#pragma once

#include "Platform/URL.h"

#include <QString>

#include <optional>

namespace vf {

// What listings need to know about the local copies of containers' files. Until containers are
// browsed this store holds none: no URL is an engine folder, a container's top or a stack.
class ContainerCopyStore {
public:
    // The container a copy was read from.
    struct Source {
        QString name;
        QString engineName;
    };
    // A container's copy: its source and the top folder of its tree.
    struct Copy {
        Source source;
        URL top;
    };

    // Posted when a folder of a container's copy could not be read; user info "folder" (URL),
    // "message" (the sentence for the user) and "copyRoot" (path of the copy root).
    static constexpr char copyProblem[] = "VellFilesContainerCopyProblem";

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
    // The container whose copy holds the URL.
    virtual std::optional<Copy> copy(const URL& containing) const;
    // The folder all container copies live in; none while there is none.
    virtual std::optional<URL> root() const;
};

} // namespace vf
