#pragma once

#include <chrono>

namespace vf::test {

// The running suite's deadline for waits on the peers its tests start (Podman's API service,
// sshd): four fifths of the time CTest gives the suite's entry, counted from the suite's start,
// so that a peer which never answers is named by its fixture, with the reason, before the
// entry's timeout cuts the run off. Outside a suite (a bench) it is counted from the call.
std::chrono::steady_clock::time_point suiteDeadline();
// What is left of it; zero once it has passed.
std::chrono::milliseconds suiteTimeLeft();
// Notes the start of every suite from then on; the test mains call it once.
void watchSuiteStarts();

} // namespace vf::test
