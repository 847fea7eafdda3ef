#pragma once

#include "Platform/URL.h"

#include <ctime>
#include <vector>

namespace vf {

// What a watch of a folder's items that began after some of them were read may have missed: the
// items among those whose status changed at `since` or later (a write, a mode or date change
// all set the change time, which no program can set back), and those that can no longer be read.
// Blocking: it reads every item's status.
namespace LateItemsCheck {

std::vector<URL> changedSince(const std::vector<URL>& items, std::timespec since);

} // namespace LateItemsCheck
} // namespace vf
