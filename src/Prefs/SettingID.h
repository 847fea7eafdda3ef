#pragma once

#include <QString>

#include <optional>

namespace vf {

// Every setting the user can change, in catalogue order. The raw value is the case name.
enum class SettingID : int {
    language, hiddenFiles, foldersFirst, addressBars, reopenWindows, archives, returnKey,
    newWindowFolder, newFileExtension, updates, verifyCopies, dockSearch, defaultFileBrowser,
    commandLine, rebuildIndex, fullDiskAccess, searchSyntax, terminalApp, appearance, colorTheme,
    windowTint, density, textSize, alternatingRows, iconPreviews, shortcuts, folderView, folderSort,
    iconSize, itemInfo, folderInfo, listColumns, nameExtensions,
};

// The places settings are shown; the raw values are the settings window's tab identifiers.
enum class SettingsPage : int { general, search, terminal, appearance, shortcuts, viewOptions };

namespace SettingIDs {

inline constexpr int count = 33;
QString rawValue(SettingID id);
// Case-sensitive: "HiddenFiles" names nothing.
std::optional<SettingID> fromRawValue(const QString& rawValue);
// The settings of the front pane's folder, shown only when such a folder is at hand.
bool requiresFolder(SettingID id);

} // namespace SettingIDs

namespace SettingsPages {

QString rawValue(SettingsPage page);
// Raw values only: "View Options" is a title, not a page.
std::optional<SettingsPage> fromRawValue(const QString& rawValue);
QString title(SettingsPage page);

} // namespace SettingsPages

} // namespace vf
