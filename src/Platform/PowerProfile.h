#pragma once

namespace vf::PowerProfile {

// Whether power-profiles-daemon runs the "power-saver" profile (the system's low-power mode).
// Asked over the system bus at most every 10 s; false when no daemon answers. Any thread but the
// main one: the first question may wait for the bus.
bool isPowerSaving();

} // namespace vf::PowerProfile
