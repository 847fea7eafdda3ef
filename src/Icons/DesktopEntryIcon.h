#pragma once

#include <QString>

#include <optional>
#include <string>

// The Icon= entry of a freedesktop desktop entry file: a ".desktop" launcher, or the ".directory"
// file by which a folder names its own icon. Blocking: own threads only.
namespace vf::DesktopEntryIcon {

// The entry of the "[Desktop Entry]" group (a theme icon name or an absolute image path); none
// when the file is missing, is not a regular file, is too large, or has no such entry.
std::optional<QString> read(const std::string& path);

// The same, parsed from the file's text.
std::optional<QString> parse(const QByteArray& text);

} // namespace vf::DesktopEntryIcon
