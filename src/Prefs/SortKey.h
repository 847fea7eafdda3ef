#pragma once

#include <QString>

#include <optional>
#include <span>

namespace vf {

// What a listing is sorted by; stored by its raw value, never by position.
class SortKey {
public:
    enum Value { name, modified, created, added, size, kind, tags, dimensions, width, height, duration, fileExtension };

    constexpr SortKey(Value value) noexcept : m_value(value) {}
    constexpr operator Value() const noexcept { return m_value; }

    // None for any text that is not exactly a raw value ("fileExtension" is not; "extension" is).
    static std::optional<SortKey> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    static std::span<const SortKey> allCases();
    // Keys whose values come from media facts.
    bool isMedia() const noexcept;

private:
    Value m_value;
};

} // namespace vf
