#pragma once

#include <cstddef>
#include <string_view>

namespace vf::NameScan {

// The first position at or after from where needle occurs in text, ASCII letters compared
// without case (needle lower-cased already); npos when none. Vector code (AVX2, else SSE2) is
// chosen once at run time.
std::size_t find(std::string_view text, std::size_t from, std::string_view needle) noexcept;
// The same without vector code, for comparison.
std::size_t findScalar(std::string_view text, std::size_t from, std::string_view needle) noexcept;
// Which code find() uses: "avx2", "sse2" or "scalar".
const char* instructions() noexcept;

} // namespace vf::NameScan
