#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <cstddef>

namespace vf {

namespace detail {
QCoro::Task<void> keepRunning(QCoro::Task<void> task, QByteArray label);
}

// Starts a top-level task that nobody awaits: its frame lives until it ends, and an exception
// that escapes it is logged under the label instead of being lost.
void spawn(QCoro::Task<void> task, const char* label);

// How many spawned tasks have not ended yet, on every thread.
std::size_t spawnedTasksRunning() noexcept;

} // namespace vf
