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

// An entry with the type the file system told with its name (DT_UNKNOWN when it told none).
struct Typed {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};
// names() with each entry's type, under the same rules.
std::expected<std::vector<Typed>, int> typedNames(int inFolder);

} // namespace vf::DirectoryEntryName
