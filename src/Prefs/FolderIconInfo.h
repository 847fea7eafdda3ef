/*
 * Wraps a two-value enum in a class that converts to and from it implicitly, so it compares and
 * switches like the enum while carrying its own conversion to and from stored text.
 */
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vf {

// What icon view shows under a folder's name; stored by raw value ("itemCount", "size").
class FolderIconInfo {
public:
    enum Value { itemCount, size };

    constexpr FolderIconInfo(Value value) noexcept : m_value(value) {}
    constexpr operator Value() const noexcept { return m_value; }

    // The match is exact and case-sensitive: "Size" gives none, leaving the fallback to the
    // caller.
    static std::optional<FolderIconInfo> fromRawValue(const QString& rawValue)
    {
        if (rawValue == QLatin1String("itemCount"))
            return FolderIconInfo(itemCount);
        if (rawValue == QLatin1String("size"))
            return FolderIconInfo(size);
        return std::nullopt;
    }
    QString rawValue() const
    {
        return m_value == size ? QStringLiteral("size") : QStringLiteral("itemCount");
    }
    static constexpr std::array<FolderIconInfo, 2> allCases() noexcept
    {
        return {FolderIconInfo(itemCount), FolderIconInfo(size)};
    }

private:
    Value m_value;
};

} // namespace vf
