#pragma once

#include "Index/IndexStore.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// The folded forms of a store's names that are not plain ASCII, kept beside the store for its
// searches. Rows are only appended to a store object and a row's name never changes, so the
// forms are made once, on the first search that meets the row, in immutable blocks.
class FoldedNames {
public:
    struct Block {
        std::int32_t firstRow = 0;
        std::int32_t endRow = 0;
        std::vector<std::int32_t> rows;     // the rows flagged unicodeName, ascending
        std::vector<std::uint32_t> start;   // rows.size() + 1 offsets into bytes
        std::string bytes;
    };
    struct View {
        std::vector<std::shared_ptr<const Block>> blocks;
        // Whether every name lies after the previous row's, so a position in the names buffer
        // maps to its row by a binary search on nameStart.
        bool nameStartRises = true;
        std::string_view folded(std::int32_t row) const;
    };

    // Brings the forms up to the storage's rows; called under the store's read lock.
    View update(const IndexStore::Storage& storage);

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<const Block>> m_blocks;
    std::int32_t m_filled = 0;
    std::uint64_t m_lastEnd = 0;
    bool m_rises = true;
};

} // namespace vf
