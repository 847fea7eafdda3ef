#pragma once

#include "Platform/Cancel.h"

#include <qcoro/qcorotask.h>

#include <chrono>

namespace vf {

// Completes once `duration` has passed on the calling thread's event loop, or early once the token
// is cancelled. A precise timer: waits this short are what a user sees.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancelToken token);

} // namespace vf
