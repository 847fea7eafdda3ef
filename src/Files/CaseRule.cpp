#include "Files/CaseRule.h"

#include "Platform/FileDescriptor.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

namespace vf::CaseRule {

bool foldsNames(int folder)
{
    struct statfs info {};
    if (::fstatfs(folder, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x4d44:        // vfat, msdos
    case 0x2011BAB0:    // exfat
    case 0xFF534D42:    // cifs
    case 0xFE534D42:    // smb2
    case 0x517B:        // smb
    case 0x482b:        // hfsplus
    case 0x4244:        // hfs
        return true;
    default:
        break;
    }
    long attributes = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & FS_CASEFOLD_FL);
}

bool foldsNames(const std::string& folderPath)
{
    const FileDescriptor fd(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    return fd && foldsNames(fd.get());
}

} // namespace vf::CaseRule
