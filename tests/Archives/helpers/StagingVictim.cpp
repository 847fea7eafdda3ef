// Runs one extraction or compression and kills itself (SIGKILL, as a crash or the user would) at
// a chosen point: once its staging folder exists, while the result is being written (its first
// write into the staging folder; the tool's zip holding bytes), or as the result is placed. Arguments: extract|compress staging|writing|placing item data-home runtime-folder.
#include "Archives/ArchiveReader.h"
#include "Archives/Archiver.h"
#include "Copies/CopyProviders.h"
#include "Places/ArchiveCache.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"
#include "Platform/URL.h"
#include "Storage/SecureStorageContext.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::string g_point;
std::string g_mode;

bool isStaging(const char* path)
{
    const char* name = std::strrchr(path, '/');
    return name && std::strncmp(name + 1, ".vellfiles-", 11) == 0;
}

// A file with bytes in it somewhere below `path`.
bool holdsBytes(const std::string& path)
{
    DIR* folder = ::opendir(path.c_str());
    if (!folder)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        const std::string inner = path + "/" + name;
        if (::lstat(inner.c_str(), &st) != 0)
            continue;
        found = S_ISDIR(st.st_mode) ? holdsBytes(inner) : S_ISREG(st.st_mode) && st.st_size > 0;
        if (found)
            break;
    }
    ::closedir(folder);
    return found;
}

void killWhenWriting(std::string folder)
{
    for (;;) {
        if (DIR* listing = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(listing)) {
                if (std::strncmp(entry->d_name, ".vellfiles-", 11) == 0 && holdsBytes(folder + "/" + entry->d_name))
                    ::raise(SIGKILL);
            }
            ::closedir(listing);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

// The program's own calls reach these before the C library's.
extern "C" int mkdir(const char* path, mode_t mode)
{
    const int made = int(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
    if (made == 0 && g_point == "staging" && isStaging(path))
        ::raise(SIGKILL);
    return made;
}

// Unpacking writes the items itself: the first write into the staging folder is mid-write.
extern "C" ssize_t write(int fd, const void* bytes, size_t count)
{
    if (g_point == "writing" && g_mode == "extract") {
        char link[64];
        char target[4096] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        if (::readlink(link, target, sizeof target - 1) > 0 && std::strstr(target, "/.vellfiles-extract-"))
            ::raise(SIGKILL);
    }
    return ::syscall(SYS_write, fd, bytes, count);
}

extern "C" int renameat2(int from, const char* path, int to, const char* target, unsigned flags)
{
    if (g_point == "placing")
        ::raise(SIGKILL);
    return int(::syscall(SYS_renameat2, from, path, to, target, flags));
}

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    ::setenv("XDG_DATA_HOME", argv[4], 1);
    ::setenv("XDG_RUNTIME_DIR", argv[5], 1);
    QCoreApplication application(argc, argv);
    // As in the tests: stores of a throw-away folder, never the user's.
    vf::ThrowAwayStores::allow();
    vf::ThrowAwayStores::postOn([]() -> vf::NotificationCenter& { return vf::NotificationCenter::shared(); });
    const std::string mode = argv[1];
    g_mode = mode;
    g_point = argv[2];
    const vf::URL item = vf::URL::fileURL(argv[3], false);
    const vf::URL folder = item.deletingLastPathComponent();
    // The archiving tool writes the zip in a process of its own, watched from here.
    if (g_point == "writing" && mode == "compress")
        std::thread(killWhenWriting, folder.path()).detach();
    vf::Archiver::Control control;
    try {
        if (mode == "extract")
            vf::Archiver::extract(item, vf::Archiver::inspect(item), folder, control);
        else
            vf::Archiver::compress({item}, vf::CopyProviders(), vf::ArchiveCache(vf::SecureStorage::Context::shared()),
                                   control);
    } catch (const std::exception&) {
        return 3;
    }
    return 0;   // not killed: the point was never reached
}
