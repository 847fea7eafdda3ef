#pragma once

#include <chrono>

namespace vf::ServiceProcess {

// Ends a worker that still runs this long after it started (unpacking runs excepted).
inline constexpr std::chrono::milliseconds killAfter{25'000};
// Leaves when no connection came for this long.
inline constexpr std::chrono::seconds idleTime{60};

// "--socket PATH [--detach]": listens at PATH (its folder must be private) until it has been
// idle; with --detach the started process returns 0 once the socket listens, 1 when another
// service holds the place.
int main(int argc, char** argv, std::chrono::milliseconds killAfter);

} // namespace vf::ServiceProcess
