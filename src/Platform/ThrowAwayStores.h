#pragma once

namespace vf::ThrowAwayStores {

// Whether the shared stores (preferences, secure storage) may make a throw-away store in a
// private temporary folder when none was selected. Test programs allow it before anything reads
// a store; the program selects its stores at start, and reading one before that stops it, so
// that its state is never written somewhere that is thrown away.
void allow(bool allowed = true) noexcept;
bool allowed() noexcept;

} // namespace vf::ThrowAwayStores
