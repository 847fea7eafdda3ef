/*
 * Puts a renameat2 in front of the C library's, so a test can decide how a move ends: an installed
 * hook is asked first, and a negative answer goes on to the next definition that dlsym finds.
 */
#include "RenameFaults.h"

#include <atomic>
#include <cerrno>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>

namespace vf::test {
namespace {
RenameHook& hook()
{
    static RenameHook installed;
    return installed;
}
std::atomic<bool> active = false;
} // namespace

RenameFaults::RenameFaults(RenameHook installed)
{
    hook() = std::move(installed);
    // Raised only once the hook is stored, because renameat2 calls the hook as soon as it sees the
    // flag.
    active = true;
}

RenameFaults::~RenameFaults()
{
    active = false;
    hook() = nullptr;
}

} // namespace vf::test

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    using Real = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
    if (vf::test::active) {
        const int error = vf::test::hook()(from, to);
        if (error == 0)
            return 0;
        if (error > 0) {
            errno = error;
            return -1;
        }
    }
    return real(fromFolder, from, toFolder, to, flags);
}
