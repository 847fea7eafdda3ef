#pragma once

#include "Containers/ListedEntry.h"

#include <QDateTime>

namespace vf::test {

// A row of a folder listing, dated 1,600,000,000 seconds after 1970 unless told otherwise.
inline ListedEntry listedRow(QString name, ListedEntry::Kind kind, std::int64_t size = 0, std::uint32_t mode = 0644,
                             std::optional<QDateTime> modified = QDateTime::fromSecsSinceEpoch(1'600'000'000))
{
    ListedEntry e;
    e.name = std::move(name);
    e.kind = kind;
    e.size = size;
    e.mode = mode;
    e.modified = std::move(modified);
    return e;
}

} // namespace vf::test
