#pragma once

#include "PathBar/PathComponents.h"
#include "PathBar/PathSuggestions.h"

namespace vf {

class BrowserServices;

// The path bar's suggestion sources of a window: the program's, with index hits from the
// services' file index.
PathSuggestions::Sources pathSuggestionSources(BrowserServices& services);
// The path bar's lookups of a window: the program's, with the services' saved servers naming the
// tops of their copies.
PathComponents::Lookups pathLookups(BrowserServices& services);

} // namespace vf
