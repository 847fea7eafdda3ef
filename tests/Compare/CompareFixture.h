#pragma once

#include "Compare/FolderCompare.h"
#include "TestSupport/TempTree.h"

#include <QString>

#include <string>
#include <vector>

namespace vf::test {

// Two folders "left" and "right" in a temporary tree, compared with the volume answers the test
// chooses (case-sensitive, not FAT unless it says so).
struct CompareFixture {
    TempTree tree;
    std::string left = tree.folder("left");
    std::string right = tree.folder("right");
    FolderCompare::Settings settings{FolderCompare::Volumes{[](const std::string&) { return false; },
                                                            [](const std::string&) { return true; }},
                                     FolderCompare::itemLimit};

    // The item at left/relative (or right/relative), made with the contents and the modification
    // time (seconds since 1970, fractions allowed).
    std::string leftFile(const std::string& relative, const std::string& contents, double time = 1'700'000'000.0);
    std::string rightFile(const std::string& relative, const std::string& contents, double time = 1'700'000'000.0);

    FolderCompare::Result compare(bool contents = false, bool includeHidden = false) const;
    FolderCompare::Result compare(const FolderCompare::Control& control, const FolderCompare::Progress& progress,
                                  bool contents = false) const;
};

// Sets the modification time of the item itself (a link is not followed).
void setTime(const std::string& path, double time);

// "kind:id" for each row, in order, for short comparisons of whole results.
std::vector<std::string> rows(const FolderCompare::Result& result);

} // namespace vf::test
