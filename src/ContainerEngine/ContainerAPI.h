#pragma once

#include "ContainerEngine/ContainerAPIError.h"
#include "ContainerEngine/ContainerAction.h"
#include "ContainerEngine/ContainerInfo.h"
#include "ContainerEngine/UnixHTTP.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The program's client of the engine's API.
namespace vf::ContainerAPI {

// Exactly 64 bytes, each 0-9 or a-f: guards every request that names a container or exec.
bool isContainerID(QStringView text);
bool isContainerID(QByteArrayView text);

// The list decoding of `containers`: malformed unless a JSON array of readable elements.
std::vector<ContainerInfo> parseContainers(const QByteArray& data);

} // namespace vf::ContainerAPI
