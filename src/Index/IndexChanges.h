#pragma once

#include <QMetaType>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vf {

// What an index update changed, as folders a viewer can test cheaply: changed with everything
// below them, or only in their own listing; visible or only hidden/noise; and whether sizes on
// disk may have moved. Grown past its limit, a record stands for everything.
class IndexChanges {
public:
    static constexpr std::size_t pathLimit = 256;

    std::optional<std::set<std::string>> paths = std::set<std::string>();
    std::set<std::string> shallowPaths;
    std::set<std::string> visiblePaths;
    std::set<std::string> shallowVisiblePaths;
    bool capacityAffected = false;

    static IndexChanges all();

    bool hasChanges() const noexcept;
    bool affectsRecents() const noexcept;
    bool affectsSearch() const noexcept;
    bool affectsCapacity() const noexcept;

    void insert(std::string_view path, bool descendants = true, bool hiddenOrNoise = false, bool affectsCapacity = true);
    void formUnion(const IndexChanges& other);
    bool affects(std::string_view folder, bool includeHiddenAndNoise = true) const;

    // The system spelling, composed (NFC) when the bytes are UTF-8 beyond ASCII; other bytes stay.
    static std::string canonical(std::string_view path);

    friend bool operator==(const IndexChanges&, const IndexChanges&) = default;
};

} // namespace vf

Q_DECLARE_METATYPE(vf::IndexChanges)
