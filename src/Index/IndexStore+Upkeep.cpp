/*
 * Keeps the store's columns and folder totals in step while entries are added, changed and
 * removed. Scanned items are gathered in a Staged batch, which checks and clips them, and then
 * placed as rows under their folder. Folders hold running sums, so changes travel up the parent
 * links as deltas. A folder's allocation is unknown while the folder is unread or has an unknown
 * child, and m_unknownChildCounts caches the number of such children. Removal marks rows as
 * deleted and leaves them in place until compacted() copies the live ones into a new store.
 */
#include "Index/IndexStore.h"

#include "Support/Saturating.h"

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>
#include <unordered_set>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace vf {

namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;

// Compared whole and case-sensitively. The first-byte table below is derived from this list, so a
// new name needs no second edit.
constexpr std::array<std::string_view, 25> kNoiseNames = {
    "node_modules", ".git", ".hg", ".svn", "DerivedData", "__pycache__", ".venv", "venv", ".gradle",
    ".next", ".nuxt", ".turbo", ".cache", "Caches", ".npm", ".yarn", ".pnpm-store", ".build", ".swiftpm",
    ".Trash", ".godot", ".mypy_cache", ".pytest_cache", ".ruff_cache", "Pods",
};

// Ties a file name to the folders beside it that count as build output. The marker is a whole
// name, or an ending when suffix is set. Unused output slots stay empty, and ownNoise() skips
// them.
struct BuildOutputRule {
    std::string_view marker;
    bool suffix;
    std::array<std::string_view, 3> outputs;
};

constexpr std::array<BuildOutputRule, 7> kBuildOutputRules = {{
    {"Cargo.toml", false, {"target"}},
    {".csproj", true, {"bin", "obj"}},
    {".fsproj", true, {"bin", "obj"}},
    {"build.gradle", false, {"build"}},
    {"build.gradle.kts", false, {"build"}},
    {"package.json", false, {"dist", "out", "coverage"}},
    {"pom.xml", false, {"target"}},
}};

// Which bytes end a build marker and start a noise folder's name: most names of a listing end
// and start otherwise, and a byte's look-up spares them every rule's comparison.
struct ByteSet {
    std::array<bool, 256> has {};
    // The cast matters for bytes from 0x80 up, which are negative where char is signed and would
    // index before the array.
    constexpr bool contains(char c) const noexcept { return has[static_cast<unsigned char>(c)]; }
};

// Whether a rule compares the whole name or its ending, a matching name ends in the marker's last
// byte, so this test cannot reject a match.
constexpr ByteSet kMarkerLastBytes = [] {
    ByteSet set;
    for (const BuildOutputRule& rule : kBuildOutputRules)
        set.has[static_cast<unsigned char>(rule.marker.back())] = true;
    return set;
}();

constexpr ByteSet kNoiseFirstBytes = [] {
    ByteSet set;
    for (const std::string_view name : kNoiseNames)
        set.has[static_cast<unsigned char>(name.front())] = true;
    return set;
}();

bool matches(const BuildOutputRule& rule, std::string_view name) noexcept
{
    // An ending needs at least one byte before it: "App.csproj" matches, ".csproj" alone does not.
    if (rule.suffix)
        return name.size() > rule.marker.size() && name.ends_with(rule.marker);
    return name == rule.marker;
}

} // namespace

// A subtraction that goes below zero gives 0 here instead of wrapping round to a huge unsigned
// count.
std::uint32_t Storage::clampedFileCount(std::int64_t value) noexcept
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, kMaximumFileCount));
}

// --- Capacity ---------------------------------------------------------------------------------

bool Storage::canAppend(std::int64_t entries, std::int64_t nameBytes) const noexcept
{
    return canAppendAfter(static_cast<std::int64_t>(parent.size()), static_cast<std::int64_t>(names.size()), entries,
                          nameBytes);
}

// Takes the rows and bytes as arguments because place() asks about listings it has counted but not
// yet added to the columns. The store's limits can lower the defaults but not raise them.
bool Storage::canAppendAfter(std::int64_t rows, std::int64_t bytes, std::int64_t entries,
                             std::int64_t nameBytes) const noexcept
{
    const std::int64_t entryCap = std::clamp<std::int64_t>(entryLimit, 0, kDefaultEntryLimit);
    const std::int64_t nameCap = std::clamp<std::int64_t>(nameByteLimit, 0, kDefaultNameByteLimit);
    if (entries < 0 || nameBytes < 0 || rows > entryCap || bytes > nameCap)
        return false;
    // Comparing with the room left avoids a sum that could overflow. With a cap of 100 and 98
    // rows, 2 more entries fit and 3 do not.
    return entries <= entryCap - rows && nameBytes <= nameCap - bytes;
}

void Storage::reserve(std::int64_t entries)
{
    if (entries <= 0)
        return;
    const auto n = static_cast<std::size_t>(entries);
    // The tail of each mapping's last 2 MiB page is taken too: it costs nothing, and a scan that
    // finds a little more than expected does not copy every column near its end.
    forEachColumn(*this, [n](auto& column) { HugePages::reserveWhole(column, column.size() + n); });
    // The loop above reserved one name byte an entry; this raises it to 24, so 1,000 entries make
    // room for 24,000 more bytes. Longer names just make the buffer grow later.
    HugePages::reserveWhole(names, names.size() + n * 24);
}

// Estimates the entries from the inodes in use on the roots' volumes, leaving out roots that
// cannot be read. It starts from 100,000, so the result is useful even where a volume reports no
// inodes. One volume with 5,000,000 inodes, 4,200,000 of them free, gives 900,000.
std::int64_t Storage::estimatedEntries(const std::vector<std::string>& roots)
{
    constexpr std::int64_t cap = 60'000'000;
    std::int64_t total = 100'000;
    std::vector<dev_t> seen;
    for (const std::string& root : roots) {
        struct statvfs volume {};
        struct stat info {};
        if (::statvfs(root.c_str(), &volume) != 0 || ::stat(root.c_str(), &info) != 0)
            continue;
        // Several roots can lie on one volume, whose inodes must count once.
        if (std::find(seen.begin(), seen.end(), info.st_dev) != seen.end())
            continue;
        seen.push_back(info.st_dev);
        const auto files = static_cast<std::int64_t>(std::min<fsfilcnt_t>(volume.f_files, cap));
        const auto free = static_cast<std::int64_t>(std::min<fsfilcnt_t>(volume.f_ffree, cap));
        total += std::min(cap, std::max<std::int64_t>(files - free, 0));
    }
    return std::min(total, cap);
}

// Limits the estimate to twice the previous count, or to a million if that is more. An estimate of
// 5,000,000 becomes 1,600,000 after a previous count of 800,000, and 1,000,000 after one of
// 200,000.
std::int64_t Storage::reserveCount(std::int64_t estimate, std::int64_t previousCount) noexcept
{
    const std::int64_t bound = std::max(saturatingMultiply(std::max<std::int64_t>(previousCount, 0), 2),
                                        std::int64_t(1'000'000));
    return std::min(estimate, bound);
}

// --- Appending --------------------------------------------------------------------------------

std::int32_t Storage::addRoot(std::string_view path, std::uint32_t rootMtime, bool foldsNames)
{
    // The column gets the clipped path, while the Root record below keeps it whole.
    const std::string_view stored = path.substr(0, std::min(path.size(), kMaximumNameLength));
    if (!canAppend(1, static_cast<std::int64_t>(stored.size())))
        return -1;
    // The new row's index, so it is read before the columns grow. The pushes can move the columns
    // and lengthen their tail, so no placement may be unfilled or unpublished at this point.
    const auto id = count();
    parent.push_back(-1);
    firstChild.push_back(-1);
    nextSibling.push_back(-1);
    nameStart.push_back(static_cast<std::uint32_t>(names.size()));
    nameLength.push_back(static_cast<std::uint16_t>(stored.size()));
    names.append(stored);
    size.push_back(0);
    allocated.push_back(0);
    fileCount.push_back(0);
    mtime.push_back(rootMtime);
    fileKey.push_back(0);
    // A root starts out unread; finishedAllocationRead() clears that flag later.
    std::uint16_t bits = Flag::directory | Flag::unknownAllocation | Flag::unreadDirectory;
    if (IndexStore::hasNonASCII(stored))
        bits |= Flag::unicodeName;
    flags.push_back(bits);
    roots.push_back(Root{id, std::string(path), foldsNames});
    return id;
}

bool Storage::isNoiseFolder(std::string_view name) noexcept
{
    if (name.empty() || !kNoiseFirstBytes.contains(name.front()))
        return false;
    return std::find(kNoiseNames.begin(), kNoiseNames.end(), name) != kNoiseNames.end();
}

bool Storage::isBuildMarker(std::string_view name) noexcept
{
    return std::any_of(kBuildOutputRules.begin(), kBuildOutputRules.end(),
                       [name](const BuildOutputRule& rule) { return matches(rule, name); });
}

// Flags the folders that are noise by their own name, or because a build marker in the same
// listing claims them. It takes two passes, since a marker may come after its folder in the list.
// "target" is flagged beside a file "Cargo.toml" and left alone without one. Whatever noise held
// before is replaced by one value an item.
void Storage::ownNoise(const std::vector<ScannedItem>& items, std::string_view nameBuffer, std::vector<bool>& noise)
{
    // substr throws when an offset lies past the buffer's end, so the items must be checked first,
    // as Staged::add() does.
    const auto nameOf = [nameBuffer](const ScannedItem& item) {
        return nameBuffer.substr(static_cast<std::size_t>(item.nameOffset), static_cast<std::size_t>(item.nameLength));
    };
    std::vector<std::string_view> outputs;
    for (const ScannedItem& item : items) {
        // A folder that merely bears a marker's name claims nothing.
        if (item.isDirectory)
            continue;
        const std::string_view name = nameOf(item);
        if (name.empty() || !kMarkerLastBytes.contains(name.back()))
            continue;
        for (const BuildOutputRule& rule : kBuildOutputRules)
            if (matches(rule, name))
                for (std::string_view output : rule.outputs)
                    if (!output.empty())
                        outputs.push_back(output);
    }
    noise.assign(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].isDirectory)
            continue;
        const std::string_view name = nameOf(items[i]);
        noise[i] = isNoiseFolder(name) || std::find(outputs.begin(), outputs.end(), name) != outputs.end();
    }
}

std::vector<bool> Storage::ownNoise(const std::vector<ScannedItem>& items, std::string_view nameBuffer)
{
    std::vector<bool> noise;
    ownNoise(items, nameBuffer, noise);
    return noise;
}

// Adds one folder's items to the batch and returns the listing's index. If a name lies outside the
// buffer, or the given noise has the wrong length, the listing is still recorded but without rows.
// Indexes thus stay aligned, and place() gives it an empty range.
std::size_t Storage::Staged::add(std::int32_t parentId, const std::vector<ScannedItem>& items,
                                 std::string_view nameBuffer, const std::vector<bool>* givenNoise)
{
    Listing listing;
    listing.parent = parentId;
    listing.items = items.size();
    listing.first = listing.end = m_flags.size();
    listing.nameFirst = listing.nameEnd = m_names.size();
    const std::size_t index = m_listings.size();
    // Subtracting the offset, rather than adding the length to it, cannot overflow. In a buffer of
    // 100 bytes, offset 90 allows a length of up to 10.
    const bool namesInside = std::all_of(items.begin(), items.end(), [&](const ScannedItem& item) {
        return item.nameOffset >= 0 && item.nameLength >= 0
            && item.nameOffset <= static_cast<std::int64_t>(nameBuffer.size())
            && item.nameLength <= static_cast<std::int64_t>(nameBuffer.size()) - item.nameOffset;
    });
    if (!namesInside || (givenNoise && givenNoise->size() != items.size())) {
        m_listings.push_back(listing);
        return index;
    }
    // Declared outside the branch because givenNoise may point to it until the loop below ends.
    std::vector<bool> computedNoise;
    if (!givenNoise) {
        computedNoise = ownNoise(items, nameBuffer);
        givenNoise = &computedNoise;
    }
    const std::size_t n = items.size();
    // The columns are grouped by element type, since one initializer list of pointers cannot mix
    // types.
    for (auto* column : {&m_nameStart, &m_mtime, &m_fileKey, &m_fileCount})
        column->resize(listing.first + n);
    for (auto* column : {&m_nameLength, &m_flags})
        column->resize(listing.first + n);
    for (auto* column : {&m_size, &m_allocated})
        column->resize(listing.first + n);
    for (std::size_t i = 0; i < n; ++i) {
        const ScannedItem& item = items[i];
        const std::size_t row = listing.first + i;
        const std::string_view name = nameBuffer.substr(
            static_cast<std::size_t>(item.nameOffset),
            std::min(static_cast<std::size_t>(item.nameLength), kMaximumNameLength));
        // Relative to the listing's first name byte, so that fill() can shift it to wherever the
        // names land in the store.
        m_nameStart[row] = static_cast<std::uint32_t>(m_names.size() - listing.nameFirst);
        m_nameLength[row] = static_cast<std::uint16_t>(name.size());
        m_names.append(name);
        std::uint16_t bits = 0;
        if (item.isDirectory)
            bits |= Flag::directory | Flag::unknownAllocation | Flag::unreadDirectory;
        if (item.isPackage)
            bits |= Flag::package;
        if (item.isSymlink)
            bits |= Flag::symlink;
        if (item.isHidden)
            bits |= Flag::hidden;
        if ((*givenNoise)[i])
            bits |= Flag::noise;
        if (IndexStore::hasNonASCII(name))
            bits |= Flag::unicodeName;
        const bool file = !item.isDirectory;
        // Folders start at zero because their totals come from their children. A negative size
        // counts as zero, which keeps the sums from shrinking.
        m_size[row] = file ? std::max<std::int64_t>(item.size, 0) : 0;
        m_fileCount[row] = file ? 1 : 0;
        m_allocated[row] = file && item.allocatedSize ? std::max<std::int64_t>(*item.allocatedSize, 0) : 0;
        // An unknown allocation is stored as 0 plus this flag, so sums can be formed and still be
        // recognised as incomplete.
        if (file && !item.allocatedSize)
            bits |= Flag::unknownAllocation;
        m_mtime[row] = item.mtime;
        m_fileKey[row] = item.fileKey;
        m_flags[row] = bits;
    }
    listing.valid = true;
    listing.end = listing.first + n;
    listing.nameEnd = m_names.size();
    m_listings.push_back(listing);
    return index;
}

// The listings hold indexes into the row columns and the names, so they have to be emptied
// together.
void Storage::Staged::clear() noexcept
{
    m_listings.clear();
    m_nameStart.clear();
    m_nameLength.clear();
    m_size.clear();
    m_allocated.clear();
    m_fileCount.clear();
    m_mtime.clear();
    m_fileKey.clear();
    m_flags.clear();
    m_names.clear();
}

IndexStore::IdRange Storage::appendChildren(const std::vector<ScannedItem>& items, std::string_view nameBuffer,
                                            std::int32_t parentId, const std::vector<bool>* givenNoise)
{
    Staged staged;
    return appendStaged(staged, staged.add(parentId, items, nameBuffer, givenNoise));
}

// Places, fills and publishes a single listing. A refused listing gives an empty range. The new
// rows are linked on return unless an earlier placement is still unfilled, because publish() stops
// at that gap.
IndexStore::IdRange Storage::appendStaged(const Staged& staged, std::size_t index)
{
    Placement placement = place(staged, index, index + 1);
    placement.fill(staged);
    publish();
    return placement.listings().front().range;
}

// Hands out stretches of reserved memory past the columns' ends, to be made present before appends
// get there. A call claims up to 16,384 rows while the mark is less than 65,536 rows ahead. With
// 100,000 rows, the mark also there and room enough, four calls bring it to 165,536 and a fifth
// claims no rows.
std::vector<HugePages::Prefault> Storage::claimPagesAhead()
{
    // A claim is small enough that the thread making it present soon gets back to listing, and
    // is taken well before the appends reach it.
    constexpr std::int64_t rowsClaimed = 16'384;
    constexpr std::int64_t rowsAhead = 65'536;
    constexpr std::int64_t nameBytesClaimed = 256 << 10;
    constexpr std::int64_t nameBytesAhead = 1 << 20;
    std::vector<HugePages::Prefault> claims;
    const auto rows = static_cast<std::int64_t>(parent.size());
    std::int64_t room = std::numeric_limits<std::int64_t>::max();
    // The smallest capacity bounds the claim, so the same range of rows lies within each row
    // column.
    forEachColumn(*this, [&room](const auto& column) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(column)>, HugeString>)
            room = std::min(room, static_cast<std::int64_t>(column.capacity()));
    });
    // Rows below the end are written already (a copy into grown columns included).
    m_claimedRows = std::max(m_claimedRows, rows);
    if (m_claimedRows < rows + rowsAhead && m_claimedRows < room) {
        const std::int64_t from = m_claimedRows;
        const std::int64_t to = std::min(room, from + rowsClaimed);
        forEachColumn(*this, [&claims, from, to](auto& column) {
            using Column = std::decay_t<decltype(column)>;
            if constexpr (!std::is_same_v<Column, HugeString>) {
                using T = typename Column::value_type;
                // The address belongs to the column's current buffer, so a claim is of use only
                // until the column moves.
                claims.emplace_back(column.data() + from, static_cast<std::size_t>(to - from) * sizeof(T));
            }
        });
        // Moved on at once, so that the next call hands out a different stretch.
        m_claimedRows = to;
    }
    const auto nameBytes = static_cast<std::int64_t>(names.size());
    const auto nameRoom = static_cast<std::int64_t>(names.capacity());
    m_claimedNameBytes = std::max(m_claimedNameBytes, nameBytes);
    if (m_claimedNameBytes < nameBytes + nameBytesAhead && m_claimedNameBytes < nameRoom) {
        const std::int64_t from = m_claimedNameBytes;
        const std::int64_t to = std::min(nameRoom, from + nameBytesClaimed);
        claims.emplace_back(names.data() + from, static_cast<std::size_t>(to - from));
        m_claimedNameBytes = to;
    }
    return claims;
}

// --- Totals -----------------------------------------------------------------------------------

void Storage::addTotalsUp(std::int32_t from, std::int64_t bytes, std::int64_t files, std::int64_t allocatedBytes)
{
    // Starts with the given folder itself and ends at its root, whose parent is -1. Negative
    // amounts subtract, and the file count stops at zero: 3 files and a change of -5 give 0.
    for (std::int32_t at = from; at >= 0; at = parent[at]) {
        size[at] = saturatingAdd(size[at], bytes);
        allocated[at] = saturatingAdd(allocated[at], allocatedBytes);
        fileCount[at] = clampedFileCount(static_cast<std::int64_t>(fileCount[at]) + files);
    }
}

void Storage::propagateTotals(std::int32_t from, std::int64_t bytes, std::int64_t files, std::int64_t allocatedBytes)
{
    if (from < 0 || (bytes == 0 && files == 0 && allocatedBytes == 0))
        return;
    addTotalsUp(from, bytes, files, allocatedBytes);
}

// Adds the totals of the rows from first on to their ancestors, and must run once for those rows
// or they count twice. If new folder 10 lies in old folder 3 and holds files 11 and 12 of 5 and 7
// bytes, folder 10 reaches 12 bytes, and then folder 3 and its ancestors gain 12.
void Storage::integrateNew(std::int32_t first)
{
    struct Pending {
        std::int32_t parent = -1;
        std::int64_t bytes = 0;
        std::int64_t files = 0;
        std::int64_t allocatedBytes = 0;
        bool unknown = false;
    } pending;
    const auto apply = [this](const Pending& delta) {
        if (delta.parent < 0)
            return;
        propagateTotals(delta.parent, delta.bytes, delta.files, delta.allocatedBytes);
        if (delta.unknown)
            refreshAllocationKnown(delta.parent);
    };
    // Backwards, because children have higher ids than their parent: a new folder's sum is
    // complete by the time it is passed on.
    for (std::int32_t id = count() - 1; id >= first && id >= 0; --id) {
        if (!isLive(id))
            continue;
        const std::int32_t up = parent[id];
        if (up < 0)
            continue;
        const bool unknown = flags[id] & Flag::unknownAllocation;
        // The parent is a new row too, so this same pass reaches it later and no walk up is needed
        // yet.
        if (up >= first) {
            size[up] = saturatingAdd(size[up], size[id]);
            allocated[up] = saturatingAdd(allocated[up], allocated[id]);
            fileCount[up] = clampedFileCount(static_cast<std::int64_t>(fileCount[up]) + fileCount[id]);
            if (unknown)
                setAllocationUnknown(true, up);
            continue;
        }
        // Neighbouring rows under the same older folder are gathered, so its ancestors are walked
        // once for the run and not once a row.
        if (up != pending.parent) {
            apply(pending);
            pending = Pending{up};
        }
        pending.bytes = saturatingAdd(pending.bytes, size[id]);
        pending.files += fileCount[id];
        pending.allocatedBytes = saturatingAdd(pending.allocatedBytes, allocated[id]);
        pending.unknown = pending.unknown || unknown;
    }
    apply(pending);
}

// Changes the file's own row and adds the differences to the caller's sums, leaving the ancestors
// to the caller, so several files of one folder can share one walk up. Going from 100 to 250 bytes
// adds 150. unknownChanged is set but not reset here, so it must start as false.
void Storage::updateFile(std::int32_t id, std::int64_t newSize, std::optional<std::int64_t> allocatedSize,
                         std::uint32_t newMtime, std::int64_t& bytesDelta, std::int64_t& allocatedDelta,
                         bool& unknownChanged)
{
    const std::int64_t sized = std::max<std::int64_t>(newSize, 0);
    bytesDelta = saturatingAdd(bytesDelta, saturatingAdd(sized, -std::max<std::int64_t>(size[id], 0)));
    size[id] = sized;
    const std::int64_t allocatedNow = allocatedSize ? std::max<std::int64_t>(*allocatedSize, 0) : 0;
    allocatedDelta = saturatingAdd(allocatedDelta, saturatingAdd(allocatedNow, -std::max<std::int64_t>(allocated[id], 0)));
    allocated[id] = allocatedNow;
    mtime[id] = newMtime;
    if (setAllocationUnknown(!allocatedSize.has_value(), id))
        unknownChanged = true;
}

// Keeps the parent's cached count in step with the flag, which a direct write to flags would not.
// Returns whether the flag changed, and refreshAllocationKnown() stops climbing when it did not.
bool Storage::setAllocationUnknown(bool value, std::int32_t id)
{
    const bool current = flags[id] & Flag::unknownAllocation;
    if (current == value)
        return false;
    const std::int32_t up = parent[id];
    if (up >= 0) {
        if (const auto cached = m_unknownChildCounts.find(up); cached != m_unknownChildCounts.end())
            cached->second += value ? 1 : -1;
    }
    if (value)
        flags[id] |= Flag::unknownAllocation;
    else
        flags[id] &= static_cast<std::uint16_t>(~Flag::unknownAllocation);
    return true;
}

// Walks the children the first time and answers from the cache afterwards. Code that changes a
// child's flag or the list of children must therefore adjust the cached count or erase it.
std::int64_t Storage::unknownChildren(std::int32_t folder)
{
    if (const auto cached = m_unknownChildCounts.find(folder); cached != m_unknownChildCounts.end())
        return cached->second;
    std::int64_t unknown = 0;
    for (std::int32_t at = firstChild[folder]; at >= 0; at = nextSibling[at])
        if (flags[at] & Flag::unknownAllocation)
            ++unknown;
    m_unknownChildCounts[folder] = unknown;
    return unknown;
}

void Storage::refreshAllocationKnown(std::int32_t from)
{
    for (std::int32_t at = from; at >= 0; at = parent[at]) {
        const bool unknown = (flags[at] & Flag::unreadDirectory) || unknownChildren(at) > 0;
        // The folders above depend on this one through its flag alone, so if that stays the same
        // they need no look.
        if (!setAllocationUnknown(unknown, at))
            return;
    }
}

// Returns whether the folder's allocation switched between unknown and known. Reading the folder
// need not settle it: a child that is still unknown keeps the flag set.
bool Storage::finishedAllocationRead(std::int32_t folder)
{
    const bool wasUnknown = !allocatedSize(folder).has_value();
    flags[folder] &= static_cast<std::uint16_t>(~Flag::unreadDirectory);
    refreshAllocationKnown(folder);
    return wasUnknown != !allocatedSize(folder).has_value();
}

// Sums the whole store in one pass from the last row to the first, so children are added before
// their parent is passed on. Folders must not yet contain their children's sums, or these would be
// added twice. The cache is emptied because the flags are written directly here.
void Storage::aggregate()
{
    m_unknownChildCounts.clear();
    for (std::int32_t id = count() - 1; id >= 0; --id) {
        const std::int32_t up = parent[id];
        if (up < 0 || !isLive(id))
            continue;
        size[up] = saturatingAdd(size[up], size[id]);
        allocated[up] = saturatingAdd(allocated[up], allocated[id]);
        flags[up] |= flags[id] & Flag::unknownAllocation;
        fileCount[up] = clampedFileCount(static_cast<std::int64_t>(fileCount[up]) + fileCount[id]);
    }
}

// --- Removal ----------------------------------------------------------------------------------

void Storage::removingAllocationChild(std::int32_t id)
{
    // Has to run before refreshAllocationKnown() reads the count, and while the row still has its
    // flag and parent.
    if (!(flags[id] & Flag::unknownAllocation) || parent[id] < 0)
        return;
    if (const auto cached = m_unknownChildCounts.find(parent[id]); cached != m_unknownChildCounts.end())
        --cached->second;
}

void Storage::unlink(std::int32_t id)
{
    const std::int32_t up = parent[id];
    if (up < 0)
        return;
    if (firstChild[up] == id) {
        firstChild[up] = nextSibling[id];
        return;
    }
    // Finding the sibling before this one takes a walk along the list. The row's own links stay as
    // they are.
    for (std::int32_t at = firstChild[up]; at >= 0; at = nextSibling[at]) {
        if (nextSibling[at] == id) {
            nextSibling[at] = nextSibling[id];
            return;
        }
    }
}

// Uses its own stack, so a deep tree cannot exhaust the call stack. The links are left intact,
// because removeChildren() still walks the sibling list afterwards. A row already marked is not
// counted again.
void Storage::markSubtreeDeleted(std::int32_t id)
{
    std::vector<std::int32_t> stack{id};
    while (!stack.empty()) {
        const std::int32_t at = stack.back();
        stack.pop_back();
        m_unknownChildCounts.erase(at);
        if (!(flags[at] & Flag::deleted)) {
            flags[at] |= Flag::deleted;
            ++m_deletedEntries;
        }
        for (std::int32_t child = firstChild[at]; child >= 0; child = nextSibling[child])
            stack.push_back(child);
    }
}

void Storage::remove(std::int32_t id)
{
    if (!isLive(id))
        return;
    const std::int32_t up = parent[id];
    const bool unknown = flags[id] & Flag::unknownAllocation;
    propagateTotals(up, -std::max<std::int64_t>(size[id], 0), -static_cast<std::int64_t>(fileCount[id]),
                    -std::max<std::int64_t>(allocated[id], 0));
    removingAllocationChild(id);
    // Before the refresh, since a count that is not cached is taken from the list and would still
    // include this row.
    unlink(id);
    if (unknown && up >= 0)
        refreshAllocationKnown(up);
    markSubtreeDeleted(id);
}

// Removes several children of one folder with a single walk up and a single pass over the sibling
// list. Ids that are out of range, no longer live, repeated or in another folder are skipped; a
// repeated one would otherwise be subtracted twice.
void Storage::removeChildren(const std::vector<std::int32_t>& ids, std::int32_t parentId)
{
    if (ids.empty())
        return;
    std::vector<std::int32_t> kept;
    std::unordered_set<std::int32_t> keptSet;
    // A few ids are searched in the vector; above 8 a hash set takes over, as the relinking below
    // looks up each child of the folder.
    const bool hashed = ids.size() > 8;
    for (const std::int32_t id : ids) {
        if (id < 0 || id >= count() || !isLive(id) || parent[id] != parentId)
            continue;
        const bool seen = hashed ? keptSet.contains(id) : std::find(kept.begin(), kept.end(), id) != kept.end();
        if (seen)
            continue;
        kept.push_back(id);
        if (hashed)
            keptSet.insert(id);
    }
    if (kept.empty())
        return;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::int64_t allocatedBytes = 0;
    for (const std::int32_t id : kept) {
        removingAllocationChild(id);
        bytes = saturatingAdd(bytes, -std::max<std::int64_t>(size[id], 0));
        files -= fileCount[id];
        allocatedBytes = saturatingAdd(allocatedBytes, -std::max<std::int64_t>(allocated[id], 0));
        markSubtreeDeleted(id);
    }
    propagateTotals(parentId, bytes, files, allocatedBytes);
    // Every removed child is now marked deleted: relink the live ones in their order.
    std::int32_t last = -1;
    std::int32_t head = -1;
    // With children 4, 5, 6, 7 and both 5 and 7 removed, head becomes 4, 4 points to 6, and 6 ends
    // the list. If none is left, head stays -1.
    for (std::int32_t at = firstChild[parentId]; at >= 0;) {
        const std::int32_t next = nextSibling[at];
        const bool removed = hashed ? keptSet.contains(at) : std::find(kept.begin(), kept.end(), at) != kept.end();
        if (!removed) {
            if (last < 0)
                head = at;
            else
                nextSibling[last] = at;
            last = at;
        }
        at = next;
    }
    // The last child kept may still point to a removed one.
    if (last >= 0)
        nextSibling[last] = -1;
    firstChild[parentId] = head;
    refreshAllocationKnown(parentId);
}

void Storage::recountDeletedEntries()
{
    // Taken afresh from the flags, so the result does not depend on what set them.
    m_deletedEntries = std::count_if(flags.begin(), flags.end(), [](std::uint16_t bits) { return bits & Flag::deleted; });
}

// Copies the live rows into a new store with consecutive ids, translated through remap: with row 1
// of 0 to 3 deleted, remap holds 0, -1, 1, 2. A store larger than the default limits gives an
// empty one.
std::shared_ptr<IndexStore> Storage::compacted() const
{
    auto store = std::make_shared<IndexStore>();
    if (parent.size() > static_cast<std::size_t>(kDefaultEntryLimit)
        || names.size() > static_cast<std::size_t>(kDefaultNameByteLimit))
        return store;
    store->write([this](Storage& into) {
        std::vector<std::int32_t> remap(parent.size(), -1);
        const auto live = static_cast<std::int64_t>(parent.size()) - m_deletedEntries;
        into.reserve(std::max<std::int64_t>(live, 0));
        for (std::int32_t old = 0; old < count(); ++old) {
            if (!isLive(old))
                continue;
            remap[old] = into.count();
            // Parents have lower ids than their children, so the parent's new id is known by now.
            into.parent.push_back(parent[old] >= 0 ? remap[parent[old]] : -1);
            into.firstChild.push_back(-1);
            into.nextSibling.push_back(-1);
            into.nameStart.push_back(static_cast<std::uint32_t>(into.names.size()));
            into.nameLength.push_back(nameLength[old]);
            into.names.append(nameBytes(old));
            into.size.push_back(size[old]);
            into.allocated.push_back(allocated[old]);
            into.fileCount.push_back(fileCount[old]);
            into.mtime.push_back(mtime[old]);
            into.fileKey.push_back(fileKey[old]);
            into.flags.push_back(flags[old]);
        }
        // A second pass, because a sibling list can run from higher to lower ids: publish() puts
        // newer runs in front. Linking needs the new ids of the whole list, and keeps its order.
        for (std::int32_t old = 0; old < count(); ++old) {
            if (remap[old] < 0)
                continue;
            std::int32_t last = -1;
            for (std::int32_t child = firstChild[old]; child >= 0; child = nextSibling[child]) {
                const std::int32_t mapped = remap[child];
                if (mapped < 0)
                    continue;
                if (last < 0)
                    into.firstChild[remap[old]] = mapped;
                else
                    into.nextSibling[last] = mapped;
                last = mapped;
            }
        }
        for (const Root& root : roots)
            if (root.id >= 0 && root.id < count() && remap[root.id] >= 0)
                into.roots.push_back(Root{remap[root.id], root.path, root.foldsNames});
        into.entryLimit = entryLimit;
        into.nameByteLimit = nameByteLimit;
    });
    return store;
}

} // namespace vf
