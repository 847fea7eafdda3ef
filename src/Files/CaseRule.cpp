#include "Files/CaseRule.h"

#include "Platform/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstring>
#include <string>

namespace vf::CaseRule {

namespace {

bool foldingType(unsigned long type)
{
    switch (type) {
    case 0x4d44:        // vfat, msdos
    case 0x2011BAB0:    // exfat
    case 0xFF534D42:    // cifs
    case 0xFE534D42:    // smb2
    case 0x517B:        // smb
    case 0x482b:        // hfsplus
    case 0x4244:        // hfs
        return true;
    default:
        return false;
    }
}

// FUSE says nothing of the file system behind it (exFAT through FUSE folds names).
constexpr unsigned long kFuse = 0x65735546;

// The name with the case of its ASCII letters swapped; empty when it has none.
std::string swappedCase(const char* name)
{
    std::string swapped(name);
    bool letters = false;
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
            letters = true;
        } else if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
            letters = true;
        }
    }
    return letters ? swapped : std::string();
}

// Asks the folder itself: an entry's name with its case swapped is found although the folder
// lists no such name. FUSE hands each spelling an inode number of its own, so identities can't tell.
// A folder without a name of letters answers no.
bool probedFolding(int folder)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return false;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return false;
    }
    std::string swapped;
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            swapped = swappedCase(entry->d_name);
            if (!swapped.empty())
                break;
        }
    }
    struct stat status {};
    bool folds = !swapped.empty() && ::fstatat(folder, swapped.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (folds) {
        ::rewinddir(entries);
        while (const dirent* entry = ::readdir(entries)) {
            if (swapped == entry->d_name) {
                folds = false;
                break;
            }
        }
    }
    ::closedir(entries);
    return folds;
}

// ext4 and f2fs fold per folder.
bool foldingFolder(int folder)
{
    long attributes = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & FS_CASEFOLD_FL);
}

} // namespace

bool foldsNames(int folder)
{
    struct statfs info {};
    if (::fstatfs(folder, &info) != 0)
        return false;
    const auto type = static_cast<unsigned long>(info.f_type);
    if (type == kFuse)
        return probedFolding(folder);
    return foldingType(type) || foldingFolder(folder);
}

bool foldsNames(const std::string& folderPath)
{
    struct statfs info {};
    if (::statfs(folderPath.c_str(), &info) != 0)
        return false;
    const auto type = static_cast<unsigned long>(info.f_type);
    if (foldingType(type))
        return true;
    const FileDescriptor fd(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return false;
    return type == kFuse ? probedFolding(fd.get()) : foldingFolder(fd.get());
}

} // namespace vf::CaseRule
