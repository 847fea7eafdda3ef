#pragma once

#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vf::test {

// The exit status of a check that could not get mounts of its own (not root, no namespaces).
inline constexpr int kNoOwnMounts = 100;

// Runs the check in a forked child with a mount namespace of its own, so tmpfs disks mounted
// there vanish with it; answers the child's exit status, -1 when it did not exit normally. The
// check uses plain system calls only (the child is a copy of a threaded process).
inline int withOwnMounts(const std::function<int()>& check)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNoOwnMounts);
        ::_exit(check());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace vf::test
