#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vf {

// The bytes with every "%" and two hexadecimal digits replaced by that byte; none for a "%" not
// followed by two hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text);

} // namespace vf
