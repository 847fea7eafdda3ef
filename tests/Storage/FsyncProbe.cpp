#include "FsyncProbe.h"

#include <cerrno>
#include <mutex>

extern "C" int __real_fsync(int fd);

namespace vf::test {
namespace {

std::mutex& hookLock()
{
    static std::mutex lock;
    return lock;
}

std::function<int(int)>& currentHook()
{
    static std::function<int(int)> hook;
    return hook;
}

} // namespace

void setFsyncHook(std::function<int(int fd)> hook)
{
    std::lock_guard guard(hookLock());
    currentHook() = std::move(hook);
}

} // namespace vf::test

extern "C" int __wrap_fsync(int fd)
{
    std::function<int(int)> hook;
    {
        std::lock_guard guard(vf::test::hookLock());
        hook = vf::test::currentHook();
    }
    if (hook) {
        if (const int error = hook(fd); error != 0) {
            errno = error;
            return -1;
        }
    }
    return __real_fsync(fd);
}
