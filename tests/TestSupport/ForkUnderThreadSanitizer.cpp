// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's memory
// until it executes the program. ThreadSanitizer's clone hook, run by that child, then leaves the
// parent's thread ignoring its later locks, and races are reported where there are none. In a
// build with it, the tests start processes with a real fork instead.
#include "Platform/ThreadSanitizer.h"

#ifdef VF_THREAD_SANITIZER

#include <cerrno>
#include <csignal>
#include <cstdarg>

#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    int* parentTid = va_arg(rest, int*);
    void* tls = va_arg(rest, void*);
    int* childTid = va_arg(rest, int*);
    va_end(rest);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD)) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn(arg));
        if (pid < 0)
            return -1;
        if (flags & CLONE_PIDFD) {
            const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0) {
                const int error = errno;
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                errno = error;
                return -1;
            }
            *parentTid = fd;
        }
        return pid;
    }
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}

#endif
