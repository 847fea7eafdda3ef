#pragma once

// Names of the notifications of the settings stores, posted on the stores' notification center.
namespace vf::NotificationName {

inline constexpr char prefsChanged[] = "VellFilesPrefsChanged";
inline constexpr char appearanceChanged[] = "VellFilesAppearanceChanged";
inline constexpr char viewOptionsChanged[] = "VellFilesViewOptionsChanged";
inline constexpr char previewOptionsChanged[] = "VellFilesPreviewOptionsChanged";
inline constexpr char listColumnsChanged[] = "VellFilesListColumnsChanged";
inline constexpr char alternatingRowsChanged[] = "VellFilesAlternatingRowsChanged";
inline constexpr char listNamesChanged[] = "VellFilesListNamesChanged";
inline constexpr char favoritesChanged[] = "VellFilesFavoritesChanged";
// Posted by the sidebar after it wrote the collapsed sections, never by the store.
inline constexpr char sidebarSectionsCollapsed[] = "VellFilesSidebarSectionsCollapsed";
// Posted with the settings object as sender when preview line wrapping changes.
inline constexpr char previewWrappingChanged[] = "VellFilesPreviewWrappingChanged";
inline constexpr char savedSearchesChanged[] = "VellFilesSavedSearchesChanged";
// Posted by the settings window after it saved a new colour theme choice.
inline constexpr char colorThemeChanged[] = "VellFilesColorThemeChanged";
// Posted by the folder presentations with {"folderKey"}, or without user info for all folders.
inline constexpr char folderViewSettingsChanged[] = "VellFilesFolderViewSettingsChanged";

} // namespace vf::NotificationName
