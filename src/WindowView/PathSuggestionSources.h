#pragma once

#include "PathBar/PathSuggestions.h"

namespace vf {

class BrowserServices;

// The path bar's suggestion sources of a window: the program's, with index hits from the
// services' file index.
PathSuggestions::Sources pathSuggestionSources(BrowserServices& services);

} // namespace vf
