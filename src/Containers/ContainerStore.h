#pragma once

#include <QString>

#include <optional>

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
};

} // namespace vf
