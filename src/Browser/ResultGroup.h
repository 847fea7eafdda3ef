#pragma once

#include "Model/FileEntry.h"

#include <QString>

#include <vector>

namespace vf {

// A titled group of search results, shown as a header row with the results beneath it.
struct ResultGroup {
    QString title;
    QString detail;
    std::vector<FileEntry> entries;
};

} // namespace vf
