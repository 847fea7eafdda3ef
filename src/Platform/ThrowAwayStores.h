#pragma once

#include <functional>

namespace vf {
class NotificationCenter;
}

namespace vf::ThrowAwayStores {

// The center a throw-away store posts on, asked when it first posts.
using Center = std::function<NotificationCenter&()>;

// Whether the shared stores (preferences, secure storage) may make a throw-away store in a
// private temporary folder when none was selected. Test programs allow it before anything reads
// a store; the program selects its stores at start, and reading one before that stops it, so
// that its state is never written somewhere that is thrown away.
void allow(bool allowed = true) noexcept;
bool allowed() noexcept;
// The test program's own center for the throw-away stores; without one they post on a private
// center. Set before anything reads a store.
void postOn(Center center);
const Center& center() noexcept;

} // namespace vf::ThrowAwayStores
