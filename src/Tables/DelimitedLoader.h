#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Tables/DelimitedCursor.h"
#include "Tables/GridData.h"

#include <cstdint>
#include <optional>

namespace vf {

// One page of delimited text.
struct DelimitedTable {
    GridData data;
    // Data rows in the whole file; known on the page that reaches its end.
    std::optional<std::int64_t> totalRows;
    // Where the next page starts; absent on the last page.
    std::optional<DelimitedCursor> next;
};

// Comma-, semicolon-, tab- or pipe-separated text, read one page at a time. The first page finds
// the separator, the encoding and the header; each page hands on a cursor from which the next one
// is read without going through the file again.
namespace DelimitedLoader {

inline constexpr int rowLimit = 2000;
inline constexpr int columnLimit = 300;
inline constexpr std::int64_t pageByteLimit = 8'388'608;
inline constexpr qsizetype fieldLimit = 8'388'608;

// Blocking: run it on a thread of its own. No separator means find it; no cursor means the first
// page. Throws PreviewError (empty, unsupported), TextFile::NotText, PosixError (ESTALE when the
// file changed), ArchiveReadError::limit for a record over 8 MiB, and Cancelled.
DelimitedTable load(const URL& url, std::optional<char> separator, const std::optional<DelimitedCursor>& cursor,
                    const CancelToken& token = {});

} // namespace DelimitedLoader

} // namespace vf
