#include "Files/CaseRule.h"

#include "Platform/FileDescriptor.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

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
    return foldingType(static_cast<unsigned long>(info.f_type)) || foldingFolder(folder);
}

bool foldsNames(const std::string& folderPath)
{
    struct statfs info {};
    if (::statfs(folderPath.c_str(), &info) != 0)
        return false;
    if (foldingType(static_cast<unsigned long>(info.f_type)))
        return true;
    const FileDescriptor fd(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return fd && foldingFolder(fd.get());
}

} // namespace vf::CaseRule
