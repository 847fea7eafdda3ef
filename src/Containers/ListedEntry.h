#pragma once

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vf {

// One item of a listed folder, as container and server listings report it.
struct ListedEntry {
    enum class Kind { file, directory, symlink, other };

    QString name {};
    Kind kind = Kind::file;
    std::int64_t size = 0;   // meaningful for files only
    std::uint32_t mode = 0;   // the 12 permission bits
    std::optional<QDateTime> modified {};
    QString linkTarget {};   // a link's target as stored; empty for every other kind
    bool targetIsDirectory = false;

    static constexpr std::int64_t maxSize = std::int64_t(1) << 44;

    // A reported size within 0 ... 2^44 (16 TiB).
    static std::int64_t saneSize(std::int64_t size) { return std::clamp<std::int64_t>(size, 0, maxSize); }

    friend bool operator==(const ListedEntry&, const ListedEntry&) = default;
};

} // namespace vf
