#pragma once

#include "Platform/URL.h"

#include <span>
#include <string>
#include <string_view>

namespace vf::PathSpelling {

// The prefix under which the system may also spell its root folders.
inline constexpr std::string_view privatePrefix = "/private";

// The folders that also have a spelling under privatePrefix. Linux has none, so the short and
// the system spelling of every path are the same path.
std::span<const std::string_view> systemRoots() noexcept;

// The path without privatePrefix before one of the roots ("short" is a C++ keyword).
std::string shortSpelling(std::string_view path);
std::string shortSpelling(std::string_view path, std::span<const std::string_view> roots);
// The short spelling of the URL's lexical path ("." and ".." folded, doubled slashes removed).
std::string shortSpelling(const URL& url);

// The path with privatePrefix before the first root it is under.
std::string system(std::string_view path);
std::string system(std::string_view path, std::span<const std::string_view> roots);

} // namespace vf::PathSpelling
