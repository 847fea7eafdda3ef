#pragma once

#include <cstddef>
#include <string>

namespace vf::Sounds {

// The beep of the GUI layer; this library links no widgets, so the application hands it over.
using Beep = void (*)();

// Switches the program's sounds on for the rest of the process; until then every call below is
// silent. The application's entry point calls it once, with QApplication::beep.
void useApplicationSounds(Beep beep);
bool areOn();

// The alert beep.
void beep();
// Moving items to the Trash: the freedesktop sound theme has no event for it, so it stays silent.
void movedToTrash();
// Emptying the Trash: the sound theme's "trash-empty" through libcanberra; silent where no sound
// server or theme answers.
void emptiedTrash();

// The event sounds asked for since the start (whether or not a server played them), for tests
// and diagnostics.
std::size_t requests() noexcept;

} // namespace vf::Sounds
