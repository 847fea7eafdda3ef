#pragma once

#include <string>
#include <string_view>

namespace vf {

// Path text held as bytes, answering as URL does for a file location: trailing slashes are
// ignored, "/" is its own parent and last component, and a relative name stays relative, its
// folder being "" (the current folder, which URL::fileURL("") also gives). Any byte but "/" is
// part of a name, so names that are not UTF-8 come through whole.

// The folder holding `path`, without a trailing slash: "/a/b/" → "/a", "/a" → "/", "/" → "/",
// "a/b" → "a", "a" → "", "" → "".
std::string parentOf(std::string_view path);
// The last name of `path`: "/a/b/" → "b", "a" → "a", "/" → "/", "" → "".
std::string lastComponent(std::string_view path);
// `name` inside `folder`, one slash between them: "/" and "a" → "/a", "/a/" and "b" → "/a/b",
// "" and "b" → "b" (relative, as the folder was).
std::string joined(std::string_view folder, std::string_view name);

} // namespace vf
