#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vf {

// Text extracted from a document. Offsets and lengths count UTF-16 units.
struct WQExtractedDocument {
    QString text;
    std::optional<QString> title;
    // Where each page that was read begins in `text` (PDF only).
    std::vector<std::uint64_t> pageStarts;
    // Pages of the whole document (PDF only; 0 for rich text).
    std::int64_t pageCount = 0;
    // `text` is not the whole text of the document.
    bool truncated = false;
    // Read pages with no text but white space: scanned pages whose text must be recognised.
    std::vector<std::uint64_t> scannedPageIndexes;

    friend bool operator==(const WQExtractedDocument&, const WQExtractedDocument&) = default;
};

} // namespace vf
