#pragma once

#include <optional>
#include <string>

namespace vf {

// The identity an item had when a change was recorded: its history key, or none that could be
// read then.
class HistoryIdentity {
public:
    enum class Case { recorded, unavailable };

    // No key or an empty key is unavailable.
    explicit HistoryIdentity(const std::optional<std::string>& key = std::nullopt);
    static HistoryIdentity recorded(std::string key);
    static HistoryIdentity unavailable() { return HistoryIdentity(); }

    Case which() const noexcept { return m_case; }
    // The payload of a recorded identity, possibly empty when read from a file.
    const std::string& recordedKey() const noexcept { return m_key; }
    // The key of a recorded identity when it is not empty.
    std::optional<std::string> key() const;
    // True only while the item at the path has exactly this key.
    bool matches(const std::string& path) const;

    friend bool operator==(const HistoryIdentity&, const HistoryIdentity&) = default;

private:
    Case m_case = Case::unavailable;
    std::string m_key;
};

} // namespace vf
