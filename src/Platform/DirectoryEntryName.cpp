#include "Platform/DirectoryEntryName.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vf::DirectoryEntryName {

namespace {
// Linux records have no name length: the name starts after inode, offset, record length and
// type, and ends at a zero inside the record.
constexpr std::size_t kNameOffset = offsetof(dirent, d_name);
constexpr std::size_t kMaximumNameLength = 1'023;
static_assert(kNameOffset == 19);
} // namespace

std::optional<std::string> read(const dirent* entry) noexcept
{
    if (!entry)
        return std::nullopt;
    const std::size_t recordLength = entry->d_reclen;
    if (recordLength <= kNameOffset)
        return std::nullopt;
    const std::size_t room = recordLength - kNameOffset;
    const char* name = reinterpret_cast<const char*>(entry) + kNameOffset;
    const std::size_t length = ::strnlen(name, room);
    // length == room: no terminating zero inside the record.
    if (length == 0 || length > kMaximumNameLength || length >= room)
        return std::nullopt;
    if (std::memchr(name, '/', length))
        return std::nullopt;
    try {
        return std::string(name, length);
    } catch (...) {
        return std::nullopt;
    }
}

namespace {
// One pass over the folder from its first entry; `take` keeps each checked entry but "." and "..".
template<class Item, class Take>
std::expected<std::vector<Item>, int> listing(int inFolder, Take take)
{
    const int duplicate = ::fcntl(inFolder, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return std::unexpected(errno);
    DIR* stream = ::fdopendir(duplicate);
    if (!stream) {
        const int code = errno;
        ::close(duplicate);
        return std::unexpected(code);
    }
    ::rewinddir(stream);
    std::vector<Item> list;
    int failure = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            failure = errno;
            break;
        }
        auto name = read(entry);
        if (!name) {
            // The kernel gave a record we cannot trust: the listing is not complete.
            failure = EIO;
            break;
        }
        if (*name == "." || *name == "..")
            continue;
        take(list, std::move(*name), entry->d_type);
    }
    ::closedir(stream);   // closes the duplicate, not the caller's descriptor
    if (failure != 0)
        return std::unexpected(failure);
    return list;
}
} // namespace

std::expected<std::vector<std::string>, int> names(int inFolder)
{
    return listing<std::string>(inFolder, [](std::vector<std::string>& list, std::string&& name, unsigned char) {
        list.push_back(std::move(name));
    });
}

std::expected<std::vector<Typed>, int> typedNames(int inFolder)
{
    return listing<Typed>(inFolder, [](std::vector<Typed>& list, std::string&& name, unsigned char type) {
        list.push_back({std::move(name), type});
    });
}

} // namespace vf::DirectoryEntryName
