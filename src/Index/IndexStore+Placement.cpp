/*
 * Moves staged folder listings into the store's columns in separate steps, so that the bulk
 * copying can run on other threads. Placing fixes row ids and name offsets and grows the columns,
 * filling writes the rows through raw pointers, and publishing links them under their parents. The
 * steps share a Fills record whose mutex guards the queue of finished listings and the counts
 * still outstanding. Whatever order the fills end in, listings are linked in row order.
 */
#include "Index/IndexStore.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>

namespace vf {

namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;

} // namespace

Storage::Placement Storage::place(const Staged& staged)
{
    return place(staged, 0, staged.m_listings.size());
}

// Gives the listings in [first, last) consecutive runs of rows and name bytes. A listing that is
// invalid, empty or over the limits still gets an entry, with an empty range, so entry k stands
// for staged listing first + k. With 100 rows in the store, listings of 3, 0 and 2 entries get
// 100..<103, 103..<103 and 103..<105.
Storage::Placement Storage::place(const Staged& staged, std::size_t first, std::size_t last)
{
    publish();
    Placement placement;
    placement.m_firstStaged = first;
    const std::size_t rowsBefore = parent.size();
    const std::size_t bytesBefore = names.size();
    std::size_t rows = rowsBefore;
    std::size_t bytes = bytesBefore;
    for (std::size_t index = first; index < last; ++index) {
        const Staged::Listing& listing = staged.m_listings[index];
        const std::size_t n = listing.end - listing.first;
        const std::size_t nameBytes = listing.nameEnd - listing.nameFirst;
        const auto at = static_cast<std::int32_t>(rows);
        Placement::Listing placed{listing.parent, {at, at}, static_cast<std::uint32_t>(bytes), 0, 0};
        if (listing.valid && n > 0
            && canAppendAfter(static_cast<std::int64_t>(rows), static_cast<std::int64_t>(bytes),
                              static_cast<std::int64_t>(n), static_cast<std::int64_t>(nameBytes))) {
            // The parent's row must be written by now, since its flags are read here. It carries
            // what it inherited itself, so looking one level up is enough at any depth.
            placed.inherited = flags[listing.parent] & (Flag::hidden | Flag::noise);
            if (isOpaquePackage(listing.parent))
                placed.inherited |= Flag::noise;
            placed.range.upper = static_cast<std::int32_t>(rows + n);
            placed.nameBytes = nameBytes;
            rows += n;
            bytes += nameBytes;
            // A cached count of unknown children goes stale once the folder gains more.
            m_unknownChildCounts.erase(listing.parent);
        }
        placement.m_listings.push_back(placed);
    }
    if (rows == rowsBefore)
        return placement;

    // Growing moves the columns, which only the rows already filled may see.
    bool grows = bytes > names.capacity();
    forEachColumn(*this, [&grows, rows](const auto& column) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(column)>, HugeString>)
            grows = grows || rows > column.capacity();
    });
    if (grows) {
        // The calling thread must not hold an unfilled placement of its own here, or this wait
        // would not end.
        waitForFills();
        publish();
    }
    // The new rows stay unwritten here (HugePageAllocator): their fillers write them.
    forEachColumn(*this, [rows](auto& column) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(column)>, HugeString>)
            column.resize(rows);
    });
    // The size wanted, not the one passed in: g++ 12 passes the grown capacity there.
    names.resize_and_overwrite(bytes, [bytes](char*, std::size_t) { return bytes; });
    // The unpublished rows are the tail of the columns; publish() works out the next row due from
    // this count.
    m_unpublishedRows += rows - rowsBefore;
    m_unpublishedNameBytes += bytes - bytesBefore;

    placement.m_columns = {parent.data(), firstChild.data(), nextSibling.data(), nameStart.data(),
                           nameLength.data(), size.data(), allocated.data(), fileCount.data(),
                           mtime.data(), fileKey.data(), flags.data(), names.data()};
    {
        // Room for the listings' turn to be published, so that finishing a fill cannot fail.
        std::lock_guard lock(m_fills->mutex);
        m_fills->awaited += placement.m_listings.size();
        // With 2 listings done and 5 awaited, this makes room for 7.
        m_fills->done.reserve(m_fills->done.size() + m_fills->awaited);
        ++m_fills->unfilled;
    }
    placement.m_fills = m_fills.get();
    return placement;
}

// Writes just the placement's own rows and name bytes, so several placements can be filled at
// once.
void Storage::fill(const Staged& staged, const Placement& placement)
{
    const Placement::Columns& to = placement.m_columns;
    for (std::size_t k = 0; k < placement.m_listings.size(); ++k) {
        const Placement::Listing& placed = placement.m_listings[k];
        const Staged::Listing& listing = staged.m_listings[placement.m_firstStaged + k];
        const auto lower = static_cast<std::size_t>(placed.range.lower);
        const auto n = static_cast<std::size_t>(placed.range.size());
        if (n == 0)
            continue;
        const std::size_t from = listing.first;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t id = lower + i;
            to.parent[id] = placed.parent;
            to.firstChild[id] = -1;
            // The last row's sibling is the parent's first child so far, linked when published.
            to.nextSibling[id] = i + 1 < n ? static_cast<std::int32_t>(id + 1) : -1;
            // Staged offsets count from the listing's first name byte: base 5000 and offset 12
            // give 5012.
            to.nameStart[id] = placed.nameBase + staged.m_nameStart[from + i];
            to.flags[id] = staged.m_flags[from + i] | placed.inherited;
        }
        const auto copy = [from, n, lower](const auto& column, auto* into) {
            std::copy_n(column.begin() + static_cast<std::ptrdiff_t>(from), n, into + lower);
        };
        copy(staged.m_nameLength, to.nameLength);
        copy(staged.m_size, to.size);
        copy(staged.m_allocated, to.allocated);
        copy(staged.m_fileCount, to.fileCount);
        copy(staged.m_mtime, to.mtime);
        copy(staged.m_fileKey, to.fileKey);
        std::memcpy(to.names + placed.nameBase, staged.m_names.data() + listing.nameFirst, placed.nameBytes);
    }
}

// Links finished listings in row order and stops at the first gap. If the listing at row 103 is
// done but the one at 100 is not, 103 stays queued until a later call.
void Storage::publish()
{
    if (m_unpublishedRows == 0)
        return;
    std::lock_guard lock(m_fills->mutex);
    std::vector<Fills::Done>& done = m_fills->done;
    std::sort(done.begin(), done.end(),
              [](const Fills::Done& a, const Fills::Done& b) { return a.range.lower < b.range.lower; });
    auto next = done.begin();
    for (; next != done.end() && static_cast<std::size_t>(next->range.lower) == parent.size() - m_unpublishedRows;
         ++next) {
        // The new run goes in front of the existing children, so the old first child must be read
        // before the next line replaces it.
        nextSibling[static_cast<std::size_t>(next->range.upper) - 1] = firstChild[next->parent];
        firstChild[next->parent] = next->range.lower;
        m_unpublishedRows -= static_cast<std::size_t>(next->range.size());
        m_unpublishedNameBytes -= next->nameBytes;
    }
    done.erase(done.begin(), next);
}

void Storage::waitForFills()
{
    std::unique_lock lock(m_fills->mutex);
    m_fills->allFilled.wait(lock, [this] { return m_fills->unfilled == 0; });
}

void Storage::settle()
{
    if (m_unpublishedRows == 0)
        return;
    waitForFills();
    // With no fill outstanding the queue has no gaps, so one call links everything.
    publish();
    assert(m_unpublishedRows == 0 && m_unpublishedNameBytes == 0);
}

// The moved-from placement loses m_fills, so its destructor neither overwrites the rows nor lowers
// the unfilled count a second time.
Storage::Placement::Placement(Placement&& other) noexcept
    : m_listings(std::move(other.m_listings))
    , m_firstStaged(other.m_firstStaged)
    , m_columns(other.m_columns)
    , m_fills(std::exchange(other.m_fills, nullptr))
{
}

Storage::Placement::~Placement()
{
    if (!m_fills)
        return;
    // Never filled (an exception between placing and filling): the rows count as deleted, so
    // that the store stays whole and no one waits for them.
    for (const Listing& placed : m_listings) {
        for (auto id = static_cast<std::size_t>(placed.range.lower); id < static_cast<std::size_t>(placed.range.upper); ++id) {
            m_columns.parent[id] = placed.parent;
            m_columns.firstChild[id] = -1;
            m_columns.nextSibling[id] = id + 1 < static_cast<std::size_t>(placed.range.upper) ? static_cast<std::int32_t>(id + 1) : -1;
            m_columns.nameStart[id] = placed.nameBase;
            m_columns.nameLength[id] = 0;
            m_columns.size[id] = m_columns.allocated[id] = 0;
            m_columns.fileCount[id] = m_columns.mtime[id] = m_columns.fileKey[id] = 0;
            m_columns.flags[id] = Flag::deleted;
        }
        // Growing the names left these bytes unwritten.
        std::memset(m_columns.names + placed.nameBase, 0, placed.nameBytes);
    }
    finished();
}

void Storage::Placement::fill(const Staged& staged)
{
    if (!m_fills)
        return;
    Storage::fill(staged, *this);
    finished();
}

// Runs after the rows are written: taking the mutex makes those writes visible to the thread that
// later publishes them. Clearing m_fills makes a second fill() or the destructor do nothing.
void Storage::Placement::finished() noexcept
{
    Fills* fills = std::exchange(m_fills, nullptr);
    std::lock_guard lock(fills->mutex);
    for (const Listing& placed : m_listings)
        if (placed.range.size() > 0)
            fills->done.push_back({placed.parent, placed.range, placed.nameBytes});
    // Empty listings count here too, to match what place() added.
    fills->awaited -= m_listings.size();
    if (--fills->unfilled == 0)
        fills->allFilled.notify_all();
}

} // namespace vf
