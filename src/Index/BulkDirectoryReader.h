#pragma once

#include "Index/ScannedItem.h"
#include "Platform/FileDescriptor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vf::BulkDirectoryReader {

// Status codes are errno values: 0, the errno of a failed call, EIO for a malformed listing,
// EINVAL, ENOENT and ENOTSUP from readItem, ECANCELED when stopped.
using ShouldStop = std::function<bool()>;

inline constexpr std::size_t kReadBufferSize = 262'144;

// One worker's listing buffer, reused for every folder it reads; never shared between threads.
class ReadBuffer {
public:
    explicit ReadBuffer(std::size_t byteCount = kReadBufferSize);
    std::byte* data() const noexcept { return m_memory.get(); }
    std::size_t size() const noexcept { return m_size; }
    // Adds buffers until the list holds at least `count`; never shrinks it.
    static void ensure(std::vector<ReadBuffer>& buffers, std::size_t count);

private:
    std::unique_ptr<std::byte[]> m_memory;
    std::size_t m_size = 0;
};

// The object a folder was seen as in its parent's listing.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Mount points of network, FUSE and kernel file systems, by the folder that holds them. They are
// listed as mount points without a stat into them: a dead server must not hang a walk.
class MountSkips {
public:
    MountSkips() = default;
    // From a table of mount point → file system type.
    explicit MountSkips(const std::map<std::string, std::string>& types);
    // From the kernel's mount table now.
    static MountSkips current();
    // The names inside the folder to skip, or null when none.
    const std::set<std::string>* namesIn(std::string_view folder) const;

private:
    std::map<std::string, std::set<std::string>, std::less<>> m_byFolder;
};

struct ReadOptions {
    const MountSkips* skips = nullptr;
    // When given, the folder opened must be this object (else ENOTDIR: it was replaced).
    std::optional<FolderIdentity> expected;
    // When not 0, the folder opened must have this file key (its folded inode, as the store
    // keeps it), else ENOTDIR: something else now stands under the name.
    std::uint32_t expectedKey = 0;
    // Whether a link at the path's last component is followed: only for a configured root.
    bool followLink = false;
};

// The 32-bit key the store keeps for an inode.
inline std::uint32_t fileKeyOf(std::uint64_t inode) noexcept
{
    return static_cast<std::uint32_t>(inode) ^ static_cast<std::uint32_t>(inode >> 32);
}

// Opens a folder, by default without following a link at its last component, and checks it is
// the expected object (by identity, or by file key when `expectedKey` is not 0). A link or a
// replaced folder gives ENOTDIR. Sets `device` to the folder's device.
int openFolder(const std::string& path, const std::optional<FolderIdentity>& expected, FileDescriptor& folder,
               std::uint64_t& device, bool followLink = false, std::uint32_t expectedKey = 0);

// Appends the folder's entries to items and names. Items read before a failure stay appended.
// `opened`, when given, is called with the open folder before it is listed. With an expected
// identity (not followed through a link) the folder's own "." record confirms it, the open
// folder is stat'ed only when that record is missing or differs.
int read(const std::string& path, std::vector<ScannedItem>& items, std::string& names, ReadBuffer& buffer,
         const ShouldStop& shouldStop = {}, const ReadOptions& options = {},
         const std::function<void(int folder)>& opened = {});

// Lists an opened folder: getdents64 into the buffer, then parse().
int list(int folder, std::uint64_t device, std::string_view path, std::vector<ScannedItem>& items,
         std::string& names, ReadBuffer& buffer, const ShouldStop& shouldStop, const MountSkips* skips);

// Decodes one getdents64 reply of an opened folder and stats each entry inside it. A record
// that cannot be trusted (length 0 or past the reply, a name with "/", without its ending zero
// or with a zero inside) fails the whole listing with EIO. Entries that vanish before their stat
// are skipped.
int parse(std::span<const std::byte> reply, int folder, std::uint64_t device, const std::set<std::string>* skipNames,
          std::vector<ScannedItem>& items, std::string& names);

// One item for a single regular file. A file with other links, or anything but a regular file,
// gives ENOTSUP (read its folder instead); a missing file in an existing folder gives ENOENT.
int readItem(const std::string& path, std::vector<ScannedItem>& items, std::string& names);

// Whether a folder with this name is a package (an extension of the package list, case matters).
bool isPackageName(std::string_view name);

// Runs body(0 ..< workers) on threads named "<label>-N" and returns when all are done; at least
// one worker.
void runParallel(int workers, std::string_view label, const std::function<void(int)>& body);
// Whether the calling thread is one of runParallel's, which end with their walk.
bool onWalkThread();

// Reads the folders of many items on `workers` threads (at least one), handing them out one at a
// time; results[i] is transform(items[i], status, listing) for each item read, in the items'
// order whatever order they finish in. A stop or an ECANCELED read sets `cancelled`, after which
// every worker ends after its current folder; the items not reached keep an empty result.
template<class Item, class Result>
void readBatch(const std::vector<Item>& items, int workers, std::vector<ReadBuffer>& buffers,
               const std::function<std::string(const Item&)>& path,
               const std::function<Result(const Item&, int, std::vector<ScannedItem>&, std::string&)>& transform,
               std::vector<std::optional<Result>>& results, std::atomic<bool>& cancelled,
               const ShouldStop& shouldStop = {}, const ReadOptions& options = {})
{
    const int count = std::max(workers, 1);
    ReadBuffer::ensure(buffers, static_cast<std::size_t>(count));
    results.assign(items.size(), std::nullopt);
    std::atomic<std::size_t> next = 0;
    runParallel(count, "vf-read", [&](int worker) {
        while (!cancelled.load() && !(shouldStop && shouldStop())) {
            const std::size_t index = next.fetch_add(1);
            if (index >= items.size())
                return;
            std::vector<ScannedItem> listed;
            std::string names;
            const int status = read(path(items[index]), listed, names, buffers[static_cast<std::size_t>(worker)],
                                    shouldStop, options);
            if (status == ECANCELED)
                cancelled = true;
            results[index] = transform(items[index], status, listed, names);
        }
        cancelled = true;
    });
}

} // namespace vf::BulkDirectoryReader
