#pragma once

#include "Platform/URL.h"

#include <QString>

#include <optional>

namespace vf {
class UserDefaults;
}

// Folders guarded by privacy consent. Linux has no such consent: the program counts as having
// full disk access and reading any folder never puts up a prompt. The folders the user has
// browsed among Desktop, Documents and Downloads are still recorded, for the file index.
// Main thread only.
namespace vf::Privacy {

inline constexpr char accessibleKey[] = "accessibleProtectedFolders";

bool hasFullDiskAccess();
// Forgets the cached answer of hasFullDiskAccess().
void refresh();
// The system settings page that grants access; none on Linux.
std::optional<URL> settingsURL();
// Records the home folder's Desktop, Documents or Downloads when the folder is (inside) one of
// them, in the preferences' `defaults`. True only when that root was not recorded yet.
bool markAccessible(UserDefaults& defaults, const URL& folder);
// Whether the path is exactly one of the roots recorded in `defaults`.
bool isKnownAccessible(const UserDefaults& defaults, const QString& path);
// Whether reading `target` while the user browses `browsing` could put up a privacy prompt.
bool measuringWouldPrompt(const URL& target, const URL& browsing);

} // namespace vf::Privacy
