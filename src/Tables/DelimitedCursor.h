#pragma once

#include "Files/FileReadStamp.h"

#include <QStringList>

#include <cstdint>

namespace vf {

// One state of the open file: a later page is read only from the file an earlier page saw (the
// birth time 0/0 where the file system keeps none, so two stamps of an unchanged file agree).
using DelimitedStamp = FileReadStamp;

// Where a page of delimited text starts, with all a later page needs to go on reading the same
// file without reading it from its start again.
struct DelimitedCursor {
    std::uint64_t offset = 0;
    // Data rows on all earlier pages.
    std::int64_t rowOffset = 0;
    // The column names of the first page, each at most 256 scalars.
    QStringList header;
    char separator = ',';
    // Fields are UTF-8, else Windows-1252.
    bool isUTF8 = true;
    // The file as the first page saw it.
    DelimitedStamp stamp;

    friend bool operator==(const DelimitedCursor&, const DelimitedCursor&) = default;
};

} // namespace vf
