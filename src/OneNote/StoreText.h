#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace vf {

// UTF-16 code units to text, each unpaired surrogate replaced by U+FFFD: Qt keeps lone surrogates,
// and a text that is no sequence of Unicode scalars would reach the markup and escaping as is.
QString textFromUnits(const char16_t* units, std::size_t count);

} // namespace vf
