#pragma once

namespace vf {

// The one exit status every helper program ends with; the service answers with the same set.
namespace WorkerStatus {
inline constexpr int success = 0;
inline constexpr int password = 40;
inline constexpr int limit = 41;
inline constexpr int unsafe = 42;
inline constexpr int unreadable = 43;
inline constexpr int missing = 44;
inline constexpr int encryption = 45;
inline constexpr int needsExtraction = 46;
inline constexpr int unsandboxed = 47;
inline constexpr int stopped = 48;
} // namespace WorkerStatus

} // namespace vf
