#pragma once

#include <optional>

namespace vf {

// The preview browser's view mode, stored as its integer raw value.
class PreviewViewMode {
public:
    enum Value { list = 0, icons = 1 };

    constexpr PreviewViewMode(Value value) noexcept : m_value(value) {}
    constexpr operator Value() const noexcept { return m_value; }

    static constexpr std::optional<PreviewViewMode> fromRawValue(long long rawValue) noexcept
    {
        if (rawValue == list)
            return PreviewViewMode(list);
        if (rawValue == icons)
            return PreviewViewMode(icons);
        return std::nullopt;
    }
    constexpr int rawValue() const noexcept { return m_value; }

private:
    Value m_value;
};

} // namespace vf
