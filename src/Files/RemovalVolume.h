#pragma once

#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace vf {

// Whether the volume an item would have to change for its removal can be written at all, so that
// deleting or trashing is refused up front instead of failing item by item.
class RemovalVolume {
public:
    enum Value {
        writable,          // not mounted read-only, or its state could not be read
        readOnly,          // mounted read-only
        protectedSystem,   // the root file system, mounted read-only
    };

    constexpr RemovalVolume(Value value) noexcept : m_value(value) {}
    constexpr operator Value() const noexcept { return m_value; }

    class Refusal;
    using Classifier = std::function<RemovalVolume(const URL&)>;

    // Asks about the item's parent folder (the folder a removal changes). Blocks on statvfs.
    static RemovalVolume read(const URL& item);
    // A refusal for the first URL, in list order, that is not on a writable volume; the
    // classifier is not asked about the URLs after it. The classifier may run on any thread.
    static std::optional<Refusal> refusal(const std::vector<URL>& items, const Classifier& classify = &RemovalVolume::read);

private:
    Value m_value;
};

class RemovalVolume::Refusal : public Error {
public:
    Refusal(URL item, RemovalVolume volume) : item(std::move(item)), volume(volume) {}

    URL item;
    RemovalVolume volume;

    QString errorDescription() const;
    QString recoverySuggestion() const;
    QString message() const override { return errorDescription(); }
};

} // namespace vf

template<>
struct std::hash<vf::RemovalVolume> {
    std::size_t operator()(vf::RemovalVolume volume) const noexcept
    {
        return std::hash<int>()(static_cast<int>(static_cast<vf::RemovalVolume::Value>(volume)));
    }
};
