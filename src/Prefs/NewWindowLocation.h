#pragma once

#include "Platform/URL.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace vf {

// Where a new browser window opens; stored by raw value ("lastVisited", "home", "custom").
class NewWindowLocation {
public:
    enum Value { lastVisited, home, custom };

    constexpr NewWindowLocation(Value value) noexcept : m_value(value) {}
    constexpr operator Value() const noexcept { return m_value; }

    // Exact, case-sensitive: "Home" is none.
    static std::optional<NewWindowLocation> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    static constexpr std::array<NewWindowLocation, 3> allCases() noexcept
    {
        return {NewWindowLocation(lastVisited), NewWindowLocation(home), NewWindowLocation(custom)};
    }

    // The folder for a new window: the chosen candidate when it is a file location that can be
    // opened, else the home folder.
    URL folder(const std::optional<URL>& customFolder, const std::optional<URL>& lastFolder,
               const std::optional<URL>& currentFolder, const URL& homeFolder,
               const std::function<bool(const URL&)>& available = &NewWindowLocation::isAvailable) const;
    // An existing folder (links followed) that can be read and entered. Asks the disk.
    static bool isAvailable(const URL& url);

private:
    Value m_value;
};

} // namespace vf
