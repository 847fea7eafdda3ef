#pragma once

#include "TestSupport/TempTree.h"

#include <cstdio>
#include <string>

namespace vf::test {

// A folder of forty files of which three match the filter text "re" (as a subsequence of
// characters) and none of the others does.
inline std::string fortyItems(TempTree& tree, const std::string& relative)
{
    for (const char* name : {"report.pdf", "readme.md", "prefs.json"})
        tree.file(relative + "/" + name, "x");
    for (int i = 1; i <= 37; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/photo-%02d.jpg", i);
        tree.file(relative + name, "x");
    }
    return tree.path(relative);
}

} // namespace vf::test
