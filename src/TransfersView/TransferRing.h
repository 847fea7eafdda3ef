#pragma once

#include <QIcon>

#include <optional>

namespace vf::TransferRing {

// What the transfers item shows: the overall progress in 48 steps (none while nothing is active)
// and whether something failed. The image is made again only when this changes.
struct Key {
    static constexpr int steps = 48;

    std::optional<int> step;
    bool hasFailures = false;

    Key(std::optional<double> progress, bool hasFailures);
    bool operator==(const Key&) const = default;
};

// The item's image for a key, drawn each time it is rendered so that it follows the palette:
// a ring with an arrow while jobs are active, else a check mark (an orange exclamation mark
// when something failed). 18 by 18.
QIcon image(const Key& key);

} // namespace vf::TransferRing
