#pragma once

#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace vf {

// A folder synced by a cloud service.
struct CloudFolder {
    QString name;
    URL url;
};

// Finds the user's cloud-synced folders. Stand-in: none are found.
class CloudFolders {
public:
    static QCoro::Task<std::vector<CloudFolder>> discover() { co_return std::vector<CloudFolder>{}; }
};

} // namespace vf
