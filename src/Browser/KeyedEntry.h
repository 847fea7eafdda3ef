#pragma once

#include "Browser/NameKey.h"
#include "Model/FileEntry.h"

namespace vf {

// A listed entry with the collation key of its display name, made once away from the GUI thread:
// sorting the shown listing again (a header click) never collates the name a second time.
struct KeyedEntry {
    FileEntry entry;
    NameKey nameKey;
};

} // namespace vf
