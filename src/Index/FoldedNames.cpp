/*
 * Folds the names flagged as non-ASCII into shared blocks and finds one again by its row number. A
 * search calls update() first, which folds the rows added since the last call under the mutex, and
 * then reads the returned view without locking, since a published block no longer changes.
 */
#include "Index/FoldedNames.h"

#include "Index/IndexQuery.h"

#include <algorithm>

namespace vf {

std::string_view FoldedNames::View::folded(std::int32_t row) const
{
    // The only candidate is the last block starting at or before the row: with blocks starting at
    // 0 and 70000, row 69999 belongs to the first. An empty result means the row has no folded
    // form here.
    const auto block = std::upper_bound(blocks.begin(), blocks.end(), row,
                                        [](std::int32_t r, const auto& b) { return r < b->firstRow; });
    if (block == blocks.begin())
        return {};
    const Block& b = **std::prev(block);
    const auto at = std::lower_bound(b.rows.begin(), b.rows.end(), row);
    if (at == b.rows.end() || *at != row)
        return {};
    const auto k = static_cast<std::size_t>(at - b.rows.begin());
    return std::string_view(b.bytes).substr(b.start[k], b.start[k + 1] - b.start[k]);
}

FoldedNames::View FoldedNames::update(const IndexStore::Storage& s)
{
    std::lock_guard lock(m_mutex);
    const std::int32_t n = s.count();
    if (n < m_filled) {
        // Not a store that only grows: begin again.
        m_blocks.clear();
        m_filled = 0;
        m_lastEnd = 0;
        m_rises = true;
    }
    if (n > m_filled) {
        auto block = std::make_shared<Block>();
        block->firstRow = m_filled;
        block->start.push_back(0);
        // A live index appends a few rows between searches: small blocks are merged, so that
        // their number stays small.
        if (!m_blocks.empty() && m_blocks.back()->endRow - m_blocks.back()->firstRow < 65'536) {
            // Copied rather than extended in place, because views given out earlier may still be
            // reading the old block.
            const Block& last = *m_blocks.back();
            block->firstRow = last.firstRow;
            block->rows = last.rows;
            block->start = last.start;
            block->bytes = last.bytes;
            m_blocks.pop_back();
        }
        block->endRow = n;
        for (std::int32_t i = m_filled; i < n; ++i) {
            const std::uint64_t start = s.nameStart[i];
            // One name starting before the previous name's end clears this until the next full
            // restart.
            m_rises = m_rises && start >= m_lastEnd;
            m_lastEnd = start + s.nameLength[i];
            if (!(s.flags[i] & IndexStore::Flag::unicodeName))
                continue;
            block->rows.push_back(i);
            block->bytes += IndexQuery::foldBytes(s.nameBytes(i));
            block->start.push_back(static_cast<std::uint32_t>(block->bytes.size()));
        }
        m_filled = n;
        m_blocks.push_back(std::move(block));
    }
    return {m_blocks, m_rises};
}

} // namespace vf
