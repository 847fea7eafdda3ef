#pragma once

#include "Index/IndexStore.h"
#include "Platform/Error.h"
#include "Platform/URL.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vf {

namespace SecureStorage {
class Context;
}

// The index saved as one sealed snapshot: the columns, the roots (as bytes), the exclusions and
// the event id it is current to, in a fixed little-endian layout.
namespace IndexPersistence {

inline constexpr std::uint32_t kVersion = 7;
inline constexpr char kMagic[4] = {'X', 'R', 'T', 'S'};
inline constexpr char cacheName[] = "index-v7.sealed";

inline constexpr std::uint32_t kMaximumRoots = 10'000;
inline constexpr std::uint32_t kMaximumExclusions = 100'000;
inline constexpr std::uint32_t kMaximumStringLength = 1'048'576;

struct Header {
    std::uint64_t eventID = 0;
    std::vector<IndexStore::Root> roots;
    std::vector<std::string> excluded;
};

// Content that breaks the snapshot's rules.
class Corrupt : public Error {
public:
    Corrupt();
    QString message() const override;
};

// Writes the store; the file at `url` is replaced only once everything was written. Throws what
// the sealed storage throws.
void save(const IndexStore& store, std::uint64_t eventID, const std::vector<std::string>& excluded, const URL& url,
          const SecureStorage::Context& storage);
// Told the header and the entry count of a snapshot before its columns are read.
using LoadStarted = std::function<void(const Header& header, std::int64_t entries)>;
// Reads and checks a snapshot into a new store. Throws Corrupt or what the sealed storage throws.
std::pair<std::shared_ptr<IndexStore>, Header> load(const URL& url, const SecureStorage::Context& storage,
                                                    const LoadStarted& started = {});

// The rules a loaded store must meet: roots, links, names and totals in range, every live child
// listed once under its parent, no two siblings with the same name. Checked in pieces of `piece`
// entries, one thread each: a piece is millions of entries, since the load runs beside the early
// reads, which keep every core busy, and threads started then waited longer for a core than a
// million entries take on one.
inline constexpr std::size_t kCheckPiece = std::size_t(1) << 22;
bool validStructure(const IndexStore::Storage& storage, std::size_t piece = kCheckPiece);
// Room a loaded column of `count` elements of `elementSize` bytes keeps for growth.
std::int64_t columnReserve(std::int64_t count, std::size_t elementSize) noexcept;

} // namespace IndexPersistence

} // namespace vf
