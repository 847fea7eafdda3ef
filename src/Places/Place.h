#pragma once

#include "Platform/URL.h"

#include <QString>

#include <optional>

namespace vf {

// One row of the well-known places: a folder or a mounted volume. The symbol names the row's
// image ("house", "network", ...) and is also read by logic, so it stays a model string.
struct Place {
    QString title;
    URL url;
    QString symbol;
    bool isEjectable = false;
    // For a network volume, the address it can be mounted from again.
    std::optional<URL> remountAddress;

    friend bool operator==(const Place&, const Place&) = default;
};

} // namespace vf
