#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>

namespace vf::DirectoryEntryName {

// The name of a raw directory entry, checked against its record before it is trusted: 1 to
// 1,023 bytes, ended by a zero inside the record, no "/". Names are bytes: a name that is not
// valid UTF-8 is a legal Linux name and comes back as it is.
std::optional<std::string> read(const dirent* entry) noexcept;

// The names in an open folder, in the order the file system gives them, without "." and "..".
// Listing starts at the first entry whatever the descriptor's position; the descriptor stays
// open. A listing that cannot be completed is an errno value, never a shorter list, so that a
// copy or removal built on it cannot miss items and still report success.
std::expected<std::vector<std::string>, int> names(int inFolder);

} // namespace vf::DirectoryEntryName
