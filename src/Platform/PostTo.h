#pragma once

#include <functional>

class QObject;

namespace vf {

// Queues f on the receiver's thread: the one way work crosses threads through Qt's event queue,
// so that the thread sanitizer sees the hand-off. Returns false when it could not be queued.
bool postTo(QObject* receiver, std::function<void()> f);

} // namespace vf
