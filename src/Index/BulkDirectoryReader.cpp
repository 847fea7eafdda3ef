#include "Index/BulkDirectoryReader.h"

#include "Index/IndexRefresh.h"
#include "Platform/ThreadNames.h"
#include "Platform/ThreadSanitizer.h"
#include "Support/MountPoints.h"
#include "Support/Saturating.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include <pthread.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vf::BulkDirectoryReader {

namespace {

// The record of getdents64: inode, offset, record length, type, then the name ended by a zero
// and padded to 8 bytes.
constexpr std::size_t kRecordLengthOffset = 16;
constexpr std::size_t kTypeOffset = 18;
constexpr std::size_t kNameOffset = 19;

constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_INO;

std::uint32_t clampedSeconds(std::int64_t seconds) noexcept
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t deviceOf(const struct statx& info) noexcept
{
    return makedev(info.stx_dev_major, info.stx_dev_minor);
}

// The facts of one stat, as an item without its name.
ScannedItem itemOf(const struct statx& info, std::uint64_t folderDevice)
{
    ScannedItem item;
    const bool directory = S_ISDIR(info.stx_mode);
    item.isDirectory = directory;
    item.isSymlink = S_ISLNK(info.stx_mode);
    if (directory) {
        const bool mountRoot = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
        item.isMountPoint = mountRoot || (folderDevice != 0 && deviceOf(info) != folderDevice);
    } else {
        if (info.stx_mask & STATX_SIZE)
            item.size = static_cast<std::int64_t>(std::min<std::uint64_t>(info.stx_size, std::numeric_limits<std::int64_t>::max()));
        if (info.stx_mask & STATX_BLOCKS)
            item.allocatedSize = saturatingMultiply(
                static_cast<std::int64_t>(std::min<std::uint64_t>(info.stx_blocks, std::numeric_limits<std::int64_t>::max())), 512);
    }
    if (info.stx_mask & STATX_MTIME)
        item.mtime = clampedSeconds(info.stx_mtime.tv_sec);
    item.fileKey = fileKeyOf(info.stx_ino);
    item.device = deviceOf(info);
    item.inode = info.stx_ino;
    return item;
}

void appendNamed(ScannedItem item, std::string_view name, std::vector<ScannedItem>& items, std::string& names)
{
    item.nameOffset = static_cast<std::int64_t>(names.size());
    item.nameLength = static_cast<std::int64_t>(name.size());
    item.isHidden = name.front() == '.';
    item.isPackage = item.isDirectory && isPackageName(name);
    names.append(name);
    items.push_back(item);
}

// Room for every record of a reply at once: growing a listing entry by entry allocated and
// copied it again at every doubling, for each folder of a walk.
void reserveFor(std::span<const std::byte> reply, std::vector<ScannedItem>& items, std::string& names)
{
    std::size_t records = 0;
    std::size_t nameBytes = 0;
    for (std::size_t at = 0; at + kNameOffset < reply.size();) {
        std::uint16_t recordLength = 0;
        std::memcpy(&recordLength, reply.data() + at + kRecordLengthOffset, sizeof recordLength);
        if (recordLength <= kNameOffset)
            break;   // parse() refuses it
        ++records;
        nameBytes += recordLength - kNameOffset;
        at += recordLength;
    }
    // A big folder comes in several replies: those after the first still grow by doubling.
    if (items.capacity() < items.size() + records)
        items.reserve(std::max(items.size() + records, 2 * items.capacity()));
    if (names.capacity() < names.size() + nameBytes)
        names.reserve(std::max(names.size() + nameBytes, 2 * names.capacity()));
}

} // namespace

ReadBuffer::ReadBuffer(std::size_t byteCount)
    // Not cleared: a listing only touches the pages it fills, and fresh pages are costly.
    : m_memory(byteCount ? std::make_unique_for_overwrite<std::byte[]>(byteCount) : nullptr)
    , m_size(byteCount)
{
}

void ReadBuffer::ensure(std::vector<ReadBuffer>& buffers, std::size_t count)
{
    while (buffers.size() < count)
        buffers.emplace_back();
}

MountSkips::MountSkips(const std::map<std::string, std::string>& types)
{
    for (const auto& [point, type] : types) {
        if (MountPoints::isLocalType(type) || point == "/")
            continue;
        auto [folder, name] = IndexRefresh::splitPath(point);
        if (!name.empty() && name != "/")
            m_byFolder[folder].insert(std::move(name));
    }
}

MountSkips MountSkips::current()
{
    return MountSkips(MountPoints::currentTypes());
}

const std::set<std::string>* MountSkips::namesIn(std::string_view folder) const
{
    if (m_byFolder.empty())
        return nullptr;
    // A folder path given with a trailing slash names the same folder.
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    const auto found = m_byFolder.find(folder);
    return found == m_byFolder.end() ? nullptr : &found->second;
}

int openFolder(const std::string& path, const std::optional<FolderIdentity>& expected, FileDescriptor& folder,
               std::uint64_t& device, bool followLink, std::uint32_t expectedKey)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return errno == ELOOP ? ENOTDIR : errno;
    folder.reset(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    device = info.st_dev;
    // Something else now stands under the listed name: the listed folder is gone.
    if (expected && (expected->device != info.st_dev || expected->inode != info.st_ino))
        return ENOTDIR;
    if (expectedKey != 0 && fileKeyOf(info.st_ino) != expectedKey)
        return ENOTDIR;
    return 0;
}

int parse(std::span<const std::byte> reply, int folder, std::uint64_t device, const std::set<std::string>* skipNames,
          std::vector<ScannedItem>& items, std::string& names)
{
    const std::byte* base = reply.data();
    const std::size_t total = reply.size();
    for (std::size_t at = 0; at < total;) {
        if (total - at < kNameOffset + 1)
            return EIO;
        std::uint16_t recordLength = 0;
        std::memcpy(&recordLength, base + at + kRecordLengthOffset, sizeof recordLength);
        if (recordLength <= kNameOffset || recordLength > total - at)
            return EIO;
        const char* namePointer = reinterpret_cast<const char*>(base + at + kNameOffset);
        const std::size_t room = recordLength - kNameOffset;
        const std::size_t length = ::strnlen(namePointer, room);
        // The kernel sizes each record to its name: a zero inside a name shows as a record
        // longer than what precedes that zero needs.
        const std::size_t fitting = (kNameOffset + length + 1 + 7) & ~std::size_t(7);
        if (length == 0 || length == room || fitting != recordLength)
            return EIO;
        const std::string_view name(namePointer, length);
        if (name.find('/') != std::string_view::npos)
            return EIO;
        const auto type = static_cast<unsigned char>(base[at + kTypeOffset]);
        at += recordLength;
        if (name == "." || name == "..")
            continue;
        if (skipNames && (type == DT_DIR || type == DT_UNKNOWN) && skipNames->contains(std::string(name))) {
            ScannedItem mount;
            mount.isDirectory = true;
            mount.isMountPoint = true;
            appendNamed(mount, name, items, names);
            continue;
        }
        struct statx info {};
        // An entry removed or hidden from us since the listing is not there any more. The name
        // ends with its zero inside the record.
        if (::statx(folder, namePointer, kStatFlags, kStatMask, &info) != 0)
            continue;
        appendNamed(itemOf(info, device), name, items, names);
    }
    return 0;
}

namespace {

// Whether the folder opened is the one its parent's listing saw, by the "." record of its first
// reply, which carries its inode; a stat of the open folder when that record is not there or
// differs. Sets the folder's device.
int confirmIdentity(std::span<const std::byte> reply, int folder, const ReadOptions& options, std::uint64_t& device)
{
    const FolderIdentity& expected = *options.expected;
    for (std::size_t at = 0; at + kNameOffset + 2 <= reply.size();) {
        std::uint16_t recordLength = 0;
        std::memcpy(&recordLength, reply.data() + at + kRecordLengthOffset, sizeof recordLength);
        if (recordLength < kNameOffset + 2 || recordLength > reply.size() - at)
            break;
        const auto* name = reinterpret_cast<const char*>(reply.data() + at + kNameOffset);
        if (name[0] == '.' && name[1] == '\0') {
            std::uint64_t inode = 0;
            std::memcpy(&inode, reply.data() + at, sizeof inode);
            if (inode != expected.inode || (options.expectedKey != 0 && fileKeyOf(inode) != options.expectedKey))
                break;
            device = expected.device;
            return 0;
        }
        at += recordLength;
    }
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return errno;
    // Something else now stands under the listed name: the listed folder is gone.
    if (expected.device != info.st_dev || expected.inode != info.st_ino
        || (options.expectedKey != 0 && fileKeyOf(info.st_ino) != options.expectedKey))
        return ENOTDIR;
    device = info.st_dev;
    return 0;
}

// list(), confirming first, when `toConfirm` is given, that the folder is the one expected.
int listConfirming(int folder, std::uint64_t device, std::string_view path, std::vector<ScannedItem>& items,
                   std::string& names, ReadBuffer& buffer, const ShouldStop& shouldStop, const MountSkips* skips,
                   const ReadOptions* toConfirm)
{
    if (!buffer.data() || buffer.size() == 0)
        return EINVAL;
    const std::set<std::string>* skipNames = skips ? skips->namesIn(path) : nullptr;
    for (;;) {
        if (shouldStop && shouldStop())
            return ECANCELED;
        const long got = ::syscall(SYS_getdents64, folder, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        const std::span<const std::byte> reply(buffer.data(), static_cast<std::size_t>(got));
        if (toConfirm) {
            if (const int status = confirmIdentity(reply, folder, *toConfirm, device); status != 0)
                return status;
            toConfirm = nullptr;
        }
        if (got == 0)
            return 0;
        reserveFor(reply, items, names);
        const int status = parse(reply, folder, device, skipNames, items, names);
        if (status != 0)
            return status;
    }
}

} // namespace

int list(int folder, std::uint64_t device, std::string_view path, std::vector<ScannedItem>& items,
         std::string& names, ReadBuffer& buffer, const ShouldStop& shouldStop, const MountSkips* skips)
{
    return listConfirming(folder, device, path, items, names, buffer, shouldStop, skips, nullptr);
}

int read(const std::string& path, std::vector<ScannedItem>& items, std::string& names, ReadBuffer& buffer,
         const ShouldStop& shouldStop, const ReadOptions& options, const std::function<void(int folder)>& opened)
{
    FileDescriptor folder;
    std::uint64_t device = 0;
    // A folder met in its parent's listing is confirmed by its own listing, without a stat of
    // each folder opened: those stats were 1.5 % of a restart's processor time.
    const bool byListing = options.expected && options.expected->device != 0 && options.expected->inode != 0
        && !options.followLink;
    if (byListing) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return errno == ELOOP ? ENOTDIR : errno;
        folder.reset(fd);
    } else if (const int status = openFolder(path, options.expected, folder, device, options.followLink,
                                             options.expectedKey);
               status != 0) {
        return status;
    }
    if (opened)
        opened(folder.get());
    return listConfirming(folder.get(), device, path, items, names, buffer, shouldStop, options.skips,
                          byListing ? &options : nullptr);
}

int readItem(const std::string& path, std::vector<ScannedItem>& items, std::string& names)
{
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), kStatFlags, kStatMask | STATX_NLINK, &info) != 0) {
        const int code = errno;
        if (code != ENOENT)
            return code;
        // Gone from a folder that is still there; otherwise the folder went too, so read above.
        const std::string parent = IndexRefresh::splitPath(path).first;
        struct stat folder {};
        const bool folderStands = !parent.empty() && ::lstat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
        return folderStands ? ENOENT : ENOTSUP;
    }
    if (!S_ISREG(info.stx_mode) || info.stx_nlink != 1)
        return ENOTSUP;
    const std::string name = IndexRefresh::splitPath(path).second;
    if (name.empty() || name == "/")
        return EINVAL;
    appendNamed(itemOf(info, 0), name, items, names);
    return 0;
}

bool isPackageName(std::string_view name)
{
    static constexpr std::array<std::string_view, 40> extensions = {
        "app", "bundle", "framework", "plugin", "kext", "appex", "xpc", "qlgenerator", "mdimporter",
        "prefPane", "xcodeproj", "xcworkspace", "playground", "photoslibrary", "musiclibrary", "tvlibrary",
        "rtfd", "pages", "numbers", "key", "scriptd", "lpdf", "nib", "xcassets", "car", "icon", "iconset",
        "pkg", "mpkg", "band", "logicx", "fcpbundle", "imovielibrary", "dSYM", "xcarchive", "docset",
        "safariextz", "wdgt", "saver", "theater",
    };
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return false;
    return std::find(extensions.begin(), extensions.end(), name.substr(dot + 1)) != extensions.end();
}

namespace {
thread_local bool t_onWalkThread = false;
}

bool onWalkThread()
{
    return t_onWalkThread;
}

void runParallel(int workers, std::string_view label, const std::function<void(int)>& body)
{
    // Small stacks: the readers need little. All of a walk's stacks are one mapping of ours,
    // unmapped once after the join: glibc gives back each ended thread's stack pages itself, a
    // TLB flush on every core still running a reader, once per thread (1.5 % of a restart).
    // The thread sanitizer keeps its large thread-local state at the top of a stack the program
    // supplies, leaving a quarter of a MiB of it: it gets two.
    constexpr std::size_t kStackSize = std::size_t(kThreadSanitizer ? 2 : 1) << 20;
    struct Start {
        const std::function<void(int)>* body;
        std::string name;
        int index;
    };
    const int count = std::max(workers, 1);
    std::vector<Start> starts;
    starts.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index)
        starts.push_back(Start{&body, std::string(label) + "-" + std::to_string(index), index});
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t slot = kStackSize + page;   // a guard page below each stack
    const std::size_t mapped = slot * starts.size();
    void* stacks = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                          -1, 0);
    if (stacks == MAP_FAILED)
        stacks = nullptr;   // glibc's own stacks then
    std::vector<pthread_t> threads;
    threads.reserve(starts.size());
    for (std::size_t n = 0; n < starts.size(); ++n) {
        pthread_attr_t attributes;
        ::pthread_attr_init(&attributes);
        char* const base = stacks ? static_cast<char*>(stacks) + n * slot : nullptr;
        if (base && ::mprotect(base, page, PROT_NONE) == 0)
            ::pthread_attr_setstack(&attributes, base + page, kStackSize);
        else
            ::pthread_attr_setstacksize(&attributes, kStackSize);
        pthread_t thread {};
        const int failure = ::pthread_create(&thread, &attributes, [](void* argument) -> void* {
            auto* start = static_cast<Start*>(argument);
            t_onWalkThread = true;
            nameCurrentThread(start->name);
            (*start->body)(start->index);
            return nullptr;
        }, &starts[n]);
        ::pthread_attr_destroy(&attributes);
        // The workers wait for one another: without all of them the walk could never end. As
        // when std::thread throws with others running, the process ends.
        if (failure != 0) {
            std::fprintf(stderr, "could not start a thread: %s\n", std::strerror(failure));
            std::abort();
        }
        threads.push_back(thread);
    }
    for (const pthread_t thread : threads)
        ::pthread_join(thread, nullptr);
    // A joined thread no longer touches its stack.
    if (stacks)
        ::munmap(stacks, mapped);
}

} // namespace vf::BulkDirectoryReader
