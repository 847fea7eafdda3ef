#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace vf::BinaryPropertyListBudget {

inline constexpr std::int64_t defaultLimit = 524'288;

// True for bytes that are not a binary property list (other forms are not judged here), and
// for a binary one only when permits() is.
bool permitsDecoding(QByteArrayView bytes, std::int64_t limit = defaultLimit) noexcept;

// Whether a binary property list is well formed and small enough to decode, judged without
// decoding it: every offset, count and reference is checked before use, reference cycles and
// nesting past 64 levels are refused, and each visited object (64) and payload byte (6, 12 per
// UTF-16 unit) is charged against limit − 256.
bool permits(QByteArrayView bytes, std::int64_t limit = defaultLimit) noexcept;

} // namespace vf::BinaryPropertyListBudget
