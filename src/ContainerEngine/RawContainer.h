#pragma once

#include "ContainerEngine/ContainerInfo.h"

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// One element of the engine's container list as it stands in the JSON, before it is judged.
// Decoding checks the JSON type of every member read, one by one: a member that is missing or
// null is absent, one of another type makes the element (and so the whole list) unreadable.
// Numbers read as integers must be whole. Members not read are ignored.
namespace vf {

struct RawPort {
    std::optional<QString> ip;
    std::optional<std::int64_t> privatePort;
    std::optional<std::int64_t> publicPort;
    std::optional<QString> type;

    static std::optional<RawPort> decode(const QJsonValue& value);
};

struct RawMount {
    std::optional<QString> type;
    std::optional<QString> name;
    std::optional<QString> source;
    std::optional<QString> destination;
    std::optional<bool> rw;

    static std::optional<RawMount> decode(const QJsonValue& value);
    // None when the destination is not an absolute path.
    std::optional<ContainerMount> mount() const;
};

struct RawContainer {
    QString id;
    std::optional<QStringList> names;
    std::optional<QString> image;
    std::optional<QString> state;
    std::optional<QString> status;
    std::optional<double> created;
    std::optional<QMap<QString, QString>> labels;
    std::optional<std::vector<RawMount>> mounts;
    std::optional<std::vector<RawPort>> ports;

    static std::optional<RawContainer> decode(const QJsonValue& value);
    // None when the id is not a container id.
    std::optional<ContainerInfo> info() const;
};

} // namespace vf
