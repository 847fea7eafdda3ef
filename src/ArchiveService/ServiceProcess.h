#pragma once

#include <chrono>

namespace vf::ServiceProcess {

struct Timing {
    // Ends a worker that still runs this long after it started (unpacking runs excepted).
    std::chrono::milliseconds killAfter{25'000};
    // Leaves when no connection came for this long.
    std::chrono::milliseconds idleTime{60'000};
};

// "--socket PATH [--detach]": listens at PATH (its folder must be private) until it has been
// idle; with --detach the started process returns 0 once the socket listens, 1 when another
// service holds the place.
int main(int argc, char** argv, Timing timing = {});

} // namespace vf::ServiceProcess
