#pragma once

#include <string>
#include <string_view>

namespace vf {

// The operating system keeps at most 15 bytes of a thread's name: "dev.vellfiles.transfer"
// becomes "vf-transfer". The full label stays in logs.
std::string osThreadName(std::string_view label);
// Names the calling thread for the operating system.
void nameCurrentThread(std::string_view label);

} // namespace vf
