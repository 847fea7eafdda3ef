#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

// One entry of a bucket listing: an object (a key ending in "/" is a folder marker, still an
// object) or a common prefix (isFolder, size 0, no time).
struct S3Item {
    QString key;
    std::int64_t size = 0;
    std::optional<QDateTime> modified;
    bool isFolder = false;

    bool operator==(const S3Item&) const = default;
};

} // namespace vf
