#include "Index/IndexPersistence.h"

#include "Index/IndexTimeline.h"
#include "Index/NameHash.h"

#include "Storage/SecureStorageContext.h"
#include "Storage/SecureStorageReader.h"
#include "Storage/SecureStorageWriter.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace vf::IndexPersistence {

static_assert(std::endian::native == std::endian::little, "the snapshot's columns are written as they lie in memory");

Corrupt::Corrupt() = default;

QString Corrupt::message() const
{
    return QCoreApplication::translate("IndexPersistence", "The saved index is damaged.");
}

namespace {

using Storage = IndexStore::Storage;

class Output {
public:
    explicit Output(SecureStorage::Writer& writer) : m_writer(writer) {}

    void bytes(const void* data, std::size_t size)
    {
        // QByteArrayView holds a signed size: write large columns in pieces.
        const auto* at = static_cast<const char*>(data);
        constexpr std::size_t piece = std::size_t(1) << 30;
        while (size > 0) {
            const std::size_t n = std::min(size, piece);
            m_writer.write(QByteArrayView(at, static_cast<qsizetype>(n)));
            at += n;
            size -= n;
        }
    }
    template<class T>
    void value(T v) { bytes(&v, sizeof v); }
    void count(std::size_t n)
    {
        if (n > std::numeric_limits<std::uint32_t>::max())
            throw Corrupt();
        value(static_cast<std::uint32_t>(n));
    }
    void string(std::string_view text)
    {
        count(text.size());
        bytes(text.data(), text.size());
    }
    template<class Column>
    void column(const Column& elements)
    {
        value(static_cast<std::int64_t>(elements.size()));
        bytes(elements.data(), elements.size() * sizeof(typename Column::value_type));
    }

private:
    SecureStorage::Writer& m_writer;
};

// Enough to open a large snapshot's chunks some times faster, few enough to leave the readers
// running beside the load most of the machine.
constexpr int kOpeningThreads = 4;

class Input {
public:
    explicit Input(SecureStorage::Reader& reader) : m_reader(reader) {}

    void bytes(void* into, std::size_t size)
    {
        if (size > 0)
            m_reader.read({static_cast<std::byte*>(into), size});
    }
    template<class T>
    T value()
    {
        T v{};
        bytes(&v, sizeof v);
        return v;
    }
    std::string string()
    {
        const auto length = value<std::uint32_t>();
        if (length > kMaximumStringLength)
            throw Corrupt();
        std::string text(length, '\0');
        bytes(text.data(), length);
        return text;
    }
    // A column's element count; no column holds more elements than the file has bytes, so a
    // damaged count cannot make a huge allocation.
    std::int64_t maximumLength() const { return m_reader.maximumLength(); }
    template<class Column>
    std::int64_t count()
    {
        return checkedCount<Column>(value<std::int64_t>());
    }
    template<class Column>
    std::int64_t checkedCount(std::int64_t count) const
    {
        if (count < 0 || count > m_reader.maximumLength() / static_cast<std::int64_t>(sizeof(typename Column::value_type)))
            throw Corrupt();
        return count;
    }
    template<class Column>
    void column(Column& into)
    {
        columnOf(into, count<Column>());
    }
    // The rest of a column whose count was read.
    template<class Column>
    void columnOf(Column& into, std::int64_t count)
    {
        using T = typename Column::value_type;
        into.reserve(static_cast<std::size_t>(count + columnReserve(count, sizeof(T))));
        const auto n = static_cast<std::size_t>(count);
        // Filled by the read right after: the name pool is not zeroed first (the other columns'
        // allocator leaves grown elements unwritten anyway).
        if constexpr (std::is_same_v<Column, HugeString>)
            into.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
        else
            into.resize(n);
        const std::span<std::byte> whole[] = {std::as_writable_bytes(std::span(into.data(), n))};
        spread(whole);
    }
    // Fills the pieces in order, the chunks of a large read opened on several threads (each
    // straight into its places, so a thread costs no memory of its own): one for every two.
    void spread(std::span<const std::span<std::byte>> pieces)
    {
        constexpr std::size_t kBytesPerThread = 2 << 20;
        std::size_t bytes = 0;
        for (const std::span<std::byte> piece : pieces)
            bytes += piece.size();
        m_reader.readSpread(pieces, static_cast<int>(std::clamp<std::size_t>(bytes / kBytesPerThread, 1, kOpeningThreads)));
    }

private:
    SecureStorage::Reader& m_reader;
};

Header readHeader(Input& in)
{
    char magic[4];
    in.bytes(magic, sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0 || in.value<std::uint32_t>() != kVersion)
        throw Corrupt();
    Header header;
    header.eventID = in.value<std::uint64_t>();
    const auto rootCount = in.value<std::uint32_t>();
    if (rootCount > kMaximumRoots)
        throw Corrupt();
    for (std::uint32_t i = 0; i < rootCount; ++i) {
        IndexStore::Root root;
        root.id = in.value<std::int32_t>();
        // Bytes as saved: a root whose name is not UTF-8 must compare equal at the next start.
        root.path = in.string();
        header.roots.push_back(std::move(root));
    }
    const auto excludedCount = in.value<std::uint32_t>();
    if (excludedCount > kMaximumExclusions)
        throw Corrupt();
    for (std::uint32_t i = 0; i < excludedCount; ++i)
        header.excluded.push_back(in.string());
    return header;
}

// Faults in the pages of ranges as a write would, without writing them, one piece at a time so
// that the reads filling the same ranges overtake it freely.
void faultIn(const std::vector<std::span<std::byte>>& ranges)
{
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::uintptr_t piece = 256 * 1024;
    for (const std::span<std::byte> range : ranges) {
        const auto end = reinterpret_cast<std::uintptr_t>(range.data() + range.size());
        for (auto at = reinterpret_cast<std::uintptr_t>(range.data()) & ~(page - 1); at < end; at += piece) {
            // Only advice: an older kernel without it leaves the faults to the reads.
            if (::madvise(reinterpret_cast<void*>(at), std::min(piece, end - at), MADV_POPULATE_WRITE) != 0)
                return;
        }
    }
}

void readColumns(Input& in, Storage& s, const std::function<void(std::int64_t entries)>& counted)
{
    // Fresh memory is what a load spends most on: each page's first write is a fault, dear in a
    // virtual machine. Once the first column gives the entry count, every column of one element
    // per entry gets its room and a thread faults that in while the reads decrypt into it.
    const std::int64_t entries = in.count<decltype(s.parent)>();
    std::int64_t entryBytes = 0;
    Storage::forEachColumn(s, [&](auto& column) {
        using Column = std::decay_t<decltype(column)>;
        if constexpr (!std::is_same_v<Column, HugeString>)
            entryBytes += static_cast<std::int64_t>(sizeof(typename Column::value_type));
    });
    // All those columns must fit in the file, or a damaged count would set the room made here.
    if (entries > in.maximumLength() / entryBytes)
        throw Corrupt();
    if (counted)
        counted(entries);
    // Huge pages make that several times cheaper, but a fault that must compact memory for one
    // holds up every other thread of the process meanwhile: the columns take them at once only
    // where the kernel has enough free, and are marked once filled where it has not.
    std::optional<HugePages::DeferredAdvice> deferred;
    if (!HugePages::freeWithoutCompaction(static_cast<std::size_t>(entries * entryBytes) / 8 * 9))
        deferred.emplace();
    std::vector<std::span<std::byte>> ranges;
    Storage::forEachColumn(s, [&](auto& column) {
        using Column = std::decay_t<decltype(column)>;
        using T = typename Column::value_type;
        if constexpr (!std::is_same_v<Column, HugeString>) {
            column.reserve(static_cast<std::size_t>(entries + columnReserve(entries, sizeof(T))));
            ranges.push_back(std::as_writable_bytes(std::span(column.data(), static_cast<std::size_t>(entries))));
        }
    });
    std::jthread faulting;
    constexpr std::int64_t kWorthAThread = 1 << 20;
    if (entries * entryBytes >= kWorthAThread)
        faulting = std::jthread([ranges] { faultIn(ranges); });
    // The rest of the first column and the other per-entry columns, each after its count, up to
    // the count of names: where every byte goes is known now, so the chunks are opened at once.
    std::size_t columns = 0;
    Storage::forEachColumn(s, [&columns](const auto&) { ++columns; });
    std::vector<std::int64_t> counts(columns, entries);
    std::vector<std::span<std::byte>> pieces;
    std::size_t index = 0;
    Storage::forEachColumn(s, [&](auto& column) {
        using Column = std::decay_t<decltype(column)>;
        if (index > 0)
            pieces.push_back(std::as_writable_bytes(std::span(&counts[index], 1)));
        if constexpr (!std::is_same_v<Column, HugeString>) {
            column.resize(static_cast<std::size_t>(entries));
            pieces.push_back(std::as_writable_bytes(std::span(column.data(), column.size())));
        }
        ++index;
    });
    in.spread(pieces);
    // Every per-entry column is as long as the first; names is a pool of any size, last.
    if (std::any_of(counts.begin(), counts.end() - 1, [entries](std::int64_t count) { return count != entries; }))
        throw Corrupt();
    in.columnOf(s.names, in.checkedCount<HugeString>(counts.back()));
}

// One folder's names, to find two alike: an open-addressed table of their hashes, made afresh for
// each folder at twice its size (small enough that clearing it costs less than sorting did).
class Siblings {
public:
    void clear() { m_names.clear(); }
    void add(std::string_view name) { m_names.push_back(name); }
    bool distinct()
    {
        const std::size_t n = m_names.size();
        if (n < 2)
            return true;
        const std::size_t size = std::bit_ceil(n * 2);
        const std::size_t mask = size - 1;
        // 0 marks an empty slot; a hash of 0 is taken as 1.
        m_hashes.assign(size, 0);
        m_positions.resize(size);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t hash = NameHash::of(m_names[i]);
            hash |= hash == 0;
            for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
                if (m_hashes[slot] == 0) {
                    m_hashes[slot] = hash;
                    m_positions[slot] = static_cast<std::uint32_t>(i);
                    break;
                }
                if (m_hashes[slot] == hash && m_names[m_positions[slot]] == m_names[i])
                    return false;
            }
        }
        return true;
    }

private:
    std::vector<std::string_view> m_names;
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint32_t> m_positions;
};

// Runs the check over [0, n) in pieces on a few threads; false when it is for any piece.
bool everyPiece(std::size_t n, std::size_t piece, const std::function<bool(std::size_t from, std::size_t to)>& check)
{
    piece = std::max<std::size_t>(piece, 1);
    const std::size_t threads = std::min<std::size_t>(kOpeningThreads, (n + piece - 1) / piece);
    if (threads <= 1)
        return check(0, n);
    std::atomic<bool> valid = true;
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t from; valid.load(std::memory_order_relaxed) && (from = next.fetch_add(piece)) < n;)
            if (!check(from, std::min(n, from + piece)))
                valid = false;
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < threads; ++i)
            helpers.emplace_back(work);
        work();
    }
    return valid;
}

} // namespace

std::int64_t columnReserve(std::int64_t count, std::size_t elementSize) noexcept
{
    if (count < 4096)
        return 0;
    const auto most = static_cast<std::int64_t>(16'777'216 / elementSize);
    return std::clamp<std::int64_t>(count / 8, 1024, most);
}

void save(const IndexStore& store, std::uint64_t eventID, const std::vector<std::string>& excluded, const URL& url,
          const SecureStorage::Context& storage)
{
    SecureStorage::Writer writer(url, storage);
    Output out(writer);
    store.read([&](const Storage& s) {
        out.bytes(kMagic, sizeof kMagic);
        out.value(kVersion);
        out.value(eventID);
        out.count(s.roots.size());
        for (const IndexStore::Root& root : s.roots) {
            out.value(root.id);
            out.string(root.path);
        }
        out.count(excluded.size());
        for (const std::string& path : excluded)
            out.string(path);
        Storage::forEachColumn(s, [&out](const auto& column) { out.column(column); });
    });
    writer.commit();
}

std::pair<std::shared_ptr<IndexStore>, Header> load(const URL& url, const SecureStorage::Context& storage,
                                                    const LoadStarted& started)
{
    SecureStorage::Reader reader(url, storage);
    Input in(reader);
    Header header = readHeader(in);
    auto store = std::make_shared<IndexStore>();
    store->write([&](Storage& s) {
        readColumns(in, s, [&](std::int64_t entries) {
            if (started)
                started(header, entries);
        });
        s.roots = header.roots;
        reader.finish();
        IndexTimeline::step("snapshot columns read: %lld bytes", static_cast<long long>(reader.maximumLength()));
        if (!validStructure(s))
            throw Corrupt();
        IndexTimeline::step("snapshot checked");
        for (IndexStore::Root& root : s.roots)
            root.foldsNames = IndexStore::foldsNames(root.path);
        s.recountDeletedEntries();
    });
    return {std::move(store), std::move(header)};
}

bool validStructure(const Storage& s, std::size_t piece)
{
    using Flag = IndexStore::Flag;
    const std::size_t n = s.parent.size();
    if (n > static_cast<std::size_t>(Storage::kDefaultEntryLimit))
        return false;
    const auto inRange = [n](std::int32_t id) { return id >= 0 && static_cast<std::size_t>(id) < n; };
    // One byte per entry: a root, and met in its parent's list.
    constexpr char kRoot = 1;
    constexpr char kMet = 2;
    std::vector<char> marks(n, 0);
    for (const IndexStore::Root& root : s.roots) {
        if (!inRange(root.id) || marks[root.id] || s.parent[root.id] != -1 || !(s.flags[root.id] & Flag::directory))
            return false;
        marks[root.id] = kRoot;
    }
    const bool linked = everyPiece(n, piece, [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) {
            const std::int32_t up = s.parent[j];
            if (up == -1 ? !(marks[j] & kRoot) : (up < 0 || static_cast<std::size_t>(up) >= j))
                return false;
            if ((s.firstChild[j] != -1 && !inRange(s.firstChild[j])) || (s.nextSibling[j] != -1 && !inRange(s.nextSibling[j])))
                return false;
            if (static_cast<std::uint64_t>(s.nameStart[j]) + s.nameLength[j] > s.names.size())
                return false;
            if (s.size[j] < 0 || s.allocated[j] < 0)
                return false;
            if (up >= 0 && !(s.flags[up] & Flag::directory))
                return false;
        }
        return true;
    });
    // Each folder's list on one thread; a child is marked only in the list of its own parent, so
    // no two threads touch one mark.
    const bool listed = linked && everyPiece(n, piece, [&](std::size_t from, std::size_t to) {
        Siblings siblings;
        for (std::size_t k = from; k < to; ++k) {
            if (s.flags[k] & Flag::deleted)
                continue;
            siblings.clear();
            for (std::int32_t c = s.firstChild[k]; c != -1; c = s.nextSibling[c]) {
                if ((s.flags[c] & Flag::deleted) || s.parent[c] != static_cast<std::int32_t>(k) || (marks[c] & kMet))
                    return false;
                marks[c] |= kMet;
                // In bounds: the first pass checked every name's range.
                siblings.add(std::string_view(s.names.data() + s.nameStart[c], s.nameLength[c]));
            }
            if (!siblings.distinct())
                return false;
        }
        return true;
    });
    return listed && everyPiece(n, piece, [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j)
            if (s.parent[j] != -1 && !(marks[j] & kMet) && !(s.flags[j] & Flag::deleted))
                return false;
        return true;
    });
}

} // namespace vf::IndexPersistence
